// Process-wide state of the client, shared by its windows: the client version
// and the member login.
#pragma once

#include <QString>

namespace velomin {

// Set by the main window's load.
extern int nClientVersion;
extern QString strClientVersion;

// The member login of this run.
extern QString strVipUserName;
extern QString strVipPassWord;
extern int nVipLoginOK;
extern int nVipLoginExit;
extern int nVipSkipEnable;
extern int nVipSkip;
extern int nVipFormId;

// Back to the start of a run (tests).
void ResetAppState();

}  // namespace velomin
