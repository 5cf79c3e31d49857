// The real browser pane against a local echo server and the stand-in.
#include "platform/BrowserPane.h"

#include "support/Controls.h"
#include "support/StandInProcess.h"
#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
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
