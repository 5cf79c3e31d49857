/*
 * Drives the main client window through the form registry with fake browser panes, a fake desktop,
 * a message journal and a counting quit hook. Covered are the startup address and title, the
 * component check and its install hint, each button, the member login gate in front of the keyword
 * window, the exit prompt, closing from the title bar and resizing. Tool windows are ToolForm
 * objects whose modal script records each window's name together with the global nVipFormId and
 * nVipSkipEnable at the moment it is shown, so the tests compare plain strings. SetUp clears forms
 * and application state before registering forms, and TearDown resets both afterwards.
 */
#include "core/AppState.h"
#include "core/ComponentCheck.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "views/FormNames.h"
#include "views/Windows.h"
#include "views/frmFileMsg.h"
#include "views/frmqivKeyWordClient.h"

#include "support/Controls.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace velomin {
namespace {

using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using views::frmFileMsg;
using views::frmqivKeyWordClient;
using views::RegisterForms;

// Stands in for a tool window that later work builds; counts its unloads.
class ToolForm : public Form {
public:
    explicit ToolForm(const QString& name) : Form(name) {}
    // Shared by every ToolForm and keyed by form name; SetUp clears it, so the counts cover one
    // test only.
    static inline QMap<QString, int> unloads;

protected:
    // Only counts, so a window unloaded twice would show up as 2.
    void formUnload() override { ++unloads[formName()]; }
};

// registerToolWindows registers these names after RegisterForms has run;
// ToolButtonsOpenTheirWindows does not call it, so it sees the windows that RegisterForms
// provides.
const QStringList kToolWindows = {
    QStringLiteral("frmBatchSerLog"), QStringLiteral("frmDynIpView"),  QStringLiteral("frmViewApacheLog"),
    QStringLiteral("frmApacheLogView"), QStringLiteral("frmKeySet"),   QStringLiteral("frmViewIIs"),
    QStringLiteral("frmViewIIsLog"),  QStringLiteral("frmVipUserLogin"),
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting before RegisterForms means registration starts from an empty registry each
        // time.
        Forms::reset();
        ResetAppState();
        ToolForm::unloads.clear();
        RegisterForms();
        SetSiteBases({QStringLiteral("https://member.test"), QStringLiteral("https://list.test"),
                      QStringLiteral("https://product.test")});
        // Quitting only counts, so tests can assert how many times the window asked the program to
        // end.
        platform::services().quit = [this] { ++quits; };
        // Every component present unless a test says otherwise.
        desktop.components = QList<platform::Component>{{{}, QStringLiteral("all"), [] { return true; }}};
    }
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    // Forms::get loads the form on first use; show is skipped on null so that ASSERT_NE reports
    // the failure instead of a crash.
    frmqivKeyWordClient* loadMain() {
        auto* w = Forms::get<frmqivKeyWordClient>(QStringLiteral("frmqivKeyWordClient"));
        if (w) w->show();
        return w;
    }
    test::FakeBrowserPane* pane(frmqivKeyWordClient* w) {
        // The static_cast relies on the FakeBrowsers member supplying every pane named
        // "WebBrowser".
        return static_cast<test::FakeBrowserPane*>(&control<platform::BrowserPane>(w, "WebBrowser"));
    }

    // Each tool window, when shown, records its name and the flags it sees.
    void registerToolWindows(std::function<void(const QString&)> whenShown = {}) {
        for (const QString& name : kToolWindows) {
            Forms::registerForm(name, [name] { return new ToolForm(name); });
            Forms::setModalScript(name, [this, name, whenShown](Form&) {
                // The globals are read when the window is shown, so the line records the values
                // the clicked button set just before opening it.
                shown << QStringLiteral("%1 formId=%2 skipEnable=%3").arg(name).arg(nVipFormId).arg(nVipSkipEnable);
                if (whenShown) whenShown(name);
            });
        }
    }

    // Members are destroyed in reverse order of declaration, so restore outlives the fakes
    // declared after it.
    test::ScopedServices restore;
    test::FakeBrowsers browsers;
    test::MessageJournal boxes;
    test::FakeDesktop desktop;
    QStringList shown;
    int quits = 0;
};

