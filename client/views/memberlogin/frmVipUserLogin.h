// The member login dialog: checks user name and password against the member
// site and, on success, keeps them in the member-login state for the run.
#pragma once

#include "core/OutsideServices.h"
#include "platform/Forms.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velomin::views {

class frmVipUserLogin : public platform::Form {
    Q_OBJECT
public:
    frmVipUserLogin();

protected:
    void formLoad() override;
    void formUnload() override;

private:
    void onCmdVipLoginClicked();
    void onCmdSkipLoginClicked();
    void onCmdExitClicked();
    // "找回密码" and "用户注册": the page opens in the pane of the window
    // that nVipFormId names.
    void leaveForPage(MemberPage page);

    QLineEdit* txtVipUserName_;
    QLineEdit* txtVipPassWord_;
    QCheckBox* chkSavePass_;
    QPushButton* cmdSkipLogin_;
};

}  // namespace velomin::views
