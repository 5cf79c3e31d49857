// The real browser pane against a local echo server and the stand-in.
#include "platform/BrowserPane.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/PaneText.h"
#include "support/RawListener.h"
#include "support/StandInProcess.h"
#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <functional>

namespace velomin::platform {
namespace {

using test::TinyHttpServer;
using test::waitFor;

std::vector<QByteArray> targets(const TinyHttpServer& server) {
    std::vector<QByteArray> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
}

bool requested(const TinyHttpServer& server, const QByteArray& path) {
    for (const auto& t : targets(server))
        if (t.startsWith(path)) return true;
    return false;
}

// A real pane as the control of a window of its own.
struct PaneInWindow {
    QWidget window;
    BrowserPane* pane = nullptr;
    explicit PaneInWindow(bool scripts) {
        window.resize(400, 300);
        pane = createWebEnginePane(&window);
        pane->moveTwips(0, 0, 6000, 4500);
        pane->setScriptsEnabled(scripts);
        window.show();
    }
    QWebEngineView& view() { return static_cast<QWebEngineView&>(*pane->widget()); }
};

TEST(WebEnginePane, PostsBodyAndHeadersAndCancelsNavigations) {
    TinyHttpServer server;
    server.setHandler([](const TinyHttpServer::Request& r) {
        TinyHttpServer::Answer a;
        if (r.target.startsWith("/redirecting"))
            a.body = "<html><body><script>location.href='/blocked-by-page';</script></body></html>";
        else
            a.body = "<html><body>" + r.method + " " + r.body + "</body></html>";
        return a;
    });
    QWidget window;
    window.resize(400, 300);
    BrowserPane* pane = createWebEnginePane(&window);
    pane->moveTwips(0, 0, 6000, 4500);
    window.show();
    QStringList asked;
    pane->setBeforeNavigate([&](const QString& url, bool& cancel) {
        asked << url;
        cancel = url.contains(QStringLiteral("blocked"));
    });

    pane->navigatePost(server.url(QStringLiteral("/echo.asp?s=0.1")), "logintype=1&username=a%26b&password=p",
                       QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n"));
    ASSERT_TRUE(waitFor([&] { return requested(server, "/echo.asp"); }, 30000));
    const auto post = server.requests().front();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, "logintype=1&username=a%26b&password=p");
    EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(asked.value(0), server.url(QStringLiteral("/echo.asp?s=0.1")));

    // The program's own navigation, cancelled: nothing is requested.
    pane->navigate(server.url(QStringLiteral("/blocked-own")));
    ASSERT_TRUE(waitFor([&] { return asked.contains(server.url(QStringLiteral("/blocked-own"))); }, 30000));
    // A navigation the page starts, cancelled the same way.
    pane->navigate(server.url(QStringLiteral("/redirecting")));
    ASSERT_TRUE(waitFor([&] { return asked.contains(server.url(QStringLiteral("/blocked-by-page"))); }, 30000));
    waitFor([] { return false; }, 500);
    EXPECT_TRUE(requested(server, "/redirecting"));
    EXPECT_FALSE(requested(server, "/blocked"));
}

// Log pages carry visitors' text: a pane with scripts off runs none of it,
// while another pane of the same profile still does.
TEST(WebEnginePane, ScriptsOffRunsNoPageScript) {
    TinyHttpServer server;
    server.setHandler([](const TinyHttpServer::Request& r) {
        TinyHttpServer::Answer a;
        if (r.target.startsWith("/log"))
            a.body = "<html><body><script>location.href='/ran' + location.pathname;</script>log</body></html>";
        else
            a.body = "<html><body>" + r.target + "</body></html>";
        return a;
    });
    QWidget window;
    window.resize(400, 300);
    BrowserPane* quiet = createWebEnginePane(&window);
    BrowserPane* plain = createWebEnginePane(&window);
    quiet->setScriptsEnabled(false);
    EXPECT_FALSE(quiet->scriptsEnabled());
    EXPECT_TRUE(plain->scriptsEnabled());
    window.show();

    quiet->navigate(server.url(QStringLiteral("/log-quiet")));
    plain->navigate(server.url(QStringLiteral("/log-plain")));
    ASSERT_TRUE(waitFor([&] { return requested(server, "/ran/log-plain"); }, 30000));
    ASSERT_TRUE(requested(server, "/log-quiet"));
    waitFor([] { return false; }, 500);
    EXPECT_FALSE(requested(server, "/ran/log-quiet"));
}

// A page that cannot be loaded shows the address and why, in words for what
// a server can cause and with the engine's code beside them; a navigation
// that the program cancels is no failure.
TEST(WebEnginePane, PagesThatCannotLoadSayWhy) {
    TinyHttpServer server;
    server.setHandler([&server](const TinyHttpServer::Request& r) {
        TinyHttpServer::Answer a;
        a.hangUp = r.target.startsWith("/hang-up");
        if (r.target.startsWith("/loop")) {
            a.status = 302;
            a.headers = {{"Location", server.url(QStringLiteral("/loop")).toLatin1()}};
        }
        a.body = "<html><body>answered</body></html>";
        return a;
    });
    using test::RawListener;
    RawListener ssh(RawListener::Mode::Greet, "SSH-2.0-x\r\n");
    RawListener closing(RawListener::Mode::Close);
    RawListener resetting(RawListener::Mode::Reset);
    // An HTTP answer where the client expects a secure handshake.
    RawListener plain(RawListener::Mode::Greet, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    struct Case {
        const char* name;
        QString url;
        const char* reason;  // null: the pane shows no failure
        QString taken = {};  // the address as the engine takes it, when it differs
    } const cases[] = {
        {"closed port", QStringLiteral("http://127.0.0.1:%1/x?s=0.5").arg(TinyHttpServer::closedPort()),
         "原因：无法连接到服务器：服务器没有运行、端口不对，或者连接被拒绝。（错误代码 -102）"},
        {"unknown name", QStringLiteral("http://no-such-host.invalid/x"),
         "原因：找不到服务器：域名无法解析，请检查域名是否填写正确。（错误代码 -105）"},
        {"not HTTP", ssh.url(QStringLiteral("/x?s=0.5")),
         "原因：服务器的应答不是网页：该端口上的服务不是网站（HTTP），或者应答的格式有错误。（错误代码 -370）"},
        {"closed after the request", server.url(QStringLiteral("/hang-up")),
         "原因：服务器没有应答：服务器接受了连接，但没有返回任何内容就关闭了连接。（错误代码 -324）"},
        {"closed without a word", closing.url(QStringLiteral("/x")),
         "原因：服务器没有应答：服务器接受了连接，但没有返回任何内容就关闭了连接。（错误代码 -324）"},
        {"reset", resetting.url(QStringLiteral("/x")),
         "原因：连接被重置：服务器或途中的防火墙强行断开了连接。（错误代码 -101）"},
        {"redirect loop", server.url(QStringLiteral("/loop")),
         "原因：重定向次数过多：服务器一再把网页转到别的地址。（错误代码 -310）"},
        {"plain answer to a secure request", plain.url(QStringLiteral("/x"), QStringLiteral("https")),
         "原因：安全连接失败：无法与服务器建立加密（HTTPS）连接。（错误代码 -107）"},
        // A command sent without a domain: the engine reads the path's first
        // segment as the host.
        {"empty domain", QStringLiteral("http:///qivReadApacheLog/x/del/?s=0.5"),
         "原因：找不到服务器：域名无法解析，请检查域名是否填写正确。", QStringLiteral("http://qivreadapachelog/x/del/?s=0.5")},
        {"two ports", QStringLiteral("http://127.0.0.1:18127.0.0.1:18780/qivReadApacheLog/x/dir/?s=0.5"),
         "原因：网址无效：请检查域名是否填写正确。"},
        {"cancelled", server.url(QStringLiteral("/cancelled")), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneInWindow w(false);
        BrowserPane* pane = w.pane;
        QStringList asked;
        pane->setBeforeNavigate([&](const QString& url, bool& cancel) {
            asked << url;
            cancel = url.contains(QStringLiteral("cancelled"));
        });
        auto& view = w.view();
        pane->navigate(c.url);
        if (!c.reason) {
            ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }, 30000));
            waitFor([] { return false; }, 1000);
            EXPECT_FALSE(test::paneText(view).contains(QStringLiteral("无法打开网页")));
            continue;
        }
        ASSERT_TRUE(test::paneShows(view, QString::fromUtf8(c.reason))) << test::paneText(view).toStdString();
        const QString taken = c.taken.isEmpty() ? c.url : c.taken;
        EXPECT_TRUE(test::paneText(view).contains(QStringLiteral("网址：") + taken));
        // A redirect asks again for its target (here the same address); the
        // failure page itself asks no one.
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.filter(taken).size(), asked.size()) << asked.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(pane->scriptsEnabled());
    }
}

