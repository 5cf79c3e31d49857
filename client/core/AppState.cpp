/*
 * Defines the process-wide client state declared in the header, with zero and empty starting
 * values that ResetAppState restores field by field.
 */
#include "core/AppState.h"

namespace velomin {

int nClientVersion = 0;
QString strClientVersion;

QString strVipUserName;
QString strVipPassWord;
int nVipLoginOK = 0;
int nVipLoginExit = 0;
int nVipSkipEnable = 0;
int nVipSkip = 0;
int nVipFormId = 0;

void ResetAppState() {
    nClientVersion = 0;
    strClientVersion.clear();
    strVipUserName.clear();
    strVipPassWord.clear();
    nVipLoginOK = 0;
    nVipLoginExit = 0;
    nVipSkipEnable = 0;
    nVipSkip = 0;
    nVipFormId = 0;
}

}  // namespace velomin