// A cache-breaker is "0." followed by exactly seven digits, and it must be the whole rest of the
// address.
const QRegularExpression kRandom(QStringLiteral("^0\\.\\d{7}$"));

// With every component present, no install hint appears. The window sits at the origin, and its
// single load is a GET of the help page carrying version 380 and a random s.
TEST_F(MainWindowTest, StartsWithAllComponentsPresent) {
    bool hintShown = false;
    Forms::setModalScript(QStringLiteral("frmFileMsg"), [&](Form&) { hintShown = true; });
    frmqivKeyWordClient* w = loadMain();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(hintShown);
    EXPECT_EQ(nClientVersion, 380);
    EXPECT_EQ(strClientVersion, QStringLiteral("V3.80"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Nuvaro网站专业级防火墙客户端 V3.80"));
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_FALSE(w->windowIcon().isNull());
    ASSERT_EQ(pane(w)->loaded.size(), 1u);
    const QString help = pane(w)->loaded[0].url;
    const QString prefix = QStringLiteral("https://member.test/Kestoval/help.asp?version=380&s=");
    ASSERT_TRUE(help.startsWith(prefix)) << help.toStdString();
    EXPECT_TRUE(kRandom.match(help.mid(prefix.size())).hasMatch()) << help.toStdString();
    EXPECT_EQ(pane(w)->loaded[0].method, "GET");
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(MainWindowTest, MissingComponentShowsTheHintBeforeTheMainWindow) {
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("present"))).open(QIODevice::WriteOnly);
    desktop.components = QList<platform::Component>{{dir.path() + QLatin1Char('/'), QStringLiteral("present"), {}},
                                                    {dir.path(), QStringLiteral("missing"), {}}};
    bool mainVisibleDuringHint = true;
    bool hintStaysAfterDownload = false;
    // The hint runs modally before the main window is shown. cmdFilePage opens the product page
    // once and leaves the hint up, while cmdSetupMsg hides the hint and unloads it.
    Forms::setModalScript(QStringLiteral("frmFileMsg"), [&](Form& f) {
        auto& hint = static_cast<frmFileMsg&>(f);
        mainVisibleDuringHint = Forms::form(QStringLiteral("frmqivKeyWordClient"))->isVisible();
        EXPECT_EQ(hint.windowTitle(), QStringLiteral("安装提示"));
        EXPECT_EQ(hint.windowType(), Qt::Tool) << "kept out of the task bar";
        EXPECT_FALSE(hint.windowFlags() & Qt::WindowMinMaxButtonsHint);
        click(&hint, "cmdFilePage");
        hintStaysAfterDownload = Forms::isLoaded(QStringLiteral("frmFileMsg")) && hint.isVisible();
        click(&hint, "cmdSetupMsg");
        EXPECT_FALSE(hint.isVisible());
    });
    frmqivKeyWordClient* w = loadMain();
    EXPECT_FALSE(mainVisibleDuringHint);
    EXPECT_TRUE(hintStaysAfterDownload);
    EXPECT_FALSE(Forms::isLoaded(QStringLiteral("frmFileMsg")));
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("https://product.test/iis.asp?from-380-client-2008-03-07%2014:05:09"));
}

// qivCheckComponents returns 1 when the check ran, even with a component missing, and shows the
// hint only when passed true. If the check itself fails, it returns 0 and shows no hint.
TEST_F(MainWindowTest, ComponentCheckResult) {
    int hints = 0;
    Forms::setModalScript(QStringLiteral("frmFileMsg"), [&](Form&) { ++hints; });
    desktop.components = QList<platform::Component>{{{}, QStringLiteral("gone"), [] { return false; }}};
    EXPECT_EQ(qivCheckComponents(false), 1);
    EXPECT_EQ(hints, 0);
    EXPECT_EQ(qivCheckComponents(true), 1);
    EXPECT_EQ(hints, 1);
    desktop.componentsFail = true;
    EXPECT_EQ(qivCheckComponents(true), 0);
    EXPECT_EQ(hints, 1);
}

