// The windows of member-site pages: what their panes are sent when they
// load and when their buttons are clicked, and how they close and resize.
#include "core/AppState.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "views/FormNames.h"
#include "views/Windows.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/StandInProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>

namespace velomin {
namespace {

using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using test::waitFor;

// The three site bases differ, so each URL shows which base built it. Only the first, the member
// base, appears in these expectations.
const QString kBase = QStringLiteral("https://member.test");
// Pattern for one random text: 0, a dot and seven digits.
const QString kRandom = QStringLiteral("0\\.\\d{7}");
const QByteArray kHeaderName = "Content-Type";
const QByteArray kHeaderValue = "application/x-www-form-urlencoded";

class MemberPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        views::RegisterForms();
        SetSiteBases({kBase, QStringLiteral("https://list.test"), QStringLiteral("https://product.test")});
        // The logged-in member's name and password hold a space, '&', '=', '+' and '%', so every
        // escape shows in the posted body.
        nClientVersion = 380;
        nVipLoginOK = 1;
        strVipUserName = QStringLiteral("管理员 a&b");
        strVipPassWord = QStringLiteral("p=1+2%");
    }
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    Form* open(const QString& name) {
        Form* w = Forms::form(name);
        if (w) w->show();
        return w;
    }
    static test::FakeBrowserPane& pane(Form* w, const char* name) {
        return static_cast<test::FakeBrowserPane&>(control<platform::BrowserPane>(w, name));
    }
    static bool matches(const QString& url, const QString& pattern) {
        // Anchored at both ends, so an extra query field or trailing text fails the match.
        return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")).match(url).hasMatch();
    }
    static void expectLoginPost(const test::Navigation& n, const QString& urlPattern) {
        EXPECT_TRUE(matches(n.url, urlPattern)) << n.url.toStdString();
        EXPECT_EQ(n.method, "POST");
        // The member's values as GBK bytes, form-encoded: no extra field.
        EXPECT_EQ(n.body, "logintype=1&username=%B9%DC%C0%ED%D4%B1+a%26b&password=p%3D1%2B2%25");
        EXPECT_EQ(n.headers, (platform::HeaderList{{kHeaderName, kHeaderValue}}));
    }
    static void expectGet(const test::Navigation& n, const QString& path) {
        EXPECT_TRUE(matches(n.url, QRegularExpression::escape(kBase + path + QStringLiteral("?s=")) + kRandom))
            << n.url.toStdString();
        EXPECT_EQ(n.method, "GET");
        EXPECT_TRUE(n.body.isEmpty());
        EXPECT_TRUE(n.headers.isEmpty());
    }

    test::ScopedServices restore;
    test::FakeBrowsers browsers;
    test::MessageJournal boxes;
};

TEST_F(MemberPagesTest, KeySetPostsTheLoginAtEachOpening) {
    // The key-group URL carries version=380 from nClientVersion and an s value made of three
    // random texts run together.
    const QString keygroup =
        QRegularExpression::escape(kBase + QStringLiteral("/Kestoval/keygroup.asp?version=380&s=")) +
        QStringLiteral("(%1){3}").arg(kRandom);
    QStringList seen;
    for (int opening = 0; opening < 2; ++opening) {
        Form* w = open(formname::frmKeySet);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("关键字管理"));
        EXPECT_EQ(w->pos(), QPoint(0, 0));
        auto& p = pane(w, "WebBrowser");
        ASSERT_EQ(p.loaded.size(), 1u);
        expectLoginPost(p.loaded[0], keygroup);
        seen << p.loaded[0].url;
        w->close();
        EXPECT_FALSE(Forms::isLoaded(formname::frmKeySet)) << "the title bar closes without a question";
    }
    // Each opening posts the login anew, and the two URLs differ through their random texts.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(MemberPagesTest, KeySetButtons) {
    struct Case {
        const char* button;
        const char* page;
    } const cases[] = {
        {"cmdSetupServer", "/Kestoval/modifykey.asp"},
        {"cmdIisInfo", "/Kestoval/setupiischk.asp"},
        {"cmdGetKey", "/Kestoval/setupgetkey.asp"},
        {"cmdPostKey", "/Kestoval/setuppostkey.asp"},
        {"cmdPostIp", "/Kestoval/setuppostip.asp"},
        {"cmdIisAd", "/Kestoval/setupiisad.asp"},
        {"cmdDownAd", "/Kestoval/setupfilead.asp"},
        {"cmdBlockIp", "/Kestoval/setupblockip.asp"},
        {"cmdBlockDir", "/Kestoval/setupblockdir.asp"},
        {"cmdBlockUrl", "/Kestoval/setupblockurl.asp"},
        {"cmdBlockSQL", "/Kestoval/setupblocksql.asp"},
        {"cmdChkBeiAn", "/Kestoval/setupDnBeiAn.asp"},
        {"cmdRepHtmlMMCode", "/Kestoval/setuprephtmlmmcode.asp"},
        {"cmdRepHtmlText", "/Kestoval/setuprephtmltext.asp"},
        {"cmdRepHtmlTextEx", "/Kestoval/setuprephtmltextex.asp"},
        {"cmdChkMMAction", "/Kestoval/setupChkMMAction.asp"},
    };
    Form* w = open(formname::frmKeySet);
    auto& p = pane(w, "WebBrowser");
    // Each other button adds one plain GET of its page on top of the login post from the opening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        click(w, c.button);
        expectGet(p.loaded.back(), QString::fromLatin1(c.page));
    }
    EXPECT_EQ(p.loaded.size(), 1 + std::size(cases));

    // The group button posts the login again, with fresh random texts.
    click(w, "cmdKeyGroup");
    ASSERT_EQ(p.loaded.size(), 2 + std::size(cases));
    expectLoginPost(p.loaded.back(), QRegularExpression::escape(kBase + QStringLiteral("/Kestoval/keygroup.asp?version=380&s=")) +
                                         QStringLiteral("(%1){3}").arg(kRandom));
    // The repeated post differs from the first only through its fresh random texts.
    EXPECT_NE(p.loaded.back().url, p.loaded.front().url);
}

