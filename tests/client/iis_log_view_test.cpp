// The IIS firewall-log viewer with scripted panes, logged in through its
// real server-login dialog.
#include "core/AppState.h"
#include "core/Digests.h"
#include "core/MemberLoginGate.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "views/FormNames.h"
#include "views/Windows.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/PaneText.h"
#include "support/StandInProcess.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRegularExpression>

namespace velomin {
namespace {

using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using test::FakeBrowserPane;
using test::MsgAnswer;

// The same day drives the FakeDesktop clock and every expected IIsCmdDigest call, so the expected
// list addresses only match when the view digests with the day the clock reports.
const QDate kDay(2008, 3, 7);

// Each test starts from an empty form registry and reset app state, with both login dialogs
// scripted and counters that record how often each dialog was shown.
class IIsLogViewTest : public ::testing::Test {
protected:
    // Order matters here: ResetAppState runs before nClientVersion is set, or the reset would wipe
    // it, and 380 is the version the help addresses are expected to carry.
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        nClientVersion = 380;
        views::RegisterForms();
        // The member list site is not reached: no saved servers are asked for.
        SetSiteBases({"http://member.test", "http://127.0.0.1:1", "http://product.test"});
        // Both saved values are emptied so that a load reads nothing, and the refresh-and-delete
        // test overwrites them before it opens the window.
        platform::SaveSetting("iislogview", "dn", "");
        platform::SaveSetting("iislogview", "username", "");
        // The scripts are set after RegisterForms because scriptDialogs registers the member form
        // itself, and LoginOutcomes calls it again after each Forms::reset.
        scriptDialogs();
    }
    // The member dialog answers as the case says; the server dialog is filled
    // and confirmed (or cancelled) as a user would.
    void scriptDialogs() {
        // The domain is typed with surrounding spaces, yet listUrlStart expects a bare host, so
        // these cases also check that the view trims the domain before building addresses.
        Forms::setModalScript(formname::frmViewIIsLogUserLogin, [this](Form& d) {
            ++serverDialogs;
            control<QLineEdit>(&d, "txtIniDn").setText(" iis.test ");
            control<QLineEdit>(&d, "txtIniUserName").setText("Admin");
            control<QLineEdit>(&d, "txtIniPassWord").setText("iis123");
            // cancelServerDialog chooses between leaving through cmdExit and confirming through
            // cmdOK, which is what the "server dialog cancelled" case flips.
            click(&d, cancelServerDialog ? "cmdExit" : "cmdOK");
        });
        // The member dialog is a bare Form with no controls; the outcome comes only from
        // memberAnswer, which calls MemberLoggedIn, LoginDialogSkipped or LoginDialogClosed.
        Forms::registerForm(formname::frmVipUserLogin, [] { return new Form(formname::frmVipUserLogin); });
        Forms::setModalScript(formname::frmVipUserLogin, [this](Form&) {
            ++memberDialogs;
            memberAnswer();
        });
    }
    // The site bases built by BuildSiteBases are restored so that later tests in the same process
    // do not reach the test hosts.
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    // Showing the form runs its load, which puts one help page in each pane, so tests count loads
    // relative to that.
    Form* open() {
        Form* w = Forms::form(formname::frmViewIIsLog);
        w->show();
        return w;
    }
    // The static_cast assumes the form built its panes as FakeBrowserPane, which is what the
    // browsers member arranges while it is alive.
    FakeBrowserPane& pane(Form* w, const char* name) {
        return static_cast<FakeBrowserPane&>(control<platform::BrowserPane>(w, name));
    }
    // The address is host, digest of user, password and kDay, then "/dir/" and "?s=0."; only this
    // prefix is compared because random digits follow it.
    static QString listUrlStart() {
        return "http://iis.test/qivReadKeyWordLog/" + IIsCmdDigest("Admin", "iis123", kDay) + "/dir/?s=0.";
    }

