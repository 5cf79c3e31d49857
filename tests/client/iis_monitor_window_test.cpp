// The IIS live monitor headless, against the stand-in IIS edition, which
// checks every digest itself: the member login gate before its dialog, the
// data page of each show type, the automatic refresh a page switches on, the
// outcomes the IIS edition adds, the restart by show type, the switches and
// the password settings page.
#include "views/monitors/frmViewIIs.h"

#include "core/AppState.h"
#include "core/MemberLogin.h"
#include "core/OutsideServices.h"
#include "platform/CodePage.h"
#include "platform/Forms.h"
#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/StandInProcess.h"
#include "views/FormNames.h"
#include "views/RowList.h"
#include "views/serverlogin/ServerLoginDialogs.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace velomin::views {
namespace {
using namespace Qt::StringLiterals;
using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using test::MsgAnswer;
using test::StandIn;
using test::StandInAnswer;

// Every answer the tests script for a data page starts with this marker, followed by the rows.
const char* kData = "qiv_iislog_90sayflasfj09sadflkhsaf890yasdihsad8f23vc988";

class IIsMonitorTest : public ::testing::Test {
protected:
    // The user-scope native settings are cleared so values saved by an earlier run cannot prefill
    // the dialogs.
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        nClientVersion = 380;
        QSettings(QSettings::NativeFormat, QSettings::UserScope, u"kestoval"_s, u"kestoval"_s).clear();
        // The StandIn uses this date, the IIS user and password, a password for site index 3, a
        // password for any domain, and two tab-separated rows. The second row's URL ends in "?",
        // which the list must drop.
        standin.configure({{"date", "2008-03-07"},
                           {"iis-user", "Admin"},
                           {"iis-password", "iisPass1"},
                           {"site.index.3", "sitePw3"},
                           {"site.dn.*", "dnPw99"},
                           {"iis-rows", "2008-3-7 14:05:01\t10.0.0.1\tGET\ta.test/one.asp\t3\t1500\t200\r\n"
                                        "2008-3-7 14:05:02\t10.0.0.2\tPOST\tb.test/two.aspx?\t4\t250\t500\r\n"}});
        const QString base = QString::fromStdString(standin.base());
        SetSiteBases({base, base, base});
        // The real server-login dialogs are registered, so loginAs drives the real frmViewIIsLogin
        // controls.
        RegisterServerLoginDialogs();
        Forms::registerForm(formname::frmViewIIs, [] { return new frmViewIIs; });
        // The member dialog leaves the flags that the case asks for.
        Forms::registerForm(formname::frmVipUserLogin, [] { return new Form(formname::frmVipUserLogin); });
        // The member dialog does nothing on screen; it only leaves nVipSkip and nVipLoginExit as
        // each case sets them.
        Forms::setModalScript(formname::frmVipUserLogin, [this](Form&) {
            ++memberDialogs;
            nVipSkip = memberSkip;
            nVipLoginExit = memberExit;
        });
        // The monitor is created once here, and its load requests the help page. The journal is
        // cleared afterwards so commands() sees only what each test sends.
        monitor = Forms::get<frmViewIIs>(formname::frmViewIIs);
        ASSERT_NE(monitor, nullptr);
        standin.clearJournal();
    }
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    QString domain() const { return QString::fromStdString(standin.domain()); }

    // A null user or index leaves that box untouched. An empty password is still typed, because
    // the password box is always set before cmdLogin.
    void loginAs(const char* option, const QString& user, const QString& password, const QString& index = {}) {
        Forms::setModalScript(formname::frmViewIIsLogin, [=](Form& f) {
            ++serverDialogs;
            control<QRadioButton>(&f, option).click();
            control<QLineEdit>(&f, "txtDn").setText(domain());
            if (!user.isNull()) control<QLineEdit>(&f, "txtUserName").setText(user);
            if (!index.isNull()) control<QLineEdit>(&f, "txtIIsIndex").setText(index);
            control<QLineEdit>(&f, "txtPassWord").setText(password);
            click(&f, "cmdLogin");
        });
    }

    // rfind with position 0 is a prefix test, so only requests whose path starts with
    // "/qivReadIIsLog/" count; help pages and other requests are left out.
    std::vector<test::StandInRequest> commands() const {
        std::vector<test::StandInRequest> out;
        for (const auto& r : standin.journal())
            if (r.path.rfind("/qivReadIIsLog/", 0) == 0) out.push_back(r);
        return out;
    }
    // What the stand-in answers to the address the pane loaded last.
    std::string paneAnswer() const {
        const QUrl url(browser()->loaded.back().url);
        return standin.get((url.path() + u"?"_s + url.query()).toStdString()).body;
    }