// Each button either loads one page ending in a fresh cache-breaker or opens one modal window.
// Every window sees formId 2, while skipEnable is 1 for the four log viewers and 0 for the batch
// log and dynamic IP windows.
TEST_F(MainWindowTest, Buttons) {
    registerToolWindows();
    frmqivKeyWordClient* w = loadMain();
    struct Case {
        const char* button;
        const char* page;   // the pane's new address up to "s=", or null
        const char* shows;  // what the modal window saw, or null
    } const cases[] = {
        {"cmdBatchSerLog", nullptr, "frmBatchSerLog formId=2 skipEnable=0"},
        {"cmdDynIpView", nullptr, "frmDynIpView formId=2 skipEnable=0"},
        {"cmdViewApache", nullptr, "frmViewApacheLog formId=2 skipEnable=1"},
        {"cmdViewApacheLog", nullptr, "frmApacheLogView formId=2 skipEnable=1"},
        {"cmdUserLogin", "https://member.test/userinfo/UserLogin.asp?s=", nullptr},
        {"cmdRegNewUser", "https://member.test/userinfo/NewUserReg.asp?s=", nullptr},
        {"cmdViewIIs", nullptr, "frmViewIIs formId=2 skipEnable=1"},
        {"cmdViewIIsLog", nullptr, "frmViewIIsLog formId=2 skipEnable=1"},
        {"cmdHelp", "https://member.test/Kestoval/help.asp?version=380&s=", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        shown.clear();
        const size_t before = pane(w)->loaded.size();
        click(w, c.button);
        if (c.page) {
            ASSERT_EQ(pane(w)->loaded.size(), before + 1);
            const QString url = pane(w)->loaded.back().url;
            ASSERT_TRUE(url.startsWith(QString::fromLatin1(c.page))) << url.toStdString();
            EXPECT_TRUE(kRandom.match(url.mid(qstrlen(c.page))).hasMatch()) << url.toStdString();
        } else {
            EXPECT_EQ(pane(w)->loaded.size(), before);
        }
        EXPECT_EQ(shown, c.shows ? QStringList{QString::fromLatin1(c.shows)} : QStringList());
        // Every window is unloaded again after its modal run; for page cases c.shows is null, so
        // the name checked is empty.
        EXPECT_FALSE(Forms::isLoaded(QString(c.shows).section(QLatin1Char(' '), 0, 0)));
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// These are the registered real forms: each must set a window title and be unloaded once its modal
// run ends.
TEST_F(MainWindowTest, ToolButtonsOpenTheirWindows) {
    frmqivKeyWordClient* w = loadMain();
    const std::pair<const char*, QString> cases[] = {
        {"cmdViewApacheLog", QStringLiteral("frmApacheLogView")},
        {"cmdViewApache", QStringLiteral("frmViewApacheLog")},
        {"cmdViewIIsLog", QStringLiteral("frmViewIIsLog")},
        {"cmdDynIpView", QStringLiteral("frmDynIpView")},
        {"cmdBatchSerLog", QStringLiteral("frmBatchSerLog")},
        {"cmdViewIIs", QStringLiteral("frmViewIIs")},
    };
    for (const auto& [button, name] : cases) {
        SCOPED_TRACE(button);
        QString title;
        Forms::setModalScript(name, [&title](Form& f) { title = f.windowTitle(); });
        click(w, button);
        EXPECT_FALSE(title.isEmpty());
        EXPECT_FALSE(Forms::isLoaded(name));
    }
}

// When logged in, the keyword window opens directly. Otherwise the member dialog opens, and the
// keyword window follows only if the dialog leaves nVipLoginExit at 0. Both windows see formId 1
// and skipEnable 0 even though 1 was set beforehand.
TEST_F(MainWindowTest, KeywordButtonRunsTheMemberLoginGate) {
    struct Case {
        const char* name;
        int loggedIn;
        int exitFromDialog;  // what the member dialog leaves in nVipLoginExit
        QStringList expected;
    } const cases[] = {
        {"logged in", 1, 0, {QStringLiteral("frmKeySet formId=1 skipEnable=0")}},
        {"dialog, then the window", 0, 0,
         {QStringLiteral("frmVipUserLogin formId=1 skipEnable=0"), QStringLiteral("frmKeySet formId=1 skipEnable=0")}},
        {"dialog left by 关闭", 0, 1, {QStringLiteral("frmVipUserLogin formId=1 skipEnable=0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting each round lets this case's callback replace the previous case's registration.
        Forms::reset();
        RegisterForms();
        registerToolWindows([&c](const QString& name) {
            if (name == QStringLiteral("frmVipUserLogin")) {
                // The stale 1 set below must already be cleared to 0 when the dialog opens, or a
                // leftover exit would skip the keyword window.
                EXPECT_EQ(nVipLoginExit, 0);
                nVipLoginExit = c.exitFromDialog;
            }
        });
        frmqivKeyWordClient* w = loadMain();
        nVipLoginOK = c.loggedIn;
        nVipLoginExit = 1;  // left over from an earlier gate
        nVipSkipEnable = 1;
        shown.clear();
        click(w, "cmdKeyManage");
        EXPECT_EQ(shown, c.expected);
    }
}

// The question box offers Yes and No with No preselected. No leaves the window loaded and does not
// quit, while Yes unloads it and calls quit once.
TEST_F(MainWindowTest, ExitAsksAndClosesOnYesOnly) {
    frmqivKeyWordClient* w = loadMain();
    boxes.answer(platform::MsgAnswer::No);
    click(w, "cmdExit");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const auto& box = boxes.boxes()[0];
    EXPECT_EQ(box.text, QStringLiteral("确认关闭客户端吗？"));
    EXPECT_EQ(box.icon, platform::MsgIcon::Question);
    EXPECT_EQ(box.buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(box.preselected, platform::MsgAnswer::No);
    EXPECT_TRUE(Forms::isLoaded(QStringLiteral("frmqivKeyWordClient")));
    EXPECT_EQ(quits, 0);

    boxes.answer(platform::MsgAnswer::Yes);
    click(w, "cmdExit");
    EXPECT_EQ(boxes.boxes().size(), 2u);
    EXPECT_FALSE(Forms::isLoaded(QStringLiteral("frmqivKeyWordClient")));
    EXPECT_EQ(quits, 1);
}

// Closing from the title bar asks nothing, unloads each loaded form exactly once, including the
// hidden ones that Forms::form loads without showing, and then quits once.
TEST_F(MainWindowTest, TitleBarCloseUnloadsEveryLoadedWindowOnceWithoutAsking) {
    registerToolWindows();
    frmqivKeyWordClient* w = loadMain();
    // Windows loaded but hidden, as other windows' uses leave them.
    for (const QString& name : {QStringLiteral("frmViewIIs"), QStringLiteral("frmBatchSerLog"),
                                QStringLiteral("frmViewIIsLog")})
        Forms::form(name);
    w->close();
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(Forms::loadedNames().isEmpty());
    EXPECT_EQ(ToolForm::unloads,
              (QMap<QString, int>{{QStringLiteral("frmViewIIs"), 1}, {QStringLiteral("frmBatchSerLog"), 1},
                                  {QStringLiteral("frmViewIIsLog"), 1}}));
    EXPECT_EQ(quits, 1);
}

// At 15 twips per pixel, 900 by 600 becomes 13500 by 9000. The pane starts at 1680 twips, its
// width is 120 twips less than the window's (13380), and its height is the window's less 2280
// (6720). At 140 pixels the height would be 2100 - 2280 = -180, so the old geometry stays and no
// box appears. At 1000 by 700 the pane becomes 14880 by 8220.
TEST_F(MainWindowTest, ResizeFitsThePaneAndKeepsItWhenTooSmall) {
    frmqivKeyWordClient* w = loadMain();
    w->resize(900, 600);  // 13500 x 9000 twips
    EXPECT_EQ(pane(w)->geometryTwips(), QRect(0, 1680, 13380, 6720));
    w->resize(900, 140);  // 2100 twips high: the pane's height would be negative
    EXPECT_EQ(pane(w)->geometryTwips(), QRect(0, 1680, 13380, 6720));
    EXPECT_TRUE(boxes.boxes().empty());
    w->resize(1000, 700);
    EXPECT_EQ(pane(w)->geometryTwips(), QRect(0, 1680, 14880, 8220));
}

}  // namespace
}  // namespace velomin