    // The clock reads 10:00 on kDay, the day every expected digest is built from.
    test::FakeDesktop desktop{QDateTime(kDay, QTime(10, 0))};
    test::FakeBrowsers browsers;
    // boxes records each message box and gives the answer that the test last set with answer().
    test::MessageJournal boxes;
    int serverDialogs = 0;
    int memberDialogs = 0;
    bool cancelServerDialog = false;
    // By default the member dialog logs the member in, and tests replace this before they open the
    // window.
    std::function<void()> memberAnswer = [] { MemberLoggedIn("member", "member123"); };
};

// The version 380 from SetUp appears in both help addresses, and scripts stay disabled in both
// panes.
TEST_F(IIsLogViewTest, LoadOpensTheHelpPagesWithTheVersion) {
    Form* w = open();
    EXPECT_EQ(w->windowTitle(), "显示IIS日志");
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    FakeBrowserPane& dir = pane(w, "WebBrowserDir");
    FakeBrowserPane& log = pane(w, "WebBrowserLog");
    EXPECT_FALSE(dir.scriptsEnabled());
    EXPECT_FALSE(log.scriptsEnabled());
    ASSERT_EQ(dir.loaded.size(), 1u);
    EXPECT_TRUE(dir.loaded[0].url.startsWith("http://member.test/kestoval/HelpReadKeyWordLog.asp?version=380&s=0."));
    ASSERT_EQ(log.loaded.size(), 1u);
    EXPECT_TRUE(log.loaded[0].url.startsWith("http://member.test/kestoval/HelpReadKeyWordLog2.asp?version=380&s=0."));
    // Only the list pane reloads its help page on cmdHelpMe, so dir grows to two loads.
    click(w, "cmdHelpMe");
    EXPECT_EQ(dir.loaded.size(), 2u);
    EXPECT_TRUE(dir.loaded[1].url.startsWith("http://member.test/kestoval/HelpReadKeyWordLog.asp?version=380&s=0."));

    // A help-page link under the help path stays; any other goes to the log pane.
    dir.followLink("http://member.test/kestoval/HelpReadKeyWordLog.asp?page=2");
    EXPECT_EQ(dir.loaded.size(), 3u);
    EXPECT_EQ(log.loaded.size(), 2u);
    // A link outside the help path adds no load to dir, and the log pane receives it with "?s=0."
    // and a random number appended.
    dir.followLink("http://member.test/kestoval/other.asp");
    EXPECT_EQ(dir.loaded.size(), 3u);
    EXPECT_TRUE(log.loaded.back().url.startsWith("http://member.test/kestoval/other.asp?s=0."));
}

TEST_F(IIsLogViewTest, LoginOutcomes) {
    // memberLoggedIn goes into nVipLoginOK, where 1 skips the member dialog. memberDialogs and
    // serverDialogs are the expected counts, and listed says whether the login loads both panes.
    struct Case {
        const char* name;
        int memberLoggedIn;
        std::function<void()> memberAnswer;
        bool cancel;
        int memberDialogs;
        int serverDialogs;
        bool listed;
    } const cases[] = {
        {"member logged in", 1, {}, false, 0, 1, true},
        {"member logs in", 0, [] { MemberLoggedIn("member", "member123"); }, false, 1, 1, true},
        // A skip still takes the server login, but nothing loads until refresh.
        {"member skips", 0, [] { LoginDialogSkipped(); }, false, 1, 1, false},
        {"member closes", 0, [] { LoginDialogClosed(); }, false, 1, 0, false},
        {"server dialog cancelled", 1, {}, true, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forms::reset drops registrations and scripts, so the forms and dialog scripts are set up
        // again. ResetAppState comes before nVipLoginOK is set so the reset cannot clear it.
        Forms::reset();
        views::RegisterForms();
        scriptDialogs();
        ResetAppState();
        nVipLoginOK = c.memberLoggedIn;
        // An empty answer keeps the one left from earlier. That only happens when nVipLoginOK is
        // 1, where the member dialog is never shown.
        if (c.memberAnswer) memberAnswer = c.memberAnswer;
        cancelServerDialog = c.cancel;
        memberDialogs = serverDialogs = 0;
        Form* w = open();
        FakeBrowserPane& dir = pane(w, "WebBrowserDir");
        FakeBrowserPane& log = pane(w, "WebBrowserLog");
        // The counts are taken after open because the load has already put a help page in each
        // pane.
        const size_t dirBefore = dir.loaded.size();
        const size_t logBefore = log.loaded.size();
        click(w, "cmdUserLogin");
        EXPECT_EQ(memberDialogs, c.memberDialogs);
        EXPECT_EQ(serverDialogs, c.serverDialogs);
        // When nothing is listed, neither pane may load anything at all, not even a help page.
        if (!c.listed) {
            EXPECT_EQ(dir.loaded.size(), dirBefore);
            EXPECT_EQ(log.loaded.size(), logBefore);
            continue;
        }
        ASSERT_EQ(dir.loaded.size(), dirBefore + 1);
        EXPECT_TRUE(dir.loaded.back().url.startsWith(listUrlStart())) << dir.loaded.back().url.toStdString();
        ASSERT_EQ(log.loaded.size(), logBefore + 1);
        // The log pane gets the list address plus "?s=0." and exactly seven digits. For example,
        // dir ".../dir/?s=0.1234567" pairs with log ".../dir/?s=0.1234567?s=0.7654321".
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(dir.loaded.back().url) + "\\?s=0\\.\\d{7}$")
                        .match(log.loaded.back().url)
                        .hasMatch());
    }
}

