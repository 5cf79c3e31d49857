// The Apache firewall-log viewer with scripted panes and boxes.
#include "core/AppState.h"
#include "core/Digests.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "views/FormNames.h"
#include "views/Windows.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/PaneText.h"
#include "support/RawListener.h"
#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace velomin {
namespace {

using platform::Forms;
using test::click;
using test::control;
using test::FakeBrowserPane;

// The fixed day drives both the fake desktop's clock and the digests in the expected URLs, so the
// two agree.
const QDate kDay(2008, 3, 7);

class ApacheLogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        nClientVersion = 380;
        views::RegisterForms();
        SetSiteBases({"http://member.test", "http://list.test", "http://product.test"});
        platform::SaveSetting("apachelogview", "dn", "");
    }
    void TearDown() override {
        // Puts back the site bases built the normal way, so later tests do not see the test hosts.
        Forms::reset();
        SetSiteBases(BuildSiteBases());
    }

    platform::Form* open() {
        platform::Form* w = Forms::form(name());
        w->show();
        return w;
    }
    static QString name() { return formname::frmApacheLogView; }
    FakeBrowserPane& pane(platform::Form* w, const char* name) {
        // The static cast assumes the form created its pane as a FakeBrowserPane.
        return static_cast<FakeBrowserPane&>(control<platform::BrowserPane>(w, name));
    }
    void type(platform::Form* w, const QString& dn, const QString& password) {
        control<QLineEdit>(w, "txtDn").setText(dn);
        control<QLineEdit>(w, "txtPassWord").setText(password);
    }
    // Expected URLs carry the digest in lower case.
    static QString digest(const QString& password) { return ApacheCmdDigest(password, kDay).toLower(); }

    test::FakeDesktop desktop{QDateTime(kDay, QTime(10, 0))};
    test::FakeBrowsers browsers;
    test::MessageJournal boxes;
};

// The log pane always gets the address of the directory pane's navigation
// with a cache breaker of its own behind it.
void expectLogPaneFollows(const QString& logUrl, const QString& dirUrl) {
    // The directory URL is matched literally, followed by exactly '?s=0.' and seven digits; so
    // after '.../dir/?s=0.5' the log pane loads '.../dir/?s=0.5?s=0.' plus seven digits, a second
    // query of its own.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(dirUrl) + "\\?s=0\\.\\d{7}$").match(logUrl).hasMatch())
        << logUrl.toStdString() << " after " << dirUrl.toStdString();
}

