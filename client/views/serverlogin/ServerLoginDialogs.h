// The four server-login dialogs. Each holds only its design; what they do
// is ServerLoginDialog's, by the rules of their kind.
#pragma once

#include "views/serverlogin/ServerLoginDialog.h"

namespace velomin::views {

// For frmViewIIs, the IIS live monitor.
class frmViewIIsLogin : public ServerLoginDialog {
    Q_OBJECT
public:
    frmViewIIsLogin();
    int qivGetUserInfo(int nShowErrMsg) { return fillSavedServers(nShowErrMsg); }
};

// For frmViewApacheLog, the Apache live monitor. It has no saved servers.
class frmViewApacheLogUserLogin : public ServerLoginDialog {
    Q_OBJECT
public:
    frmViewApacheLogUserLogin();
};

// For frmViewIIsLog, the IIS firewall-log viewer.
class frmViewIIsLogUserLogin : public ServerLoginDialog {
    Q_OBJECT
public:
    frmViewIIsLogUserLogin();
};

// For frmDynIpView, the dynamic IP block list.
class frmDynIpUserLogin : public ServerLoginDialog {
    Q_OBJECT
public:
    frmDynIpUserLogin();
};

// Makes the four known by their names.
void RegisterServerLoginDialogs();

}  // namespace velomin::views
