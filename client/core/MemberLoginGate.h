// The member login gate and what the member login dialog's events do to the
// member-login state (core/AppState.h).
//
// A window whose action needs the member login runs, before the action:
//
//   if (!views::MemberLoginGate(GateCaller::DynIpWindow)) return;  // abandoned
//
// The gate sets the caller's flags, shows the member login dialog when nobody
// is logged in, and answers whether the action goes on. It also goes on when
// nobody logged in but the user did not turn the dialog down (its title-bar
// close, or "取消" where the caller offers it).
#pragma once

#include <QString>

#include <functional>

namespace velomin {

// The callers, each with its own row of flags and its own abandon rule.
enum class GateCaller {
    KeywordButton,  // the main window's 关键字管理 (nVipFormId 1, no skip)
    IIsMonitor,     // frmViewIIs (5; skip as the main window allowed it; goes on after a skip)
    IIsLogViewer,   // frmViewIIsLog (4; skip allowed; goes on after a skip)
    BatchWindow,    // frmBatchSerLog (keeps the 2 the main window set; no skip)
    DynIpWindow,    // frmDynIpView (3; no skip)
};

// The gate, with the dialog shown modally by showDialog. True: the caller
// goes on with its action; false: it abandons it.
bool MemberLoginGate(GateCaller caller, const std::function<void()>& showDialog);

// Events of the member login dialog.
void LoginDialogLoaded();         // the load
void LoginDialogSkipped();        // "取消"
void LoginDialogClosed();         // "关闭"
void LoginDialogLeftForPage();    // "找回密码" and "用户注册"
void LoginDialogUnloaded();       // every close, the title bar's included
void MemberLoggedIn(const QString& userName, const QString& passWord);

}  // namespace velomin