// The engine's codes that no listener here can bring about read as well.
TEST(WebEnginePane, EngineCodesMapToTheirReasons) {
    using F = BrowserPane::LoadFailure;
    const struct {
        int code;
        F why;
    } cases[] = {
        {-200, F::Certificate},      {-202, F::Certificate},     {-215, F::Certificate},
        {-501, F::Certificate},      {-113, F::SecureConnection}, {-7, F::TimedOut},
        {-118, F::TimedOut},         {-100, F::ConnectionLost},  {-355, F::ConnectionLost},
        {-320, F::NotHttp},          {-325, F::NotHttp},         {-300, F::InvalidAddress},
        {-15, F::EmptyAnswer},       {-312, F::Other},            {-2, F::Other},             {-380, F::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(webEngineFailure(c.code), c.why) << c.code;
}

QLabel* loadingNotice(BrowserPane& pane) {
    return pane.widget()->findChild<QLabel*>(QStringLiteral("loadingNotice"));
}

// A server that takes the connection and never answers: the pane says it is
// opening the page (busy cursor over it), then gives up after its time-out
// and says so. A page that comes in time leaves no notice and no time-out.
TEST(WebEnginePane, APageThatDoesNotComeIsGivenUp) {
    EXPECT_EQ(BrowserPane::kDefaultLoadTimeoutMs, 45000);
    test::RawListener silent(test::RawListener::Mode::Silent);
    TinyHttpServer server;
    server.setAnswer({200, "<html><body>previous page</body></html>"});
    PaneInWindow w(true);
    BrowserPane* pane = w.pane;
    pane->setLoadTimeoutMs(3000);
    auto& view = w.view();
    QLabel* notice = loadingNotice(*pane);
    ASSERT_NE(notice, nullptr);

    pane->navigate(server.url(QStringLiteral("/first")));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("previous page")));
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); }, 5000));

    const QString url = silent.url(QStringLiteral("/qivReadApacheLog/x/dir/?s=0.5"));
    QElapsedTimer clock;
    clock.start();
    pane->navigate(url);
    ASSERT_TRUE(waitFor([&] { return notice->isVisible(); }, 10000));
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("正在打开网页…"))) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(url)) << notice->text().toStdString();
    EXPECT_EQ(notice->cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(notice->geometry(), view.rect());
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("原因：连接超时：服务器在规定的时间内没有应答。"), 20000))
        << test::paneText(view).toStdString();
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_TRUE(test::paneText(view).contains(QStringLiteral("网址：") + url));
    EXPECT_FALSE(test::paneText(view).contains(QStringLiteral("错误代码")));
    EXPECT_TRUE(notice->isHidden());
    EXPECT_GE(silent.accepted(), 1);

    // In time: no notice stays and the time-out does not strike later.
    pane->navigate(server.url(QStringLiteral("/again")));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("previous page")));
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); }, 5000));
    waitFor([] { return false; }, 3500);
    EXPECT_TRUE(test::paneText(view).contains(QStringLiteral("previous page")));
}

