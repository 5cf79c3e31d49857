// The addresses that the IIS edition blocked dynamically on one server: list
// them and remove all of them, after the member login gate and the server
// login of frmDynIpUserLogin.
#pragma once

#include "core/DynIpList.h"
#include "platform/Forms.h"
#include "views/serverlogin/ServerLoginCaller.h"

class QPushButton;

namespace velomin::views {

class RowListView;

class frmDynIpView : public platform::Form, public ServerLoginCaller {
    Q_OBJECT
public:
    frmDynIpView();

    void receiveServerLogin(const ServerLogin& login) override;
    void setLoginOK(int value) override { nLoginOK_ = value; }

protected:
    void formLoad() override;

private:
    void login();
    void refresh();
    void deleteAll();
    // 1 when the list was filled from an answer with the end marker.
    int RefBlockDynIpList();
    // 1 when the answer holds the delete marker.
    int DelAllBlockDynIp();
    // Sends the command and acts on the reaction table; the outcome.
    DynIpOutcome runCommand(DynIpCommand command, QString& answer);
    void setButtonsEnabled(bool enabled);

    RowListView* lvwDynIpView_;
    QPushButton* cmdRefBlockDynIp_;
    QPushButton* cmdDelAllBlockDynIp_;
    QPushButton* cmdDelBlockDynIp_;

    QString strDn_;
    QString strUserName_;
    QString strPassWord_;  // memory only, the input of the digest
    int nLoginOK_ = 0;
    int nLoginSucc_ = 0;
};

}  // namespace velomin::views
