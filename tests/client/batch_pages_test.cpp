// The batch firewall-log window: its start page by login state, the page
// buttons, the login button's gate, closing and resizing.
#include "core/AppState.h"
#include "core/MemberLoginGate.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "views/FormNames.h"
#include "views/Windows.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/StandInProcess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace velomin {
namespace {

using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using test::FakeBrowserPane;

// The random text the window appends after s= is matched as a zero, a dot and exactly seven
// digits: "0.1234567" matches, while "0.123" or "1.1234567" do not.
const QString kRandom = QStringLiteral("0\\.\\d{7}");

// Each test starts from reset forms and app state. The member-login dialog is replaced by a script
// that records the gate's nVipFormId and nVipSkipEnable into shown and then runs memberAnswer.
class BatchPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        views::RegisterForms();
        Forms::registerForm(formname::frmVipUserLogin, [] { return new Form(formname::frmVipUserLogin); });
        // The script runs in place of the modal dialog and reads the globals at the moment the
        // gate opens it, so an entry in shown proves the gate ran and with which flags.
        Forms::setModalScript(formname::frmVipUserLogin, [this](Form&) {
            shown << QStringLiteral("formId=%1 skipEnable=%2").arg(nVipFormId).arg(nVipSkipEnable);
            memberAnswer();
        });
        // Only the first base, member.test, appears in the expected page URLs.
        SetSiteBases({"http://member.test", "http://list.test", "http://product.test"});
        // This is the version=380 in every expected URL.
        nClientVersion = 380;
        nVipFormId = 2;  // as the main window sets it
        strVipUserName = "member";
        strVipPassWord = "member123";
    }
    void TearDown() override {
        Forms::reset();
        // The site bases are rebuilt with BuildSiteBases so the test bases do not leak into later
        // tests.
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    // Showing the window loads its start page, which is why every test reads pane(w).loaded[0]
    // right after open.
    Form* open() {
        Form* w = Forms::form(formname::frmBatchSerLog);
        w->show();
        return w;
    }
    // The static_cast is unchecked, so the pane named WebBrowserIIsLog must really be a
    // FakeBrowserPane.
    static FakeBrowserPane& pane(Form* w) {
        return static_cast<FakeBrowserPane&>(control<platform::BrowserPane>(w, "WebBrowserIIsLog"));
    }
    // A posted start page repeats the random text three times, as in
    // s=0.12345670.23456780.3456789. It goes as POST with a logintype=1 body built from
    // strVipUserName and strVipPassWord. A plain one has one random text, uses GET and has no
    // body.
    static void expectStartPage(const test::Navigation& n, bool posted) {
        const QString url = "^" + QRegularExpression::escape("http://member.test/Kestoval/IIsLogInfo.asp?version=380&s=") +
                            (posted ? QStringLiteral("(%1){3}$").arg(kRandom) : kRandom + "$");
        EXPECT_TRUE(QRegularExpression(url).match(n.url).hasMatch()) << n.url.toStdString();
        EXPECT_EQ(n.method, posted ? "POST" : "GET");
        EXPECT_EQ(n.body, posted ? QByteArray("logintype=1&username=member&password=member123") : QByteArray());
    }

    test::FakeBrowsers browsers;
    test::MessageJournal boxes;
    QStringList shown;
    std::function<void()> memberAnswer = [] { LoginDialogLeftForPage(); };
};

TEST_F(BatchPagesTest, StartPageIsPostedWithTheLoginOnlyWhenLoggedIn) {
    // Each pass opens a fresh window: it checks the title, the position at 0,0 and the single
    // start-page load. It then closes it through the title bar, which unloads the window without a
    // message box.
    for (int loggedIn : {1, 0}) {
        SCOPED_TRACE(loggedIn);
        nVipLoginOK = loggedIn;
        Form* w = open();
        EXPECT_EQ(w->windowTitle(), "批量处理IIS日志");
        EXPECT_EQ(w->pos(), QPoint(0, 0));
        ASSERT_EQ(pane(w).loaded.size(), 1u);
        expectStartPage(pane(w).loaded[0], loggedIn == 1);
        w->close();
        EXPECT_FALSE(Forms::isLoaded(formname::frmBatchSerLog)) << "the title bar closes without a question";
    }
    // Opening the window never runs the member gate and never shows a box, whether the member is
    // logged in or not.
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(boxes.boxes().empty());
}

// Even when logged in, each of the five page buttons loads with GET, one random text, no body and
// no headers, unlike the posted start page.
TEST_F(BatchPagesTest, PageButtonsAreGetsWithOneRandomText) {
    nVipLoginOK = 1;
    Form* w = open();
    const std::pair<const char*, const char*> cases[] = {
        {"cmdHomePage", "/Kestoval/IIsLogInfo.asp"},   {"cmdTongji", "/Kestoval/IIsLogGet.asp"},
        {"cmdShowIIsLog", "/Kestoval/IIsLogShowSE.asp"}, {"cmdSetIIsLogUser", "/Kestoval/IIsLogSetUser.asp"},
        {"cmdCliShowIIsLog", "/Kestoval/IIsLogUserShow.asp"},
    };
    for (const auto& [button, page] : cases) {
        SCOPED_TRACE(button);
        click(w, button);
        const test::Navigation& n = pane(w).loaded.back();
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(QString("http://member.test") + page +
                                                                         "?version=380&s=") +
                                       kRandom + "$")
                        .match(n.url)
                        .hasMatch())
            << n.url.toStdString();
        EXPECT_EQ(n.method, "GET");
        EXPECT_TRUE(n.body.isEmpty());
        EXPECT_TRUE(n.headers.isEmpty());
    }
    // The start page plus one load per button gives 1 + 5 = 6.
    EXPECT_EQ(pane(w).loaded.size(), 1 + std::size(cases));
}

