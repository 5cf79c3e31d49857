/*
 * Registers with platform::Forms, under each window's name from FormNames.h, a factory that builds
 * that window, so loading or showing a name creates the window on demand. Each lambda makes a new
 * instance with no parent. The server-login dialogs are registered by their own function from
 * ServerLoginDialogs.h.
 */
#include "views/Windows.h"

#include "platform/Forms.h"
#include "views/FormNames.h"
#include "views/frmFileMsg.h"
#include "views/frmqivKeyWordClient.h"
#include "views/dynip/frmDynIpView.h"
#include "views/logs/frmApacheLogView.h"
#include "views/logs/frmViewIIsLog.h"
#include "views/memberlogin/frmVipUserLogin.h"
#include "views/memberpages/frmBatchSerLog.h"
#include "views/memberpages/frmKeySet.h"
#include "views/memberpages/frmShowUserInfo.h"
#include "views/monitors/frmViewApacheLog.h"
#include "views/monitors/frmViewIIs.h"
#include "views/serverlogin/ServerLoginDialogs.h"

namespace velomin::views {

void RegisterForms() {
    using platform::Forms;
    // Must run before any window is loaded or shown by name; until its factory is registered,
    // showing a name shows nothing.
    Forms::registerForm(formname::frmqivKeyWordClient, [] { return new frmqivKeyWordClient; });
    Forms::registerForm(formname::frmFileMsg, [] { return new frmFileMsg; });
    Forms::registerForm(formname::frmVipUserLogin, [] { return new frmVipUserLogin; });
    Forms::registerForm(formname::frmKeySet, [] { return new frmKeySet; });
    Forms::registerForm(formname::frmShowUserInfo, [] { return new frmShowUserInfo; });
    // The server-login dialogs are registered by the function from ServerLoginDialogs.h, not by
    // lines here.
    RegisterServerLoginDialogs();
    Forms::registerForm(formname::frmApacheLogView, [] { return new frmApacheLogView; });
    Forms::registerForm(formname::frmViewApacheLog, [] { return new frmViewApacheLog; });
    Forms::registerForm(formname::frmViewIIsLog, [] { return new frmViewIIsLog; });
    Forms::registerForm(formname::frmDynIpView, [] { return new frmDynIpView; });
    Forms::registerForm(formname::frmBatchSerLog, [] { return new frmBatchSerLog; });
    Forms::registerForm(formname::frmViewIIs, [] { return new frmViewIIs; });
}

}  // namespace velomin::views
