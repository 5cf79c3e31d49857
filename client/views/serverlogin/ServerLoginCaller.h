// What a window that opens a server-login dialog offers it. The dialogs never
// reach into the caller's controls: they hand the login over and switch the
// caller's server commands through this interface.
//
// A caller is a window (platform::Form) registered under its own name, which
// also derives from ServerLoginCaller:
//
//     class frmViewIIs : public LiveMonitorForm, public ServerLoginCaller { ... };
//
// Each dialog works with exactly one caller, found by that name when the
// dialog loads: frmViewIIsLogin -> "frmViewIIs", frmViewApacheLogUserLogin ->
// "frmViewApacheLog", frmViewIIsLogUserLogin -> "frmViewIIsLog",
// frmDynIpUserLogin -> "frmDynIpView". To ask for a login:
//
//     nLoginOK = 0;
//     platform::Forms::showModal(QStringLiteral("frmViewIIsLogin"));
//     if (nLoginOK == 1) { /* strDn, strUserName, ... were written */ }
//
// The dialog calls, in this order: at load (monitors only) setShowType with
// the stored show type, setServerCommandsEnabled for each selected show type,
// and loginPassWord to fill its password box; on OK receiveServerLogin, then
// setLoginOK(1) (the IIS log dialog saves its settings after that); on cancel
// in the IIS log and dynamic-IP dialogs setLoginOK(0). Closing by the title
// bar calls nothing.
#pragma once

#include <QString>

namespace velomin {

// The checked, trimmed entries as the dialog hands them over. A box that the
// show type does not use holds "(不用填写)".
struct ServerLogin {
    QString dn;        // strDn, or strIniDn for the IIS log viewer
    QString userName;  // strUserName / strIniUserName
    QString passWord;  // strPassWord / strIniPassWord
    QString iisIndex;  // strIIsIndex (IIS monitor only)
    int showType = 0;  // strShowType: 1, 2, 3 as selected, 0 for none (monitors only)
};

class ServerLoginCaller {
public:
    virtual ~ServerLoginCaller() = default;

    // OK after a successful check: write the variables that the login names.
    virtual void receiveServerLogin(const ServerLogin& login) = 0;
    // nLoginOK: 1 after receiveServerLogin; 0 on cancel where the dialog clears it.
    virtual void setLoginOK(int value) = 0;

    // Monitors only. The four server-command buttons (开始处理, 停止处理,
    // 显示所有脚本, 显示程序脚本), switched at every show-type selection.
    virtual void setServerCommandsEnabled(bool /*enabled*/) {}
    // strShowType := the stored show type, when the dialog loads.
    virtual void setShowType(int /*showType*/) {}
    // strPassWord: the password last handed over, for the dialog's password box.
    virtual QString loginPassWord() const { return QString(); }
};

}  // namespace velomin