// Right-clicks the pane's page at a point and returns the menu that opens.
QMenu* paneMenu(QWebEngineView& view, QPoint at = QPoint(200, 150)) {
    if (QWidget* open = QApplication::activePopupWidget()) open->close();
    QTest::mouseMove(view.focusProxy(), at);
    waitFor([] { return false; }, 200);
    QTest::mouseClick(view.focusProxy(), Qt::RightButton, Qt::NoModifier, at);
    waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10000);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

std::vector<QWebEnginePage::WebAction> menuItems(QWebEngineView& view, QMenu* menu) {
    std::vector<QWebEnginePage::WebAction> out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        // The page's own action, or one of the pane's that stands in for it.
        auto which = QWebEnginePage::NoWebAction;
        for (int i = 0; i < QWebEnginePage::WebActionCount; ++i)
            if (view.pageAction(QWebEnginePage::WebAction(i)) == a) which = QWebEnginePage::WebAction(i);
        for (int i = 0; which == QWebEnginePage::NoWebAction && i < QWebEnginePage::WebActionCount; ++i)
            if (view.pageAction(QWebEnginePage::WebAction(i))->text() == a->text())
                which = QWebEnginePage::WebAction(i);
        out.push_back(which);
    }
    return out;
}

void trigger(QMenu* menu, QAction* action) {
    action->trigger();
    menu->close();
}