    RowListView& list() const { return control<RowListView>(monitor, "lvwViewIIsLog"); }
    QTimer& timer() const { return control<QTimer>(monitor, "tmrRefPage"); }
    QLineEdit& box(const char* name) const { return control<QLineEdit>(monitor, name); }
    // The pane created most recently is the monitor's current one.
    test::FakeBrowserPane* browser() const { return browsers.panes().back(); }

    test::ScopedServices restore;
    test::FakeBrowsers browsers;
    // This is the date the StandIn is configured with in SetUp.
    test::FakeDesktop desktop;  // 2008-03-07, the stand-in's date
    test::MessageJournal boxes;
    StandIn standin;
    frmViewIIs* monitor = nullptr;
    int memberDialogs = 0;
    int serverDialogs = 0;
    // memberSkip and memberExit are copied into nVipSkip and nVipLoginExit each time the member
    // dialog shows.
    int memberSkip = 0;
    int memberExit = 0;
};

// Column 6 is 67 pixels wide, the two boxes the IIS monitor lacks are absent, and cmdScriptAll
// starts disabled until setServerCommandsEnabled runs.
TEST_F(IIsMonitorTest, LoadShowsItsHelpPageAndOwnControls) {
    EXPECT_EQ(monitor->windowTitle(), u"实时观察 IIS 脚本执行情况和速度"_s);
    ASSERT_EQ(browser()->loaded.size(), 1u);
    EXPECT_TRUE(browser()->loaded[0].url.startsWith(QString::fromStdString(standin.base()) +
                                                    u"/kestoval/helpiislog2.asp?version=380&s=0."_s));
    EXPECT_EQ(control<QPushButton>(monitor, "cmdUserPassSet").text(), u"密码设置"_s);
    EXPECT_EQ(monitor->findChild<QLineEdit*>(u"txtLogRefTime"_s), nullptr);
    EXPECT_EQ(monitor->findChild<QLineEdit*>(u"txtShowNum"_s), nullptr);
    EXPECT_EQ(list().horizontalHeader()->sectionSize(6), 67);
    EXPECT_FALSE(control<QPushButton>(monitor, "cmdScriptAll").isEnabled());
}

