// The real browser pane against a local echo server and the stand-in.
#include "platform/BrowserPane.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/PaneText.h"
#include "support/StandInProcess.h"
#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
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

// A page that cannot be loaded shows the address and why, with page scripts
// off; a navigation that the program cancels is no failure.
TEST(WebEnginePane, PagesThatCannotLoadSayWhy) {
    TinyHttpServer server;
    server.setHandler([](const TinyHttpServer::Request& r) {
        TinyHttpServer::Answer a;
        a.hangUp = r.target.startsWith("/hang-up");
        a.body = "<html><body>answered</body></html>";
        return a;
    });
    struct Case {
        const char* name;
        QString url;
        const char* reason;  // null: the pane shows no failure
        QString taken = {};  // the address as the engine takes it, when it differs
    } const cases[] = {
        {"closed port", QStringLiteral("http://127.0.0.1:%1/x?s=0.5").arg(TinyHttpServer::closedPort()),
         "原因：无法连接到服务器：服务器没有运行、端口不对，或者连接被拒绝。"},
        {"unknown name", QStringLiteral("http://no-such-host.invalid/x"),
         "原因：找不到服务器：域名无法解析，请检查域名是否填写正确。"},
        {"no answer", server.url(QStringLiteral("/hang-up")),
         "原因：连接中断：服务器没有返回完整的网页就断开了连接。"},
        // A command sent without a domain: the engine reads the path's first
        // segment as the host.
        {"empty domain", QStringLiteral("http:///qivReadApacheLog/x/del/?s=0.5"),
         "原因：找不到服务器：域名无法解析，请检查域名是否填写正确。", QStringLiteral("http://qivreadapachelog/x/del/?s=0.5")},
        {"cancelled", server.url(QStringLiteral("/cancelled")), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        BrowserPane* pane = createWebEnginePane(&window);
        pane->moveTwips(0, 0, 6000, 4500);
        pane->setScriptsEnabled(false);
        QStringList asked;
        pane->setBeforeNavigate([&](const QString& url, bool& cancel) {
            asked << url;
            cancel = url.contains(QStringLiteral("cancelled"));
        });
        window.show();
        auto& view = static_cast<QWebEngineView&>(*pane->widget());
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
        EXPECT_EQ(asked, QStringList{taken}) << "the failure page itself asks no one";
        EXPECT_FALSE(pane->scriptsEnabled());
    }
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
