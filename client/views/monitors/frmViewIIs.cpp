/*
 * Sets up the IIS live monitor on LiveMonitorForm. design() gives the base its layout, and the
 * constructor adds a password-settings button outside that table. The overrides build the data and
 * command addresses from the shared monitor state, and start or stop the auto-refresh timer after
 * each shown page. They also pass the member-login gate with this monitor as caller, and give
 * Restart its own path, which builds its address before asking. login() gathers the five state
 * fields that the data and restart addresses both use.
 */
#include "views/monitors/frmViewIIs.h"

#include "core/AppState.h"
#include "core/Digests.h"
#include "core/MemberLogin.h"
#include "core/ViewSettings.h"
#include "platform/ClockRandom.h"
#include "platform/MessageBox.h"
#include "views/FormNames.h"
#include "views/memberlogin/MemberLoginGate.h"

#include <QLineEdit>
#include <QPushButton>

namespace velomin::views {
namespace {

using platform::MsgBox;
using platform::MsgIcon;

// Unlike the Apache table, it has only two boxes, and help and exit end the second row instead of
// sitting beside the login button.
LiveMonitorForm::Design design() {
    LiveMonitorForm::Design d;
    d.kind = MonitorKind::IIs;
    d.caption = QStringLiteral("实时观察 IIS 脚本执行情况和速度");
    d.banner = QStringLiteral("NuvaroIIS网站专业级防火墙客户端");
    d.bannerLeft = 720;
    d.bannerTop = 360;
    d.boxFontPoints = 12;
    d.helpPage = MemberPage::HelpIisLog2;
    d.loginDialog = formname::frmViewIIsLogin;
    d.stageColumnWidth = 1000;
    d.cmdUserLogin = {6480, 360, 2175, 495};
    d.cmdHelpMe = {11880, 1080, 1335, 495};
    d.cmdExit = {13320, 1080, 1455, 495};
    d.cmdBeginReadIIsLog = {360, 1080, 1335, 495};
    d.cmdStopReadIIsLog = {1800, 1080, 1335, 495};
    d.cmdScriptAll = {3240, 1080, 1335, 495};
    d.cmdScriptProg = {4680, 1080, 1335, 495};
    d.cmdReStart = {6120, 1080, 1335, 495};
    d.cmdRefFile = {7560, 1080, 1335, 495};
    d.cmdStopRefPage = {9000, 1080, 1335, 495};
    d.cmdUserRefPage = {10440, 1080, 1335, 495};
    d.boxes = {
        {"txtScriptTime", u"显示IIS中超过", u"毫秒的脚本", {13080, 120, 735, 375}, "100"},
        {"txtRefTime", u"页面刷新时间", u"秒", {13080, 600, 735, 375}, "0"},
    };
    return d;
}

}  // namespace

frmViewIIs::frmViewIIs() : LiveMonitorForm(formname::frmViewIIs, design()) {
    // Placed in the top row right of the login button, which ends at 6480 + 2175 = 8655.
    QPushButton* passSet = builder().button("cmdUserPassSet", QStringLiteral("密码设置"), {8880, 360, 2175, 495});
    connect(passSet, &QPushButton::clicked, this, [this] { passwordSettings(); });
}

IIsMonitorLogin frmViewIIs::login() const {
    const MonitorState& v = state();
    return {v.strDn, v.strUserName, v.strPassWord, v.strIIsIndex, v.strShowType};
}

bool frmViewIIs::passMemberGate() {
    return MemberLoginGate(GateCaller::IIsMonitor);
}

QString frmViewIIs::dataPageUrl(const QString& s) {
    const QString url =
        IIsMonitorDataUrl(login(), box("txtScriptTime")->text(), state().lngViewIIsLogType, platform::Today(), s);
    // A null address gets the message asking to choose how to view the log, and the null is still
    // returned.
    if (url.isNull()) MsgBox(QStringLiteral("请选择查看日志方式！"), MsgIcon::Error);
    return url;
}

void frmViewIIs::afterShownPage() {
    // A box that no longer holds a number counts as 0: the timer stays off.
    const int seconds = AutoRefreshSeconds(box("txtRefTime")->text());
    // A nonzero interval sets AutoRefPage to -1 through vars(). The test below reads the flag
    // through state(), and only -1 starts the timer, with that interval.
    if (seconds != 0) vars().AutoRefPage = -1;
    if (state().AutoRefPage == -1) {
        startTimer(seconds);
    } else {
        stopAutoRefresh();
    }
}

QString frmViewIIs::switchQuestion(MonitorSwitch command) const {
    switch (command) {
        case MonitorSwitch::BeginRead: return QStringLiteral("确定开始处理IIS实时数据吗？");
        case MonitorSwitch::StopRead: return QStringLiteral("确定停止处理IIS实时数据吗？");
        case MonitorSwitch::ScriptAll: return QStringLiteral("确定显示IIS中的所有脚本访问情况吗？");
        case MonitorSwitch::ScriptProg: return QStringLiteral("确定显示IIS中的程序脚本访问情况吗？");
        case MonitorSwitch::Restart: return QStringLiteral("确定重新统计吗？");
    }
    return QString();
}

QString frmViewIIs::switchUrl(MonitorSwitch command, const QString& s) {
    // RestartApp is the starting value, so a command outside the switch is sent as a restart.
    IIsSwitch which = IIsSwitch::RestartApp;
    switch (command) {
        case MonitorSwitch::BeginRead: which = IIsSwitch::StatusOn; break;
        case MonitorSwitch::StopRead: which = IIsSwitch::StatusOff; break;
        case MonitorSwitch::ScriptAll: which = IIsSwitch::ScriptAll; break;
        case MonitorSwitch::ScriptProg: which = IIsSwitch::ScriptProg; break;
        case MonitorSwitch::Restart: which = IIsSwitch::RestartApp; break;
    }
    // Unlike the data address, this takes AppDigest of user name and password in their place, and
    // no date.
    return IIsSwitchUrl(state().strDn, AppDigest(state().strUserName, state().strPassWord), which, s);
}

void frmViewIIs::restart() {
    // The restart's digest carries the date of the click, before the question.
    const QString url = IIsMonitorRestartUrl(login(), platform::Today(), RandomText(platform::Rnd()));
    // With a null address the user is told to log in again, and nothing is asked or sent.
    if (url.isNull()) {
        MsgBox(QStringLiteral("未知命令，请重新登录！"), MsgIcon::Error);
        return;
    }
    // Any answer other than Yes, No being the default, leaves without sending.
    if (MsgBox(switchQuestion(MonitorSwitch::Restart), MsgIcon::Question, platform::MsgButtons::YesNo,
               platform::MsgAnswer::No) != platform::MsgAnswer::Yes)
        return;
    showSwitchAnswer(url);
}

void frmViewIIs::passwordSettings() {
    // Auto-refresh is stopped and the browser pane shown before the login test, so this happens
    // even when only the message follows.
    stopAutoRefresh();
    showBrowserPane();
    // Only 1 in nVipLoginOK opens the page.
    if (nVipLoginOK == 1) {
        qivSetupIIsUser();
    } else {
        MsgBox(QStringLiteral("请先登录会员系统！"), MsgIcon::Information);
    }
}

int frmViewIIs::qivSetupIIsUser() {
    // Randomize() is called before RandomTexts(3) draws the three random parts of the address; the
    // result is MemberPagePost's.
    platform::Randomize();
    const QString address = MemberPageUrl(MemberPage::SetupIisUser, nClientVersion, RandomTexts(3));
    return MemberPagePost(*browserPane(), address);
}

}  // namespace velomin::views
