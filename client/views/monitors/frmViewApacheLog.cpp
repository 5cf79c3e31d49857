/*
 * Sets up the Apache live monitor on LiveMonitorForm. design() fills the base's layout table once,
 * when the constructor runs. The three overrides give what differs for Apache: the data page
 * address, the confirmation text for each server command, and the command address. Both addresses
 * take the domain and password from the shared monitor state, plus today's date and the caller's
 * text s.
 */
#include "views/monitors/frmViewApacheLog.h"

#include "platform/ClockRandom.h"
#include "views/FormNames.h"

#include <QLineEdit>

namespace velomin::views {
namespace {

// Each place is left, top, width, height, as in the IIS monitor's table. The eight command buttons
// stand 1440 apart in one row at top 1080, from 120 to 10200.
LiveMonitorForm::Design design() {
    LiveMonitorForm::Design d;
    d.kind = MonitorKind::Apache;
    d.caption = QStringLiteral("实时观察 Apache 脚本执行情况和速度");
    d.banner = QStringLiteral("NuvaroApache网站专业级防火墙客户端");
    d.bannerLeft = 480;
    d.bannerTop = 360;
    d.boxFontPoints = 10.5;
    d.helpPage = MemberPage::HelpViewApacheLog2;
    d.loginDialog = formname::frmViewApacheLogUserLogin;
    d.stageColumnWidth = 1180;
    d.cmdUserLogin = {6960, 360, 1335, 495};
    d.cmdHelpMe = {8400, 360, 1335, 495};
    d.cmdExit = {9840, 360, 1335, 495};
    d.cmdBeginReadIIsLog = {120, 1080, 1335, 495};
    d.cmdStopReadIIsLog = {1560, 1080, 1335, 495};
    d.cmdScriptAll = {3000, 1080, 1335, 495};
    d.cmdScriptProg = {4440, 1080, 1335, 495};
    d.cmdReStart = {5880, 1080, 1335, 495};
    d.cmdRefFile = {7320, 1080, 1335, 495};
    d.cmdStopRefPage = {8760, 1080, 1335, 495};
    d.cmdUserRefPage = {10200, 1080, 1335, 495};
    // Each entry is name, text before, text after, place and starting text. The boxes share one
    // column at left 13320, and their tops 120, 480, 840 and 1200 order them as script time, log
    // time, show count, refresh time.
    d.boxes = {
        {"txtScriptTime", u"显示Apache中超过", u"毫秒的脚本", {13320, 120, 735, 360}, "100"},
        {"txtRefTime", u"页面刷新时间", u"秒", {13320, 1200, 735, 360}, "0"},
        {"txtLogRefTime", u"忽略执行完成后超过", u"秒的脚本", {13320, 480, 735, 360}, "30"},
        {"txtShowNum", u"每次显示", u"条记录", {13320, 840, 735, 360}, "100"},
    };
    return d;
}

}  // namespace

frmViewApacheLog::frmViewApacheLog() : LiveMonitorForm(formname::frmViewApacheLog, design()) {}

// The three boxes are read on every call, so an edit counts at the next call; txtRefTime is not
// passed here.
QString frmViewApacheLog::dataPageUrl(const QString& s) {
    const MonitorState& v = state();
    return ApacheMonitorDataUrl({v.strDn, v.strPassWord, v.strShowType, box("txtLogRefTime")->text(),
                                 box("txtScriptTime")->text(), box("txtShowNum")->text()},
                                platform::Today(), s);
}

QString frmViewApacheLog::switchQuestion(MonitorSwitch command) const {
    switch (command) {
        case MonitorSwitch::BeginRead: return QStringLiteral("确定开始处理Apache实时数据吗？");
        // The stop question names IIS in this monitor too.
        case MonitorSwitch::StopRead: return QStringLiteral("确定停止处理IIS实时数据吗？");
        case MonitorSwitch::ScriptAll: return QStringLiteral("确定显示所有脚本访问情况吗？");
        case MonitorSwitch::ScriptProg: return QStringLiteral("确定显示程序脚本访问情况吗？");
        case MonitorSwitch::Restart: return QStringLiteral("确定重新统计吗？");
    }
    // Reached only if command holds none of the five listed values.
    return QString();
}

QString frmViewApacheLog::switchUrl(MonitorSwitch command, const QString& s) {
    // Restart is the starting value, so a command outside the switch is sent as a restart.
    ApacheSwitch which = ApacheSwitch::Restart;
    switch (command) {
        case MonitorSwitch::BeginRead: which = ApacheSwitch::StatusOn; break;
        case MonitorSwitch::StopRead: which = ApacheSwitch::StatusOff; break;
        case MonitorSwitch::ScriptAll: which = ApacheSwitch::ScriptAll; break;
        case MonitorSwitch::ScriptProg: which = ApacheSwitch::ScriptProg; break;
        case MonitorSwitch::Restart: which = ApacheSwitch::Restart; break;
    }
    // Unlike the IIS monitor, the password goes to ApacheSwitchUrl as it is, together with the
    // date.
    return ApacheSwitchUrl(state().strDn, state().strPassWord, which, platform::Today(), s);
}

}  // namespace velomin::views