TEST_F(BatchPagesTest, LoginButtonRunsTheGateWithoutSkip) {
    // Each case gives the login state, the member dialog's answer, the expected records in shown
    // and whether the login button posts the start page again. formId=2 is SetUp's nVipFormId, and
    // skipEnable=0 shows the gate is run without the skip choice.
    struct Case {
        const char* name;
        int loggedIn;
        std::function<void()> answer;
        QStringList dialogs;
        bool posted;
    } const cases[] = {
        {"logged in already", 1, {}, {}, true},
        {"logs in", 0, [] { MemberLoggedIn("member", "member123"); }, {"formId=2 skipEnable=0"}, true},
        {"left for a member page", 0, [] { LoginDialogLeftForPage(); }, {"formId=2 skipEnable=0"}, false},
        {"closed", 0, [] { LoginDialogClosed(); }, {"formId=2 skipEnable=0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nVipLoginOK = c.loggedIn;
        // An empty answer keeps the earlier memberAnswer; the first case is logged in already and
        // never opens the dialog.
        if (c.answer) memberAnswer = c.answer;
        shown.clear();
        Form* w = open();
        // The first URL is kept so the reposted page can be shown to carry fresh random texts.
        const QString first = pane(w).loaded.at(0).url;
        click(w, "cmdUserLogin");
        EXPECT_EQ(shown, c.dialogs);
        ASSERT_EQ(pane(w).loaded.size(), c.posted ? 2u : 1u);
        if (c.posted) {
            expectStartPage(pane(w).loaded[1], true);
            EXPECT_NE(pane(w).loaded[1].url, first);
        }
        // After ResetAppState, the globals SetUp set are assigned again, so every case starts as
        // if from a fresh SetUp.
        w->close();
        ResetAppState();
        nClientVersion = 380;
        nVipFormId = 2;
        strVipUserName = "member";
        strVipPassWord = "member123";
    }
}

TEST_F(BatchPagesTest, ExitAsksWithYesPreselectedAndThePaneFollowsTheWindow) {
    Form* w = open();
    FakeBrowserPane& p = pane(w);
    // At 15 twips per pixel, 900 x 600 pixels are 13500 x 9000 twips. The pane starts 960 twips
    // down, is 13500 - 120 = 13380 wide and 9000 - 960 - 600 = 7440 high.
    w->resize(900, 600);  // 13500 x 9000 twips
    EXPECT_EQ(p.geometryTwips(), QRect(0, 960, 13380, 9000 - 960 - 600));
    // At 80 pixels (1200 twips) the height left for the pane would be negative, so the pane keeps
    // its last geometry.
    w->resize(900, 80);  // lower than the pane's top plus 600 twips
    EXPECT_EQ(p.geometryTwips(), QRect(0, 960, 13380, 9000 - 960 - 600));

    // With No chosen, the exit box shows Yes preselected, the window stays and nothing new is
    // loaded.
    boxes.answer(platform::MsgAnswer::No);
    click(w, "cmdExit");
    EXPECT_EQ(boxes.boxes().back().text, "确定关闭当前窗口吗？");
    EXPECT_EQ(boxes.boxes().back().preselected, platform::MsgAnswer::Yes);
    EXPECT_TRUE(Forms::isLoaded(formname::frmBatchSerLog));
    EXPECT_EQ(p.loaded.size(), 1u);
    click(w, "cmdExit");
    EXPECT_FALSE(Forms::isLoaded(formname::frmBatchSerLog));
}

// The real browser engine against the stand-in member site.
TEST(BatchPagesWebEngine, StartPageReachesTheMemberSitePostedOrPlain) {
    test::StandIn standin;
    const QString base = QString::fromStdString(standin.base());
    for (int loggedIn : {1, 0}) {
        SCOPED_TRACE(loggedIn);
        Forms::reset();
        ResetAppState();
        views::RegisterForms();
        SetSiteBases({base, base, base});
        nClientVersion = 380;
        nVipLoginOK = loggedIn;
        strVipUserName = "member";
        strVipPassWord = "member123";
        standin.clearJournal();
        Forms::form(formname::frmBatchSerLog)->show();
        // The wait ends once the journal holds a request for the start page, or fails after 30000
        // ms.
        auto requested = [&] {
            for (const auto& r : standin.journal())
                if (r.path == "/Kestoval/IIsLogInfo.asp") return true;
            return false;
        };
        ASSERT_TRUE(test::waitFor(requested, 30000));
        // Every request for the start page is checked, not only the first.
        for (const auto& r : standin.journal()) {
            if (r.path != "/Kestoval/IIsLogInfo.asp") continue;
            EXPECT_EQ(r.method, loggedIn ? "POST" : "GET");
            EXPECT_EQ(r.body, loggedIn ? "logintype=1&username=member&password=member123" : "");
            EXPECT_EQ(r.queryValue("version"), "380");
        }
    }
    // The cleanup matches the fixture's TearDown.
    Forms::reset();
    SetSiteBases(BuildSiteBases());
    ResetAppState();
}

}  // namespace
}  // namespace velomin