TEST_F(ApacheLogViewTest, LoadRestoresTheDomainAndOpensTheHelpPagesWithoutScripts) {
    platform::SaveSetting("apachelogview", "dn", "srv.test");
    platform::Form* w = open();
    EXPECT_EQ(w->windowTitle(), "Apache日志");
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_EQ(control<QLineEdit>(w, "txtDn").text(), "srv.test");
    EXPECT_EQ(control<QLineEdit>(w, "txtPassWord").echoMode(), QLineEdit::Password);
    FakeBrowserPane& dir = pane(w, "WebBrowserDir");
    FakeBrowserPane& log = pane(w, "WebBrowserLog");
    EXPECT_FALSE(dir.scriptsEnabled());
    EXPECT_FALSE(log.scriptsEnabled());
    // At start each pane makes exactly one load, a help page that carries the client version.
    ASSERT_EQ(dir.loaded.size(), 1u);
    ASSERT_EQ(log.loaded.size(), 1u);
    EXPECT_TRUE(dir.loaded[0].url.startsWith("http://member.test/kestoval/helpapachelog.asp?version=380&s=0."));
    EXPECT_TRUE(log.loaded[0].url.startsWith("http://member.test/kestoval/helpapachelog2.asp?version=380&s=0."));

    // The help button sends no version.
    click(w, "cmdHelpMe");
    EXPECT_TRUE(dir.loaded.back().url.startsWith("http://member.test/kestoval/helpapachelog.asp?s=0."));
    EXPECT_TRUE(log.loaded.back().url.startsWith("http://member.test/kestoval/helpapachelog2.asp?s=0."));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(ApacheLogViewTest, LoginChecksTheBoxesThenListsInBothPanes) {
    struct Case {
        const char* name;
        QString dn;
        QString password;
        QString box;  // empty: the list opens
        const char* focus;
    } const cases[] = {
        {"empty domain", "  ", "secret", "请填写服务器上任意一个可以访问的域名，如： www.example.com", "txtDn"},
        {"scheme", "http://srv.test", "secret", "域名填写错误，不要填写“http://”，直接填写 www.example.com", "txtDn"},
        {"trailing slash", "srv.test/", "secret", "域名填写错误，不要填写“/”，直接填写 www.example.com", "txtDn"},
        {"short password", "srv.test", " ab ", "请填写密码，区分大小写！", "txtPassWord"},
        {"trimmed entries", "  srv.test:8080 ", " secret ", "", nullptr},
    };
    // Each case runs for both the login button and the refresh-file button. A rejected entry must
    // raise one error box, focus the bad field, load nothing and leave the saved domain at
    // 'before'.
    for (const char* button : {"cmdUserLogin", "cmdRefFile"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(button) + ": " + c.name);
            // A fresh form for each case keeps the focus and pane loads of one case out of the
            // next.
            Forms::reset();
            views::RegisterForms();
            platform::SaveSetting("apachelogview", "dn", "before");
            boxes.clear();
            platform::Form* w = open();
            // The window is made active so that hasFocus can report the focus the form sets.
            QApplication::setActiveWindow(w);
            FakeBrowserPane& dir = pane(w, "WebBrowserDir");
            FakeBrowserPane& log = pane(w, "WebBrowserLog");
            dir.loaded.clear();
            log.loaded.clear();
            type(w, c.dn, c.password);
            click(w, button);
            if (!c.box.isEmpty()) {
                ASSERT_EQ(boxes.boxes().size(), 1u);
                EXPECT_EQ(boxes.boxes()[0].text, c.box);
                EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Error);
                EXPECT_TRUE(control<QLineEdit>(w, c.focus).hasFocus());
                EXPECT_TRUE(dir.loaded.empty());
                EXPECT_TRUE(log.loaded.empty());
                EXPECT_EQ(platform::GetSetting("apachelogview", "dn"), "before");
                continue;
            }
            EXPECT_TRUE(boxes.boxes().empty());
            // The accepted case shows that both fields are trimmed in place at both ends and that
            // the port stays part of the domain.
            EXPECT_EQ(control<QLineEdit>(w, "txtDn").text(), "srv.test:8080");
            EXPECT_EQ(control<QLineEdit>(w, "txtPassWord").text(), "secret");
            EXPECT_EQ(platform::GetSetting("apachelogview", "dn"), "srv.test:8080");
            ASSERT_EQ(dir.loaded.size(), 1u);
            EXPECT_TRUE(dir.loaded[0].url.startsWith("http://srv.test:8080/qivReadApacheLog/" + digest("secret") +
                                                     "/dir/?s=0."))
                << dir.loaded[0].url.toStdString();
            ASSERT_EQ(log.loaded.size(), 1u);
            expectLogPaneFollows(log.loaded[0].url, dir.loaded[0].url);
        }
    }
}

TEST_F(ApacheLogViewTest, FileLinksOpenInTheLogPaneWhileTheListStays) {
    platform::Form* w = open();
    FakeBrowserPane& dir = pane(w, "WebBrowserDir");
    FakeBrowserPane& log = pane(w, "WebBrowserLog");
    type(w, "srv.test", "secret");
    click(w, "cmdUserLogin");
    // The count is taken after login so later loads can be measured against it.
    const size_t listed = dir.loaded.size();

    // The browser reports the address normalised: no ":80", digest as linked.
    const QString base = "http://srv.test/qivReadApacheLog/" + digest("secret").toUpper();
    dir.followLink(base + "/file/2024-01-02-03.html");
    // A file link goes to the log pane instead, so the directory pane's count does not move.
    EXPECT_EQ(dir.loaded.size(), listed);
    expectLogPaneFollows(log.loaded.back().url, base + "/file/2024-01-02-03.html");

    dir.followLink(base + "/dir/?s=0.5");
    // A directory link stays in the directory pane, and the log pane follows it.
    EXPECT_EQ(dir.loaded.size(), listed + 1);
    expectLogPaneFollows(log.loaded.back().url, base + "/dir/?s=0.5");
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(ApacheLogViewTest, LinkOfTheHelpPageWithAnEmptyDomainShowsTheMessageAndStays) {
    platform::Form* w = open();
    FakeBrowserPane& dir = pane(w, "WebBrowserDir");
    FakeBrowserPane& log = pane(w, "WebBrowserLog");
    const size_t logLoads = log.loaded.size();
    // With empty fields the check runs on the followed link: the directory pane still ends on the
    // help address, and the log pane loads nothing.
    dir.followLink("http://member.test/kestoval/help.asp");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith("请填写服务器上任意一个可以访问的域名"));
    EXPECT_EQ(dir.loaded.back().url, "http://member.test/kestoval/help.asp");
    EXPECT_EQ(log.loaded.size(), logLoads);

    // With a good entry the same link goes to the log pane, and the domain
    // is remembered.
    type(w, "srv.test", "secret");
    dir.followLink("http://member.test/kestoval/help.asp");
    // There are still two loads, the start page and the first followed link: with a valid entry
    // the link is not loaded in the directory pane again.
    EXPECT_EQ(dir.loaded.size(), 2u);
    expectLogPaneFollows(log.loaded.back().url, "http://member.test/kestoval/help.asp");
    EXPECT_EQ(platform::GetSetting("apachelogview", "dn"), "srv.test");
}