// Each row gives nVipLoginOK, the skip and exit flags the member dialog leaves, and the expected
// dialog counts. Only exit without skip stops before the server dialog, while a title-bar close,
// with both flags 0, still goes on to it.
TEST_F(IIsMonitorTest, MemberLoginGateComesBeforeTheServerDialog) {
    struct Case {
        const char* name;
        int loggedIn;
        int skip;
        int exit;
        int memberDialogs;
        int serverDialogs;
    } const cases[] = {
        {"member logged in", 1, 0, 0, 0, 1},
        {"member login skipped", 0, 1, 1, 1, 1},
        {"member dialog closed by 关闭", 0, 0, 1, 1, 0},
        {"member dialog closed by its title bar", 0, 0, 0, 1, 1},
    };
    // The server dialog only counts here and never confirms, so no command may reach the StandIn
    // in any case.
    Forms::setModalScript(formname::frmViewIIsLogin, [this](Form&) { ++serverDialogs; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memberDialogs = serverDialogs = 0;
        nVipLoginOK = c.loggedIn;
        nVipFormId = 1;
        memberSkip = c.skip;
        memberExit = c.exit;
        click(monitor, "cmdUserLogin");
        // The click sets nVipFormId to 5 whatever the outcome, which is why it starts from 1 in
        // each case.
        EXPECT_EQ(nVipFormId, 5);
        EXPECT_EQ(memberDialogs, c.memberDialogs);
        EXPECT_EQ(serverDialogs, c.serverDialogs);
        EXPECT_TRUE(commands().empty());
    }
}

TEST_F(IIsMonitorTest, EachShowTypeSendsItsDigestAndListsItsRows) {
    // Logged in, the dialog lists the member's saved servers as it opens.
    nVipLoginOK = 1;
    strVipUserName = u"member"_s;
    strVipPassWord = u"member123"_s;
    struct Case {
        // option picks the radio button, and user, password and index fill the boxes that type
        // uses. path is what follows the 32-hex digest, and urls are the expected column 4 texts.
        const char* option;
        QString user;
        QString password;
        QString index;
        QString path;  // after the digest
        QStringList urls;
    } const cases[] = {
        {"optShowType", u"Admin"_s, u"iisPass1"_s, {}, u"/viewiisapp/NULL/100/2/"_s,
         {u"http://a.test/one.asp"_s, u"http://b.test/two.aspx"_s}},
        {"optShowType2", {}, u"sitePw3"_s, u"3"_s, u"/viewiisindex/3/100/2/"_s, {u"http://a.test/one.asp"_s}},
        {"optShowType3", {}, u"dnPw99"_s, {}, u"/viewiisdn/"_s + domain() + u"/100/2/"_s,
         {u"http://a.test/one.asp"_s, u"http://b.test/two.aspx"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        standin.clearJournal();
        loginAs(c.option, c.user, c.password, c.index);
        click(monitor, "cmdUserLogin");
        EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes().front().text.toStdString();
        const auto sent = commands();
        ASSERT_EQ(sent.size(), 1u);
        const QString target = QString::fromStdString(sent[0].target);
        // The command must be the digest, the type's path, and "?s=0." with seven digits, with
        // nothing after that.
        const QRegularExpression shape(u"^/qivReadIIsLog/[0-9a-f]{32}"_s + QRegularExpression::escape(c.path) +
                                       u"\\?s=0\\.[0-9]{7}$"_s);
        EXPECT_TRUE(shape.match(target).hasMatch()) << target.toStdString();
        QStringList urls;
        for (int r = 0; r < list().rows()->rowCount(); ++r) urls << list().rows()->rowTexts(r).value(4);
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(monitor->state().nLoginSucc, 1);
    }
    // The row number is padded to four digits, and the time 1500 is right-aligned to seven
    // characters before " ms". The fifth field of the source row, 3, has no column.
    EXPECT_EQ(list().rows()->rowTexts(0),
              (QStringList{u"0001"_s, u"2008-3-7 14:05:01"_s, u"10.0.0.1"_s, u"GET"_s, u"http://a.test/one.asp"_s,
                           u"   1500 ms"_s, u"200"_s}));
}

// The login struct carries domain, user, password, index and show type 1. With an empty refresh
// box, a good page leaves the timer off.
TEST_F(IIsMonitorTest, AGoodPageSwitchesAutomaticRefreshOnFromTheBox) {
    monitor->receiveServerLogin({domain(), u"Admin"_s, u"iisPass1"_s, {}, 1});
    EXPECT_EQ(monitor->RefIIsLogPage(), 1);
    EXPECT_FALSE(timer().isActive()) << "0 seconds leaves it off";

    box("txtRefTime").setText(u"30"_s);
    // Stopping by hand does not stick: the next good page restarts the timer at 30 × 1000 = 30000
    // ms and sets AutoRefPage to -1.
    click(monitor, "cmdStopRefPage");
    monitor->RefIIsLogPage();
    EXPECT_TRUE(timer().isActive()) << "also after the operator stopped it";
    EXPECT_EQ(timer().interval(), 30000);
    EXPECT_EQ(monitor->state().AutoRefPage, -1);

    // On, then a box that reads 0: the timer never runs with no interval.
    box("txtRefTime").setText(u"0"_s);
    monitor->RefIIsLogPage();
    EXPECT_FALSE(timer().isActive());
}

// A good page first fills two rows. Each failure must show one box, return 0 and leave those two
// rows, so the failure cases come before the ones that replace the list.
TEST_F(IIsMonitorTest, OutcomesOfTheIIsEdition) {
    monitor->receiveServerLogin({domain(), u"Admin"_s, u"iisPass1"_s, {}, 1});
    ASSERT_EQ(monitor->RefIIsLogPage(), 1);
    std::string many = kData;
    // Each line uses "${!}$" between fields instead of the tabs used for the configured rows.
    for (int i = 0; i < 10001; ++i) many += "2008-3-7 14:05:01${!}$10.0.0.1${!}$GET${!}$a.test/x.asp${!}$3${!}$9${!}$200\r\n";
    struct Case {
        const char* name;
        StandInAnswer answer;
        QString box;  // start of the one box; empty: none
        int rows;
    } const cases[] = {
        {"wrong password", {200, ""}, u"用户名或密码错误，请重试！\r\n\r\n若查看整个IIS应用程序池的脚本"_s, 2},
        {"404", {404, "gone"}, u"服务器 Kestoval.dll 安装可能存在错误，请重试！"_s, 2},
        {"read-error marker", {200, "<!--qiv_404_file_not_fond_9safy09sadyf09sad909023lkajsfdysafklsahf-->"},
         u"读取远程服务器“"_s + domain() + u"”中的IIS脚本信息时发生错误，请重试！"_s, 2},
        {"no marker", {200, "<html>IIS</html>"}, u"读取IIS脚本信息时发生错误，请重试！"_s, 2},
        {"a short line ends the list",
         {200, std::string(kData) + "2008-3-7 14:05:01${!}$10.0.0.1${!}$GET${!}$a.test/x.asp${!}$3${!}$9${!}$200\r\n"
                                    "short\r\n"
                                    "2008-3-7 14:05:01${!}$10.0.0.1${!}$GET${!}$a.test/y.asp${!}$3${!}$9${!}$200\r\n"},
         {}, 1},
        {"10001 rows", {200, many}, {}, 10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // The wrong-password case scripts no answer; the StandIn's own digest check rejects the
        // bad password.
        if (std::string(c.name) == "wrong password") {
            monitor->receiveServerLogin({domain(), u"Admin"_s, u"nope"_s, {}, 1});
        } else {
            monitor->receiveServerLogin({domain(), u"Admin"_s, u"iisPass1"_s, {}, 1});
            StandInAnswer a = c.answer;
            // The scripted answer is marked as a prefix match so it covers every digest-bearing
            // path under "/qivReadIIsLog/".
            a.prefix = true;
            standin.script("/qivReadIIsLog/", a);
        }
        EXPECT_EQ(monitor->RefIIsLogPage(), c.box.isEmpty() ? 1 : 0);
        ASSERT_EQ(boxes.boxes().size(), c.box.isEmpty() ? 0u : 1u);
        if (!c.box.isEmpty()) {
            EXPECT_TRUE(boxes.boxes()[0].text.startsWith(c.box)) << boxes.boxes()[0].text.toStdString();
        }
        EXPECT_EQ(list().rows()->rowCount(), c.rows);
    }
    // Numbering wraps at 10000: the 10000th row, index 9999, shows 10000 % 10000 = "0000", and the
    // 10001st row shows "0001".
    EXPECT_EQ(list().rows()->rowTexts(9999).value(0), u"0000"_s);
    EXPECT_EQ(list().rows()->rowTexts(10000).value(0), u"0001"_s);
}

TEST_F(IIsMonitorTest, WithoutAShowTypeNothingIsSent) {
    monitor->receiveServerLogin({domain(), u"Admin"_s, u"iisPass1"_s, {}, 1});
    ASSERT_EQ(monitor->RefIIsLogPage(), 1);
    standin.clearJournal();
    // With show type 0, RefIIsLogPage gives an error box and returns 0 before sending anything,
    // and the two listed rows stay visible.
    monitor->setShowType(0);
    EXPECT_EQ(monitor->RefIIsLogPage(), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, u"请选择查看日志方式！"_s);
    EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Error);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(list().rows()->rowCount(), 2);
    EXPECT_TRUE(list().isVisibleTo(monitor));

    boxes.clear();
    browser()->loaded.clear();
    // Restart with no show type gives an unknown-command box and loads nothing into the pane.
    click(monitor, "cmdReStart");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, u"未知命令，请重新登录！"_s);
    EXPECT_TRUE(browser()->loaded.empty());
    EXPECT_TRUE(list().isVisibleTo(monitor));
}

TEST_F(IIsMonitorTest, RestartByShowTypeAndTheSwitches) {
    struct Case {
        // tail is the text right after the digest, checked up to its own length. answer is the
        // text the StandIn returns when it accepts the digest.
        const char* button;
        ServerLogin login;
        QString question;
        QString tail;  // after the digest, before the random number
        const char* answer;
    } const cases[] = {
        {"cmdReStart", {domain(), u"Admin"_s, u"iisPass1"_s, {}, 1}, u"确定重新统计吗？"_s, u"/restart/app/app/?s="_s,
         "已重新统计"},
        {"cmdReStart", {domain(), u"x"_s, u"sitePw3"_s, u"3"_s, 2}, u"确定重新统计吗？"_s, u"/restart/index/3/?s="_s,
         "已重新统计"},
        {"cmdReStart", {domain(), u"x"_s, u"dnPw99"_s, {}, 3}, u"确定重新统计吗？"_s,
         u"/restart/dn/"_s + domain() + u"/?s="_s, "已重新统计"},
        {"cmdBeginReadIIsLog", {domain(), u"Admin"_s, u"iisPass1"_s, {}, 1}, u"确定开始处理IIS实时数据吗？"_s,
         u"/status/1/?s="_s, "已开始处理IIS实时数据"},
        {"cmdStopReadIIsLog", {domain(), u"Admin"_s, u"iisPass1"_s, {}, 1}, u"确定停止处理IIS实时数据吗？"_s,
         u"/status/0/?s="_s, "已停止处理IIS实时数据"},
        {"cmdScriptAll", {domain(), u"Admin"_s, u"iisPass1"_s, {}, 1}, u"确定显示IIS中的所有脚本访问情况吗？"_s,
         u"/script/0/?s="_s, "显示所有脚本"},
        {"cmdScriptProg", {domain(), u"Admin"_s, u"iisPass1"_s, {}, 1}, u"确定显示IIS中的程序脚本访问情况吗？"_s,
         u"/script/1/?s="_s, "只显示程序脚本"},
    };
    // A good page first puts the monitor in the listed state, and the server buttons are enabled
    // here because cmdScriptAll starts disabled.
    monitor->receiveServerLogin({domain(), u"Admin"_s, u"iisPass1"_s, {}, 1});
    ASSERT_EQ(monitor->RefIIsLogPage(), 1);  // refresh buttons refresh from here on
    monitor->setServerCommandsEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail.toStdString());
        monitor->receiveServerLogin(c.login);
        boxes.clear();
        browser()->loaded.clear();
        // Answering No shows the question with No preselected and loads nothing into the pane.
        boxes.answer(MsgAnswer::No);
        click(monitor, c.button);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, c.question);
        EXPECT_EQ(boxes.boxes()[0].preselected, MsgAnswer::No);
        EXPECT_TRUE(browser()->loaded.empty());

        // A 30-second refresh is started first, so the checks below can show that an accepted
        // command stops the timer and keeps the pane visible.
        box("txtRefTime").setText(u"30"_s);
        click(monitor, "cmdRefFile");
        boxes.answer(MsgAnswer::Yes);
        click(monitor, c.button);
        ASSERT_FALSE(browser()->loaded.empty());
        const QString url = browser()->loaded.back().url;
        const QString prefix = u"http://"_s + domain() + u"/qivReadIIsLog/"_s;
        ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
        // The tail starts after the prefix plus the 32 digest characters. For example,
        // "/status/1/?s=" for cmdBeginReadIIsLog.
        EXPECT_EQ(url.mid(prefix.size() + 32, c.tail.size()), c.tail) << url.toStdString();
        // The StandIn's body is compared in the ANSI code page, so the expected text is converted
        // before it is searched for.
        const std::string accepted = platform::textToAnsi(QString::fromUtf8(c.answer)).toStdString();
        EXPECT_NE(paneAnswer().find(accepted), std::string::npos) << "the stand-in accepted the digest";
        EXPECT_FALSE(timer().isActive());
        EXPECT_TRUE(browser()->isVisible());
    }
}

