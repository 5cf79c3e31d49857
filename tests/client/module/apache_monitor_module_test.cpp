// The Apache live monitor against the real module in a private Apache with
// one server process and many threads: the login through its dialog, the
// switches' answers, running and finished rows, restart, refused digests and
// agreeing refreshes under load. Browser panes are recorded, not rendered:
// the test fetches the address a switch loaded, as the pane would.
#include "views/monitors/frmViewApacheLog.h"

#include "core/AppState.h"
#include "core/Digests.h"
#include "core/OutsideServices.h"
#include "harness/httpd.h"
#include "platform/Forms.h"
#include "support/Controls.h"
#include "support/Fakes.h"
#include "views/FormNames.h"
#include "views/RowList.h"
#include "views/serverlogin/ServerLoginDialogs.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace velomin::views {
namespace {
using namespace Qt::StringLiterals;
using kestoval::test::gbk;
using kestoval::test::Httpd;
using kestoval::test::HttpdOptions;
using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using test::MsgAnswer;

// The module's ini holds the strIniMd5 form of this value, and digest() and the login dialog both
// use it in plain text.
const QString kPassword = u"secret"_s;

// One Apache serves the whole suite; SetUp resets its module to an empty table that records
// program scripts only, so rows from one test never reach the next.
class ApacheMonitorModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One server process with many threads, as the module's live table needs.
        HttpdOptions o;
        o.ini = "password=" + strIniMd5(kPassword).toStdString() + "\n";
        o.servers = 1;
        o.threads_per_child = 150;
        // x.php is the script the tests time and count, and a.gif is plain content that the load
        // threads request.
        o.site_files["x.php"] = "<?php // served as a plain file ?>\n";
        o.site_files["a.gif"] = "GIF89a";
        // Held in a raw static pointer because it lives across every test of the suite, and
        // TearDownTestSuite deletes it and sets it back to null.
        httpd = new Httpd(o);
    }
    static void TearDownTestSuite() {
        delete httpd;
        httpd = nullptr;
    }

    void SetUp() override {
        Forms::reset();
        ResetAppState();
        // Clears the saved user settings, so login fields stored by an earlier test cannot prefill
        // the dialog.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, u"kestoval"_s, u"kestoval"_s).clear();
        SetSiteBases({u"http://member.invalid"_s, u"http://list.invalid"_s, u"http://product.invalid"_s});
        RegisterServerLoginDialogs();
        // The factory is registered before Forms::get, which builds the monitor that every test
        // then drives.
        Forms::registerForm(formname::frmViewApacheLog, [] { return new frmViewApacheLog; });
        monitor = Forms::get<frmViewApacheLog>(formname::frmViewApacheLog);
        ASSERT_NE(monitor, nullptr);
        // Recording of program scripts only, an empty table.
        for (const char* command : {"/script/1/", "/restart/1/"})
            ASSERT_EQ(httpd->get("/qivShowApacheLog/" + digest() + command).status, 200);
    }
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
    }

    // Built from the password and today's date, the same pair the module checks, so it is valid
    // only for the current day.
    static std::string digest() { return ApacheCmdDigest(kPassword, QDate::currentDate()).toStdString(); }
    QString domain() const { return u"127.0.0.1:"_s + QString::number(httpd->port()); }

    // The dialog is scripted before the button opens it: the script picks the show type, fills in
    // domain, user and password, and presses login; the default argument is the right password.
    void logIn(const QString& password = kPassword) {
        Forms::setModalScript(formname::frmViewApacheLogUserLogin, [=](Form& f) {
            control<QRadioButton>(&f, "optShowType").click();
            control<QLineEdit>(&f, "txtDn").setText(domain());
            control<QLineEdit>(&f, "txtUserName").setText(u"admin"_s);
            control<QLineEdit>(&f, "txtPassWord").setText(password);
            click(&f, "cmdLogin");
        });
        click(monitor, "cmdUserLogin");
    }

    // Answers a switch's question with Yes and fetches what the pane loaded.
    std::string runSwitch(const char* button) {
        // The last pane's record is emptied first, so exactly one load after the click means the
        // switch navigated once.
        browsers.panes().back()->loaded.clear();
        boxes.answer(MsgAnswer::Yes);
        click(monitor, button);
        const auto& loaded = browsers.panes().back()->loaded;
        // Returning a marker string instead of failing here makes the caller's find fail and
        // report the missing navigation.
        if (loaded.size() != 1) return "no navigation";
        const QUrl url(loaded[0].url);
        EXPECT_EQ(url.port(), httpd->port());
        // The query is appended even when empty, and the fetch reaches this server because the
        // port was checked just above.
        return httpd->get((url.path() + u"?"_s + url.query()).toStdString()).body;
    }

    RowListView& list() const { return control<RowListView>(monitor, "lvwViewIIsLog"); }
    QList<QStringList> rows() const {
        QList<QStringList> all;
        for (int r = 0; r < list().rows()->rowCount(); ++r) all << list().rows()->rowTexts(r);
        return all;
    }
    // Column 4 holds the full address, and when no row matches the empty list gives empty strings
    // from value(), so comparisons on it simply fail.
    QStringList rowFor(const QString& url) const {
        for (const QStringList& row : rows())
            if (row.value(4) == url) return row;
        return {};
    }
    // Refreshes by hand until the list satisfies the test.
    bool refreshUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        // The loop always refreshes at least once and checks after each refresh, pausing 20 ms
        // between rounds until the deadline passes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            click(monitor, "cmdUserRefPage");
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    static Httpd* httpd;
    test::ScopedServices restore;
    test::FakeBrowsers browsers;
    test::MessageJournal boxes;
    frmViewApacheLog* monitor = nullptr;
};