TEST_F(ApacheLogViewTest, DeleteAsksWithNoPreselectedAndChecksNothing) {
    platform::Form* w = open();
    FakeBrowserPane& log = pane(w, "WebBrowserLog");
    const size_t before = log.loaded.size();
    // Empty fields do not stop the question; answering No loads nothing and raises no error box.
    type(w, "", "");
    boxes.answer(test::MsgAnswer::No);
    click(w, "cmdDelIIsLogFile");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "确定删除Apache防火墙日志记录吗？");
    EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Question);
    EXPECT_EQ(boxes.boxes()[0].preselected, test::MsgAnswer::No);
    EXPECT_EQ(log.loaded.size(), before);

    type(w, "srv.test", "secret");
    boxes.answer(test::MsgAnswer::Yes);
    // With Yes the del command goes to the log pane; the second box is only the second question.
    click(w, "cmdDelIIsLogFile");
    ASSERT_EQ(log.loaded.size(), before + 1);
    EXPECT_TRUE(log.loaded.back().url.startsWith("http://srv.test/qivReadApacheLog/" + digest("secret") + "/del/?s=0."));
    EXPECT_EQ(boxes.boxes().size(), 2u);
}

TEST_F(ApacheLogViewTest, ExitAsksWithYesPreselectedAndPanesFollowTheWindow) {
    platform::Form* w = open();
    w->resize(1200, 900);
    const QRect dir = control<platform::BrowserPane>(w, "WebBrowserDir").geometryTwips();
    const QRect log = control<platform::BrowserPane>(w, "WebBrowserLog").geometryTwips();
    // Geometry is in twips, 15 per pixel. At 1200x900 pixels the window is 18000x13500 twips, so
    // the directory pane is 13500-1080-600 = 11820 high and the log pane is 18000-3135-240 = 14625
    // wide, starting at x 3240.
    EXPECT_EQ(dir, QRect(0, 1080, 3135, 900 * 15 - 1080 - 600));
    EXPECT_EQ(log, QRect(3240, 1080, 1200 * 15 - 3135 - 240, 900 * 15 - 1080 - 600));

    // The first confirmation, answered No, leaves the form loaded; the second click unloads it.
    boxes.answer(test::MsgAnswer::No);
    click(w, "cmdExit");
    EXPECT_EQ(boxes.boxes().back().text, "确定关闭当前窗口吗？");
    EXPECT_EQ(boxes.boxes().back().preselected, test::MsgAnswer::Yes);
    EXPECT_TRUE(Forms::isLoaded(name()));
    click(w, "cmdExit");
    EXPECT_FALSE(Forms::isLoaded(name()));
}

