/*
 * Decides whether a member-only action goes on, using the global member-login flags that the login
 * dialog's events change. MemberLoginGate sets the caller's form id and skip flags and resets the
 * exit flag. It then shows the dialog modally and reads the flags the dialog's events set
 * meanwhile. MemberLoggedIn marks the login as done, so later gates return without a dialog.
 */
#include "core/MemberLoginGate.h"

#include "core/AppState.h"

namespace velomin {

bool MemberLoginGate(GateCaller caller, const std::function<void()>& showDialog) {
    // The caller's flags are set before the login test, so they change even when someone is
    // already logged in.
    switch (caller) {
        case GateCaller::KeywordButton:
            nVipSkipEnable = 0;
            nVipFormId = 1;
            break;
        case GateCaller::IIsMonitor: nVipFormId = 5; break;
        case GateCaller::IIsLogViewer:
            nVipFormId = 4;
            nVipSkipEnable = 1;
            break;
        case GateCaller::BatchWindow: break;
        case GateCaller::DynIpWindow: nVipFormId = 3; break;
    }
    if (nVipLoginOK == 1) return true;

    const bool skipGoesOn = caller == GateCaller::IIsMonitor || caller == GateCaller::IIsLogViewer;
    // A skip chosen at an earlier gate must not let this one go on after
    // "找回密码" or "用户注册": only this dialog's answer counts.
    if (skipGoesOn) nVipSkip = 0;
    if (caller == GateCaller::BatchWindow || caller == GateCaller::DynIpWindow) nVipSkipEnable = 0;
    // Reset before showing, so only this dialog's events decide the result.
    nVipLoginExit = 0;
    showDialog();
    // Unless the dialog was turned down (exit flag 1), the action goes on even without a login.
    if (nVipLoginExit != 1) return true;
    return skipGoesOn && nVipSkip == 1;
}

void LoginDialogLoaded() {
    nVipLoginExit = 0;
}

void LoginDialogSkipped() {
    nVipSkip = 1;
    nVipLoginExit = 0;
}

void LoginDialogClosed() {
    // Clearing the skip flag here means "关闭" after "取消" still abandons the action.
    nVipLoginExit = 1;
    nVipSkip = 0;
}

void LoginDialogLeftForPage() {
    nVipLoginExit = 1;
}

void LoginDialogUnloaded() {
    // When the dialog closes after a successful login, both flags are cleared so the gate lets the
    // action go on.
    if (nVipLoginOK == 1) {
        nVipLoginExit = 0;
        nVipSkip = 0;
    }
}

void MemberLoggedIn(const QString& userName, const QString& passWord) {
    strVipUserName = userName;
    strVipPassWord = passWord;
    nVipLoginOK = 1;
}

}  // namespace velomin
