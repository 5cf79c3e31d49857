/*
 * Supplies the four login dialogs' designs, one function each, and registers each dialog under its
 * form name. A design names the dialog, the caller window it serves, its size in twips and
 * placement, and its control names and labels. Show-type captions follow the order of RulesFor's
 * show types. They are empty for the log and dynamic-IP dialogs, which get the remark instead.
 */
#include "views/serverlogin/ServerLoginDialogs.h"

#include "views/FormNames.h"

namespace velomin::views {
namespace {

using Place = ServerLoginDesign::Place;

const QString kDomainTitle = QStringLiteral("请选择需要登录的服务器");
const QString kManageTitle = QStringLiteral("请选择需要管理的服务器");
const QString kIniUserName = QStringLiteral("服务器 Kestoval.ini 中用户名：");
const QString kPassWordIdeographic = QStringLiteral("密　码：");
const QString kPassWordBlanks = QStringLiteral("密  码：");
const QString kOnlyThisDomain = QStringLiteral("只显示上面设置域名的站点，同一个站点其他域名不显示");

// Three captions, so the IIS monitor's rules must list three show types in this order; a caption
// short leaves an option blank.
ServerLoginDesign iisMonitor() {
    return {ServerLoginKind::IIsMonitor, formname::frmViewIIsLogin, formname::frmViewIIs,
            QStringLiteral("服务器登录"), 12210, 6390, Place::CentreScreen, "Label5", kDomainTitle,
            QStringLiteral("用户名："), kPassWordIdeographic, "cmdLogin", "txtDn", "txtUserName", "txtPassWord",
            {QStringLiteral("显示当前域名所属IIS应用程序池中所有站点脚本"),
             QStringLiteral("只显示上面设置的IIS索引值所属站点（同一个站点绑定的所有域名都显示）"), kOnlyThisDomain}};
}

// Two captions; kOnlyThisDomain comes second here but third for the IIS monitor.
ServerLoginDesign apacheMonitor() {
    return {ServerLoginKind::ApacheMonitor, formname::frmViewApacheLogUserLogin, formname::frmViewApacheLog,
            QStringLiteral("用户登录"), 11925, 6375, Place::WindowsDefault, "Label5", kDomainTitle,
            QStringLiteral("用户名："), kPassWordIdeographic, "cmdLogin", "txtDn", "txtUserName", "txtPassWord",
            {QStringLiteral("显示当前域名所属进程中所有站点脚本"), kOnlyThisDomain}};
}

// The log viewer differs from the dynamic-IP design mainly in its box names, which carry Ini, and
// in placement.
ServerLoginDesign iisLog() {
    return {ServerLoginKind::IIsLog, formname::frmViewIIsLogUserLogin, formname::frmViewIIsLog,
            QStringLiteral("用户登录"), 11910, 7725, Place::CentreScreen, "Label4", kManageTitle, kIniUserName,
            kPassWordBlanks, "cmdOK", "txtIniDn", "txtIniUserName", "txtIniPassWord", {}};
}

ServerLoginDesign dynIp() {
    return {ServerLoginKind::DynIp, formname::frmDynIpUserLogin, formname::frmDynIpView,
            QStringLiteral("用户登录"), 11940, 7755, Place::CentreOwner, "Label4", kManageTitle, kIniUserName,
            kPassWordBlanks, "cmdOK", "txtDn", "txtUserName", "txtPassWord", {}};
}

}  // namespace

frmViewIIsLogin::frmViewIIsLogin() : ServerLoginDialog(iisMonitor()) {}
frmViewApacheLogUserLogin::frmViewApacheLogUserLogin() : ServerLoginDialog(apacheMonitor()) {}
frmViewIIsLogUserLogin::frmViewIIsLogUserLogin() : ServerLoginDialog(iisLog()) {}
frmDynIpUserLogin::frmDynIpUserLogin() : ServerLoginDialog(dynIp()) {}

void RegisterServerLoginDialogs() {
    using platform::Forms;
    // Each name is paired with a lambda that constructs its dialog with new.
    Forms::registerForm(formname::frmViewIIsLogin, [] { return new frmViewIIsLogin; });
    Forms::registerForm(formname::frmViewApacheLogUserLogin, [] { return new frmViewApacheLogUserLogin; });
    Forms::registerForm(formname::frmViewIIsLogUserLogin, [] { return new frmViewIIsLogUserLogin; });
    Forms::registerForm(formname::frmDynIpUserLogin, [] { return new frmDynIpUserLogin; });
}

}  // namespace velomin::views
