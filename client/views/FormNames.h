// The names by which windows are loaded, shown and unloaded (platform::Forms).
// A window that is not built yet has its name here all the same: showing it
// shows nothing until its factory is registered in Windows.cpp.
#pragma once

#include <QString>

namespace velomin::formname {

inline const QString frmqivKeyWordClient = QStringLiteral("frmqivKeyWordClient");
inline const QString frmFileMsg = QStringLiteral("frmFileMsg");
inline const QString frmVipUserLogin = QStringLiteral("frmVipUserLogin");
inline const QString frmKeySet = QStringLiteral("frmKeySet");
inline const QString frmShowUserInfo = QStringLiteral("frmShowUserInfo");
// Server-login dialogs.
inline const QString frmViewIIsLogin = QStringLiteral("frmViewIIsLogin");
inline const QString frmViewApacheLogUserLogin = QStringLiteral("frmViewApacheLogUserLogin");
inline const QString frmViewIIsLogUserLogin = QStringLiteral("frmViewIIsLogUserLogin");
inline const QString frmDynIpUserLogin = QStringLiteral("frmDynIpUserLogin");
// Tool windows of the main window.
inline const QString frmViewIIs = QStringLiteral("frmViewIIs");
inline const QString frmViewApacheLog = QStringLiteral("frmViewApacheLog");
inline const QString frmApacheLogView = QStringLiteral("frmApacheLogView");
inline const QString frmViewIIsLog = QStringLiteral("frmViewIIsLog");
inline const QString frmBatchSerLog = QStringLiteral("frmBatchSerLog");
inline const QString frmDynIpView = QStringLiteral("frmDynIpView");

}  // namespace velomin::formname