Httpd* ApacheMonitorModule::httpd = nullptr;

TEST_F(ApacheMonitorModule, RunningAndFinishedRowsSwitchesAndRestart) {
    control<QLineEdit>(monitor, "txtScriptTime").setText(u"0"_s);
    logIn();
    ASSERT_EQ(monitor->state().nLoginSucc, 1) << (boxes.boxes().empty() ? "" : boxes.boxes()[0].text.toStdString());
    EXPECT_TRUE(boxes.boxes().empty());

    // Each switch asks a Yes/No question first; runSwitch answers Yes, and the reply is searched
    // for the GBK bytes of the expected text.
    EXPECT_NE(runSwitch("cmdBeginReadIIsLog").find(gbk("启用成功；请刷新页面！")), std::string::npos);
    EXPECT_NE(runSwitch("cmdScriptProg").find(gbk("设置成功，当前只记录")), std::string::npos);

    const QString slowUrl = u"http://127.0.0.1/t/sleep/x.php?ms=2500"_s;
    const QString phpUrl = u"http://127.0.0.1/x.php"_s;
    // The slow request sleeps 2500 ms on its own thread, so it is still running while x.php has
    // already finished; refreshUntil has 5000 ms to see both stages at once.
    std::thread slow([] { httpd->get("/t/sleep/x.php?ms=2500"); });
    ASSERT_EQ(httpd->get("/x.php").status, 200);
    const bool both = refreshUntil([&] {
        return rowFor(slowUrl).value(6) == u"发送数据..."_s && rowFor(phpUrl).value(6) == u"完成"_s;
    });
    // Joined before the assertion, since an ASSERT that returns early would otherwise destroy a
    // joinable std::thread.
    slow.join();
    ASSERT_TRUE(both) << rows().size() << " rows";
    const QStringList php = rowFor(phpUrl);
    EXPECT_EQ(php.value(2), u"127.0.0.1"_s);
    EXPECT_EQ(php.value(3), u"GET"_s);
    // Column 5 is the time right-aligned to seven characters plus " ms", ten in all, for example "
    // 123 ms".
    EXPECT_TRUE(php.value(5).endsWith(u" ms"_s));
    EXPECT_EQ(php.value(5).size(), 10);
    // Only the two switch questions may have raised boxes; refreshes and requests add none.
    EXPECT_TRUE(boxes.boxes().size() == 2) << "only the two questions";

    // After restart the table is empty on the next refresh, but the list control stays visible.
    const std::string restarted = runSwitch("cmdReStart");
    EXPECT_NE(restarted.find(gbk("清除历史记录开始... ")), std::string::npos);
    EXPECT_NE(restarted.find(gbk(" 成功！")), std::string::npos);
    click(monitor, "cmdUserRefPage");
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(list().isVisibleTo(monitor));

    // The last two switches stop recording and go back to all scripts.
    EXPECT_NE(runSwitch("cmdStopReadIIsLog").find(gbk("停止成功！")), std::string::npos);
    EXPECT_NE(runSwitch("cmdScriptAll").find(gbk("设置成功，当前记录所有脚本")), std::string::npos);
}