// Refresh is started first, so the refused request can be shown to stop the timer and show the
// pane while it loads nothing.
TEST_F(IIsMonitorTest, PasswordSettingsNeedTheMemberLogin) {
    box("txtRefTime").setText(u"30"_s);
    monitor->receiveServerLogin({domain(), u"Admin"_s, u"iisPass1"_s, {}, 1});
    monitor->RefIIsLogPage();
    ASSERT_TRUE(timer().isActive());
    browser()->loaded.clear();
    click(monitor, "cmdUserPassSet");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, u"请先登录会员系统！"_s);
    EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Information);
    EXPECT_FALSE(timer().isActive());
    EXPECT_TRUE(browser()->isVisible());
    EXPECT_TRUE(browser()->loaded.empty());

    // Once logged in, the page is requested with a POST whose body is built from strVipUserName
    // and strVipPassWord, so these must be set before the click.
    nVipLoginOK = 1;
    strVipUserName = u"vip01"_s;
    strVipPassWord = u"pw 01"_s;
    click(monitor, "cmdUserPassSet");
    ASSERT_EQ(browser()->loaded.size(), 1u);
    const test::Navigation& post = browser()->loaded[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, MemberPageLoginBody(BodyEncoding::Ansi));
    // The address must end with the version and three "0." groups of seven digits after "s=", for
    // example "s=0.12345670.76543210.1111111".
    const QRegularExpression address(QRegularExpression::escape(QString::fromStdString(standin.base())) +
                                     u"/Kestoval/setupiisuser\\.asp\\?version=380&s=(0\\.[0-9]{7}){3}$"_s);
    EXPECT_TRUE(address.match(post.url).hasMatch()) << post.url.toStdString();
}

}  // namespace
}  // namespace velomin::views