// In the real panes, a server that does not answer: both panes say which
// address failed and why, though they run no page scripts.
TEST(ApacheLogViewWebEngine, LoginToAClosedPortSaysWhyInThePanes) {
    // With no fixture, the real web panes are used, and the state is reset at the start and
    // restored at the end by hand.
    Forms::reset();
    ResetAppState();
    views::RegisterForms();
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(test::TinyHttpServer::closedPort());
    // Every site base also points at the closed port, so no request leaves the machine.
    SetSiteBases({"http://" + closed, "http://" + closed, "http://" + closed});
    test::MessageJournal boxes;
    platform::Form* w = Forms::form(formname::frmApacheLogView);
    w->show();
    control<QLineEdit>(w, "txtDn").setText(closed);
    control<QLineEdit>(w, "txtPassWord").setText(QStringLiteral("secret"));
    click(w, "cmdUserLogin");
    auto& dir = control<QWebEngineView>(w, "WebBrowserDir");
    auto& log = control<QWebEngineView>(w, "WebBrowserLog");
    const QString reason = QStringLiteral("原因：无法连接到服务器：服务器没有运行、端口不对，或者连接被拒绝。");
    // The expected address stops before the digest; the '/dir/?s=0.' check covers the command part
    // separately.
    const QString address = QStringLiteral("网址：http://") + closed + QStringLiteral("/qivReadApacheLog/");
    for (QWebEngineView* pane : {&dir, &log}) {
        ASSERT_TRUE(test::paneShows(*pane, address)) << test::paneText(*pane).toStdString();
        const QString text = test::paneText(*pane);
        EXPECT_TRUE(text.startsWith(QStringLiteral("无法打开网页"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("/dir/?s=0."))) << text.toStdString();
        EXPECT_TRUE(text.contains(reason)) << text.toStdString();
    }
    EXPECT_TRUE(boxes.boxes().empty());
    Forms::reset();
    SetSiteBases(BuildSiteBases());
    ResetAppState();
}

// A server that takes the connection and never answers: both panes say they
// are opening the list at once, then give up after their time-out and say why.
TEST(ApacheLogViewWebEngine, LoginToAServerThatNeverAnswersGivesUp) {
    Forms::reset();
    ResetAppState();
    views::RegisterForms();
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(test::TinyHttpServer::closedPort());
    SetSiteBases({"http://" + closed, "http://" + closed, "http://" + closed});
    // This listener accepts connections and never replies, unlike the closed port that the site
    // bases use.
    test::RawListener silent(test::RawListener::Mode::Silent);
    const QString dn = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    test::MessageJournal boxes;
    platform::Form* w = Forms::form(formname::frmApacheLogView);
    w->show();
    auto& dir = control<QWebEngineView>(w, "WebBrowserDir");
    auto& log = control<QWebEngineView>(w, "WebBrowserLog");
    for (const char* pane : {"WebBrowserDir", "WebBrowserLog"}) {
        // Both panes start with the default time-out, which is cut to 2000 ms so the test does not
        // wait out the full default.
        EXPECT_EQ(control<platform::BrowserPane>(w, pane).loadTimeoutMs(), platform::BrowserPane::kDefaultLoadTimeoutMs);
        control<platform::BrowserPane>(w, pane).setLoadTimeoutMs(2000);
    }
    // The test first waits for the start help page, sent to the closed port, to fail, so its error
    // page does not mix with the login's.
    ASSERT_TRUE(test::paneShows(log, QStringLiteral("原因：")));
    control<QLineEdit>(w, "txtDn").setText(dn);
    control<QLineEdit>(w, "txtPassWord").setText(QStringLiteral("secret"));
    click(w, "cmdUserLogin");
    for (QWebEngineView* pane : {&dir, &log}) {
        auto* notice = pane->findChild<QLabel*>(QStringLiteral("loadingNotice"));
        ASSERT_NE(notice, nullptr);
        const QString list = QStringLiteral("http://") + dn + QStringLiteral("/qivReadApacheLog/");
        // The loading notice must appear while the server stays silent, and it must name the list
        // address.
        EXPECT_TRUE(test::waitFor([&] { return notice->isVisible() && notice->text().contains(list); }, 10000))
            << pane->objectName().toStdString() << ": " << notice->text().toStdString();
    }
    const QString reason = QStringLiteral("原因：连接超时：服务器在规定的时间内没有应答。");
    for (QWebEngineView* pane : {&dir, &log}) {
        // The test allows up to 20 s for the 2 s time-out to fire and for its reason to replace
        // the notice, which is then hidden.
        ASSERT_TRUE(test::paneShows(*pane, reason, 20000)) << test::paneText(*pane).toStdString();
        EXPECT_TRUE(test::paneText(*pane).contains(QStringLiteral("网址：http://") + dn));
        EXPECT_TRUE(pane->findChild<QLabel*>(QStringLiteral("loadingNotice"))->isHidden());
    }
    EXPECT_TRUE(boxes.boxes().empty());
    Forms::reset();
    SetSiteBases(BuildSiteBases());
    ResetAppState();
}

}  // namespace
}  // namespace velomin