// A wrong password and a date one day off both show the same box, because the digest depends on
// the day as well as the password, and nLoginSucc stays 0 both times.
TEST_F(ApacheMonitorModule, WrongPasswordAndYesterdayGetThePasswordMessage) {
    const QString message = u"用户名或密码错误，请重试！\r\n\r\n请填写服务器 Kestoval.ini 里的用户名和密码"_s;
    logIn(u"wrongpass"_s);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(message));
    EXPECT_EQ(monitor->state().nLoginSucc, 0);

    // Cleared so the second count of one box covers only the login with the moved date.
    boxes.clear();
    test::FakeDesktop yesterday(QDateTime::currentDateTime().addDays(-1));
    logIn();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(message));
    EXPECT_EQ(monitor->state().nLoginSucc, 0);
}

// Sixty-four finished requests, a show count of 9999 so all of them fit, and twenty refreshes that
// must all return the same rows while eight threads keep the server busy.
TEST_F(ApacheMonitorModule, TwentyRefreshesUnderLoadShowOneTable) {
    control<QLineEdit>(monitor, "txtScriptTime").setText(u"0"_s);
    control<QLineEdit>(monitor, "txtLogRefTime").setText(u"120"_s);
    control<QLineEdit>(monitor, "txtShowNum").setText(u"9999"_s);
    logIn();
    ASSERT_EQ(monitor->state().nLoginSucc, 1);

    constexpr int kRequests = 64;
    std::vector<std::thread> clients;
    for (int i = 0; i < kRequests; ++i)
        clients.emplace_back([i] { httpd->get("/t/sleep/x.php?ms=300&c=" + std::to_string(i)); });
    for (auto& c : clients) c.join();

    // Requests that the table does not record keep the server busy meanwhile.
    struct Load {
        // The destructor stops and joins the load threads on every way out of the test, including
        // an ASSERT that returns early.
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        ~Load() {
            stop = true;
            for (auto& t : threads) t.join();
        }
    } load;
    for (int i = 0; i < 8; ++i)
        load.threads.emplace_back([&load] {
            while (!load.stop) httpd->get("/a.gif");
        });
    // Waits until all 64 rows exist and every one has reached the same stage text as a finished
    // row in the first test.
    ASSERT_TRUE(refreshUntil([&] {
        const QList<QStringList> all = rows();
        return all.size() == kRequests &&
               std::all_of(all.begin(), all.end(), [](const QStringList& r) { return r.value(6) == u"完成"_s; });
    })) << rows().size() << " rows";
    // The table from refreshUntil's last refresh is the first of twenty, and each of the nineteen
    // refreshes that follow must match it exactly.
    const QList<QStringList> first = rows();
    for (int i = 1; i < 20; ++i) {
        click(monitor, "cmdUserRefPage");
        ASSERT_EQ(rows(), first) << "refresh " << i;
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
}  // namespace velomin::views