// A skipped member login still runs the server dialog but loads nothing, as the table shows, so
// cmdRefFile must list with the credentials the dialog left.
TEST_F(IIsLogViewTest, RefreshAfterASkipListsAndLinksOpenInTheLogPane) {
    nVipLoginOK = 0;
    memberAnswer = [] { LoginDialogSkipped(); };
    Form* w = open();
    FakeBrowserPane& dir = pane(w, "WebBrowserDir");
    FakeBrowserPane& log = pane(w, "WebBrowserLog");
    click(w, "cmdUserLogin");
    click(w, "cmdRefFile");
    ASSERT_TRUE(dir.loaded.back().url.startsWith(listUrlStart()));
    const size_t listed = dir.loaded.size();

    const QString base = "http://iis.test/qivReadKeyWordLog/" + IIsCmdDigest("Admin", "iis123", kDay);
    // A file link under the digest path stays out of dir and loads in the log pane with a random
    // suffix.
    dir.followLink(base + "/file/2024-05-06-10.htm");
    EXPECT_EQ(dir.loaded.size(), listed);
    EXPECT_TRUE(log.loaded.back().url.startsWith(base + "/file/2024-05-06-10.htm?s=0."));
    // A "/dir/" link loads in the list pane itself, adding one load there.
    dir.followLink(base + "/dir/");
    EXPECT_EQ(dir.loaded.size(), listed + 1);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(IIsLogViewTest, RefreshAndDeleteBeforeALoginUseWhatTheLoadRead) {
    // The dn and username are saved before open so that the load reads them. No password is saved,
    // which is why the expected digest uses an empty password.
    platform::SaveSetting("iislogview", "dn", "saved.test");
    platform::SaveSetting("iislogview", "username", "Admin");
    Form* w = open();
    FakeBrowserPane& dir = pane(w, "WebBrowserDir");
    FakeBrowserPane& log = pane(w, "WebBrowserLog");
    click(w, "cmdRefFile");
    EXPECT_TRUE(dir.loaded.back().url.startsWith("http://saved.test/qivReadKeyWordLog/" +
                                                 IIsCmdDigest("Admin", "", kDay) + "/dir/?s=0."));

    const size_t before = log.loaded.size();
    // With No answered, the delete question appears with No preselected and the log pane stays as
    // it was.
    boxes.answer(MsgAnswer::No);
    click(w, "cmdDelIIsLogFile");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "确定删除防火墙日志记录吗？");
    EXPECT_EQ(boxes.boxes()[0].preselected, MsgAnswer::No);
    EXPECT_EQ(log.loaded.size(), before);
    boxes.answer(MsgAnswer::Yes);
    // With Yes, the log pane loads the "/del/" command under the same host and digest that refresh
    // used.
    click(w, "cmdDelIIsLogFile");
    ASSERT_EQ(log.loaded.size(), before + 1);
    EXPECT_TRUE(log.loaded.back().url.startsWith("http://saved.test/qivReadKeyWordLog/" +
                                                 IIsCmdDigest("Admin", "", kDay) + "/del/?s=0."));
}

// The real panes against the stand-in IIS edition: the list, and a log link
// that opens beside it.
TEST(IIsLogViewWebEngine, ListAndLogLinksAgainstTheStandIn) {
    // No fixture and no FakeBrowsers here, so the panes are real QWebEngineView controls and the
    // StandIn process serves all three site bases.
    test::StandIn standin;
    Forms::reset();
    ResetAppState();
    nClientVersion = 380;
    // With nVipLoginOK set, the member dialog is skipped and only the server dialog needs a
    // script.
    nVipLoginOK = 1;
    strVipUserName = "member";
    strVipPassWord = "member123";
    views::RegisterForms();
    const QString base = QString::fromStdString(standin.base());
    SetSiteBases({base, base, base});
    const QString domain = QString::fromStdString(standin.domain());
    // domain is captured by reference; this holds because the script only runs during the click
    // below, while domain is still in scope.
    Forms::setModalScript(formname::frmViewIIsLogUserLogin, [&domain](Form& d) {
        control<QLineEdit>(&d, "txtIniDn").setText(domain);
        control<QLineEdit>(&d, "txtIniUserName").setText("Admin");
        control<QLineEdit>(&d, "txtIniPassWord").setText("iis123");
        click(&d, "cmdOK");
    });
    test::MessageJournal boxes;
    Form* w = Forms::form(formname::frmViewIIsLog);
    w->show();
    click(w, "cmdUserLogin");
    auto& dir = control<QWebEngineView>(w, "WebBrowserDir");
    auto& log = control<QWebEngineView>(w, "WebBrowserLog");
    // On failure, the pane's whole text is printed to show what was loaded instead.
    ASSERT_TRUE(test::paneShows(dir, "2024-05-06-11.htm")) << test::paneText(dir).toStdString();
    // Clicking a file name in the list should fill the log pane while the list stays in place.
    test::clickLink(dir, "2024-05-06-11.htm");
    ASSERT_TRUE(test::paneShows(log, "关键字：木马")) << test::paneText(log).toStdString();
    EXPECT_TRUE(test::paneText(dir).contains("2024-05-06-10.htm")) << "the list stays";
    EXPECT_TRUE(boxes.boxes().empty());
    // Cleanup is done inline, because this test has no TearDown to restore forms, site bases and
    // app state.
    Forms::reset();
    SetSiteBases(BuildSiteBases());
    ResetAppState();
}

}  // namespace
}  // namespace velomin