TEST_F(MemberPagesTest, KeySetClosesAfterYesOnly) {
    // The exit button asks a yes/no question with No preselected. No keeps the window and its
    // page; Yes unloads it.
    Form* w = open(formname::frmKeySet);
    boxes.answer(platform::MsgAnswer::No);
    click(w, "cmdExit");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("确认关闭窗口吗？"));
    EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Question);
    EXPECT_EQ(boxes.boxes()[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(boxes.boxes()[0].preselected, platform::MsgAnswer::No);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(pane(w, "WebBrowser").loaded.size(), 1u) << "the page stays";
    boxes.answer(platform::MsgAnswer::Yes);
    click(w, "cmdExit");
    EXPECT_FALSE(Forms::isLoaded(formname::frmKeySet));
}

// The pane keeps its top at 1920 twips and fills the rest, less 120 twips across and 480 down. At
// 900 by 600 pixels (13500 by 9000 twips) that is 13380 wide and 9000 - 1920 - 480 = 6600 high. At
// 150 pixels (2250 twips) the window is below 2400, so the pane keeps its last size. 1000 by 700
// gives 14880 by 8100.
TEST_F(MemberPagesTest, KeySetPaneFollowsTheWindowUnlessTooSmall) {
    Form* w = open(formname::frmKeySet);
    auto& p = pane(w, "WebBrowser");
    w->resize(900, 600);  // 13500 x 9000 twips
    EXPECT_EQ(p.geometryTwips(), QRect(0, 1920, 13380, 6600));
    w->resize(900, 150);  // lower than the pane's top plus 480 twips
    EXPECT_EQ(p.geometryTwips(), QRect(0, 1920, 13380, 6600));
    w->resize(1000, 700);
    EXPECT_EQ(p.geometryTwips(), QRect(0, 1920, 14880, 8100));
}

TEST_F(MemberPagesTest, KeySetWithoutLoginPostsEmptyValues) {
    // Without a login the opening still posts, with both values empty.
    ResetAppState();
    nClientVersion = 380;
    Form* w = open(formname::frmKeySet);
    EXPECT_EQ(pane(w, "WebBrowser").loaded.at(0).body, "logintype=1&username=&password=");
}

// The user-info window posts the login to the user list at each opening and sends GETs for its
// three buttons. It keeps its pane's designed size on resize, and closes by button or title bar
// without asking.
TEST_F(MemberPagesTest, ShowUserInfo) {
    QStringList seen;
    for (int opening = 0; opening < 2; ++opening) {
        Form* w = open(formname::frmShowUserInfo);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("用户信息管理"));
        EXPECT_EQ(control<QLabel>(w, "Label1").text(), QStringLiteral("用户信息维护管理"));
        auto& p = pane(w, "WebBrowserUserInfo");
        ASSERT_EQ(p.loaded.size(), 1u);
        expectLoginPost(p.loaded[0],
                        QRegularExpression::escape(kBase + QStringLiteral("/Kestoval/dynip/userlist.asp?s=")) + kRandom);
        seen << p.loaded[0].url;
        const QRect designed = p.geometryTwips();
        w->resize(400, 300);
        EXPECT_EQ(p.geometryTwips(), designed) << "no resize handling";
        if (opening == 0) {
            // The delete button loads the same user list as the list button.
            for (const auto& [button, page] : {std::pair{"cmdUserList", "/Kestoval/dynip/userlist.asp"},
                                               std::pair{"cmdUserAdd", "/Kestoval/dynip/useradd.asp"},
                                               std::pair{"cmdUserDel", "/Kestoval/dynip/userlist.asp"}}) {
                SCOPED_TRACE(button);
                click(w, button);
                expectGet(p.loaded.back(), QString::fromLatin1(page));
            }
            click(w, "cmdExit");
        } else {
            w->close();
        }
        EXPECT_FALSE(Forms::isLoaded(formname::frmShowUserInfo));
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_TRUE(boxes.boxes().empty()) << "closing asks nothing";
}

// The real browser engine: the stand-in receives the login posted with the
// keyword-group page and answers it as logged in.
TEST(MemberPagesWebEngine, KeySetLoginReachesTheMemberSite) {
    // With no fake browsers in place, the real engine loads the page. waitFor polls the server's
    // journal, with a limit of 30000, until the keygroup request arrives.
    test::StandIn standin;
    Forms::reset();
    ResetAppState();
    views::RegisterForms();
    const QString base = QString::fromStdString(standin.base());
    SetSiteBases({base, base, base});
    nClientVersion = 380;
    nVipLoginOK = 1;
    strVipUserName = QStringLiteral("member");
    strVipPassWord = QStringLiteral("member123");
    Forms::form(formname::frmKeySet)->show();
    auto posted = [&] {
        for (const auto& r : standin.journal())
            if (r.path == "/Kestoval/keygroup.asp") return true;
        return false;
    };
    ASSERT_TRUE(waitFor(posted, 30000));
    // Every keygroup request seen must be the POST with the plain ASCII values, the form content
    // type and version 380.
    for (const auto& r : standin.journal()) {
        if (r.path != "/Kestoval/keygroup.asp") continue;
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, "logintype=1&username=member&password=member123");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.queryValue("version"), "380");
    }
    // Cleans up by hand, since this test has no fixture.
    Forms::reset();
    SetSiteBases(BuildSiteBases());
    ResetAppState();
}

}  // namespace
}  // namespace velomin