// The pane's menu offers only what it carries out: back, forward and reload
// where they lead somewhere, copy where text is selected, select all; a
// failure page's reload tries its address again. Nothing is saved anywhere.
TEST(WebEnginePane, MenuOffersOnlyWhatWorks) {
    using P = QWebEnginePage;
    // Each of these fails the first time it is asked for.
    QSet<QByteArray> flaky{"/flaky", "/other"};
    TinyHttpServer server;
    server.setHandler([&flaky](const TinyHttpServer::Request& r) {
        TinyHttpServer::Answer a;
        a.body = "<html><body style=\"font-size:30px\">page " + r.target.mid(1) + "</body></html>";
        a.hangUp = flaky.remove(r.target);
        return a;
    });
    PaneInWindow w(false);
    BrowserPane* pane = w.pane;
    QStringList asked;
    pane->setBeforeNavigate([&](const QString& url, bool&) { asked << url; });
    auto& view = w.view();
    const QString downloads = view.page()->profile()->downloadPath();
    const bool hadDownloads = QDir(downloads).exists();

    pane->navigate(server.url(QStringLiteral("/first")));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("page first")));
    QMenu* menu = paneMenu(view);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuItems(view, menu), (std::vector<P::WebAction>{P::Reload, P::SelectAll}));
    trigger(menu, view.pageAction(P::Reload));
    ASSERT_TRUE(waitFor([&] { return asked.count(server.url(QStringLiteral("/first"))) == 2; }, 10000));

    pane->navigate(server.url(QStringLiteral("/second")));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("page second")));
    menu = paneMenu(view);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuItems(view, menu), (std::vector<P::WebAction>{P::Back, P::Reload, P::SelectAll}));
    trigger(menu, view.pageAction(P::Back));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("page first")));
    EXPECT_EQ(asked.back(), server.url(QStringLiteral("/first"))) << "going back asks the handler too";
    menu = paneMenu(view);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuItems(view, menu), (std::vector<P::WebAction>{P::Forward, P::Reload, P::SelectAll}));
    trigger(menu, view.pageAction(P::Forward));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("page second")));

    view.triggerPageAction(P::SelectAll);
    waitFor([&] { return view.hasSelection(); }, 5000);
    menu = paneMenu(view);
    ASSERT_NE(menu, nullptr);
    const auto selected = menuItems(view, menu);
    EXPECT_NE(std::find(selected.begin(), selected.end(), P::Copy), selected.end());
    for (P::WebAction a : selected)
        EXPECT_TRUE(a == P::Copy || a == P::SelectAll || a == P::Unselect || a == P::Back) << a;
    trigger(menu, view.pageAction(P::Copy));
    EXPECT_TRUE(waitFor([] { return QApplication::clipboard()->text().contains(QStringLiteral("page second")); },
                        5000));

    // A failure page: reload asks for its address again, through the
    // handler; an older one that going back brings up asks for its own.
    pane->navigate(server.url(QStringLiteral("/flaky")));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("网址：") + server.url(QStringLiteral("/flaky"))));
    pane->navigate(server.url(QStringLiteral("/other")));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("网址：") + server.url(QStringLiteral("/other"))));
    menu = paneMenu(view);
    ASSERT_NE(menu, nullptr);
    const auto onFailure = menuItems(view, menu);
    EXPECT_EQ(onFailure, (std::vector<P::WebAction>{P::Back, P::Reload, P::SelectAll}));
    trigger(menu, menu->actions().front());
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("网址：") + server.url(QStringLiteral("/flaky"))))
        << test::paneText(view).toStdString();
    menu = paneMenu(view);
    ASSERT_NE(menu, nullptr);
    trigger(menu, view.pageAction(P::Reload));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("page flaky")));
    EXPECT_EQ(asked.count(server.url(QStringLiteral("/flaky"))), 2);
    EXPECT_EQ(asked.count(server.url(QStringLiteral("/other"))), 1);

    for (P::WebAction never : {P::SavePage, P::ViewSource, P::DownloadLinkToDisk, P::DownloadImageToDisk,
                               P::InspectElement, P::OpenLinkInNewWindow, P::OpenLinkInNewTab}) {
        for (const auto& items : {selected, onFailure}) {
            EXPECT_EQ(std::find(items.begin(), items.end(), never), items.end()) << never;
        }
    }
    if (!hadDownloads) {
        EXPECT_FALSE(QDir(downloads).exists()) << downloads.toStdString();
    }
    if (QWidget* open = QApplication::activePopupWidget()) open->close();
}

