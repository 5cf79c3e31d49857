// Browses and deletes the firewall logs of an IIS server through the IIS
// edition's commands, after the member login gate and the server-login
// dialog frmViewIIsLogUserLogin.
#pragma once

#include "views/logs/LogViewerForm.h"
#include "views/serverlogin/ServerLoginCaller.h"

namespace velomin::views {

class frmViewIIsLog : public LogViewerForm, public ServerLoginCaller {
    Q_OBJECT
public:
    frmViewIIsLog();

    void receiveServerLogin(const ServerLogin& login) override;
    void setLoginOK(int value) override { nLoginOK_ = value; }

protected:
    DirRoute routeOf(const QString& url) const override;
    void loadViewer() override;

private:
    void login();
    // Opens the list; 1.
    int RefLogDirPage();
    QString commandUrl(LogCommand command) const;
    void openHelpPages();

    // The login as the dialog hands it over; the password stays in memory.
    QString strIniDn_;
    QString strIniUserName_;
    QString strIniPassWord_;
    int nLoginOK_ = 0;
};

}  // namespace velomin::views