// Links that ask for a new window go to the desktop's browser, and only web
// addresses do; the pane stays where it was.
TEST(WebEnginePane, NewWindowLinksOpenInTheDesktopsBrowser) {
    TinyHttpServer server;
    server.setAnswer({200, "<html><head><base target=\"_blank\"></head><body style=\"font-size:30px\">"
                           "<a href=\"http://elsewhere.test/a?id=1%20and%201=1&amp;c=%E4\">web</a><br>"
                           "<a href=\"javascript:location.href='/ran'\">script</a><br>"
                           "<a href=\"file:///etc/passwd\">file</a></body></html>"});
    test::FakeDesktop desktop;
    QWidget window;
    window.resize(400, 300);
    BrowserPane* pane = createWebEnginePane(&window);
    pane->moveTwips(0, 0, 6000, 4500);
    pane->setScriptsEnabled(false);
    window.show();
    auto& view = static_cast<QWebEngineView&>(*pane->widget());
    pane->navigate(server.url(QStringLiteral("/log")));
    ASSERT_TRUE(test::paneShows(view, QStringLiteral("script")));

    ASSERT_TRUE(test::mouseClickLink(view, QStringLiteral("web")));
    ASSERT_TRUE(waitFor([&] { return !desktop.opened.empty(); }, 10000));
    EXPECT_EQ(desktop.opened.front().toEncoded(), "http://elsewhere.test/a?id=1%20and%201=1&c=%E4");
    for (const char* link : {"script", "file"}) {
        desktop.opened.clear();
        ASSERT_TRUE(test::mouseClickLink(view, QString::fromLatin1(link)));
        waitFor([] { return false; }, 1000);
        EXPECT_TRUE(desktop.opened.empty()) << link << ": " << desktop.opened.front().toString().toStdString();
    }
    EXPECT_FALSE(requested(server, "/ran"));
    EXPECT_EQ(view.url().path(), QStringLiteral("/log"));
    EXPECT_TRUE(desktop.opened.empty());
}

// The member pages are opened this way: a POST with the login body and its
// header must reach the server byte for byte.
TEST(WebEnginePane, PostReachesTheStandInsEchoPage) {
    test::StandIn standin;
    QWidget window;
    window.resize(400, 300);
    BrowserPane* pane = createWebEnginePane(&window);
    pane->moveTwips(0, 0, 6000, 4500);
    window.show();
    const QByteArray body = "logintype=1&username=%C4%BE&password=p%26q";
    const QString url = QString::fromStdString(standin.base() + "/__standin/echo?s=0.5");
    pane->navigatePost(url, body, QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n"));
    auto posted = [&] {
        for (const auto& r : standin.journal())
            if (r.path == "/__standin/echo") return true;
        return false;
    };
    ASSERT_TRUE(waitFor(posted, 30000));
    for (const auto& r : standin.journal()) {
        if (r.path != "/__standin/echo") continue;
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.query, "s=0.5");
        EXPECT_EQ(r.body, body.toStdString());
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

}  // namespace
}  // namespace velomin::platform
