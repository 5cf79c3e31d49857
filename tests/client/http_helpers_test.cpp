/*
 * Tests the HTTP helpers qivGetMessage and qivPostMessage, and the libcurl request object beneath
 * them, against local TinyHttpServer instances and overridable platform services. Each test
 * overrides entries of platform::services() while a ScopedServices is in scope and captures
 * message boxes with a MessageJournal. It then calls a helper and checks the return code, the
 * decoded response, the box text and what the server received. WaitWatch wraps createHttp and
 * showMessage to see the cursor, painting and event delivery at the moment a request is sent, and
 * RecordingHttp replaces the request object to log its calls in order. The last tests drive the
 * curl object's size limit and error texts, and AnsiBytesToText, directly.
 */
#include "core/HttpHelpers.h"

#include "core/DynIpList.h"
#include "core/MonitorPages.h"

#include "platform/Http.h"
#include "support/Fakes.h"
#include "support/TinyHttpServer.h"

#include <kestoval/build_settings.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <optional>
#include <vector>

namespace velomin {
namespace {

using test::MessageJournal;
using test::TinyHttpServer;

// The kind of the single box a call may raise: none, one opening with the request-error heading,
// or one opening with the component-error heading.
enum class Box { None, RequestError, Component };

// An empty journal gives None. Otherwise exactly one box is expected, with an error icon and an OK
// button, and its kind is chosen by the prefix of its text.
Box boxKind(const MessageJournal& journal) {
    if (journal.boxes().empty()) return Box::None;
    EXPECT_EQ(journal.boxes().size(), 1u);
    const auto& b = journal.boxes().front();
    EXPECT_EQ(b.icon, platform::MsgIcon::Error);
    EXPECT_EQ(b.buttons, platform::MsgButtons::Ok);
    if (b.text.startsWith(QStringLiteral("访问服务器时发生错误，请重试！"))) return Box::RequestError;
    if (b.text.startsWith(QStringLiteral("访问服务器时发生错误："))) return Box::Component;
    // Any other text fails the test but still returns None, so the caller's own comparison reports
    // the mismatch as well.
    ADD_FAILURE() << "unexpected box: " << b.text.toStdString();
    return Box::None;
}

// A window that counts its paintings.
class PaintCounter : public QWidget {
public:
    // Raised once per paint event. WaitWatch compares it with the value it saw at construction.
    int paints = 0;

protected:
    // Draws nothing; only the count matters.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Counts the posted events that reach it.
class EventCounter : public QObject {
public:
    // Counts deliveries of the User event that WaitWatch posts here.
    int events = 0;

protected:
    // QEvent::User is handled by customEvent, so this runs only once some event loop dispatches
    // the posted event.
    void customEvent(QEvent*) override { ++events; }
};

// A request object, watched while it sends.
class WatchedHttp : public platform::HttpObject {
public:
    // Owns the real object and forwards every call to it unchanged, except that send first runs
    // the callback.
    WatchedHttp(std::unique_ptr<platform::HttpObject> real, std::function<void()> watch)
        : real_(std::move(real)), watch_(std::move(watch)) {}
    bool open(const QByteArray& method, const QString& url, platform::HttpError& error) override {
        return real_->open(method, url, error);
    }
    void setRequestHeader(const QByteArray& name, const QByteArray& value) override {
        real_->setRequestHeader(name, value);
    }
    void setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override {
        real_->setTimeouts(resolveMs, connectMs, sendMs, receiveMs);
    }
    void setMaxResponseBytes(qint64 bytes) override { real_->setMaxResponseBytes(bytes); }
    bool send(const QByteArray& body, platform::HttpError& error) override {
        // The real send blocks until the answer arrives, so calling the callback first captures
        // the state the helper set up for the wait.
        watch_();
        return real_->send(body, error);
    }
    int status() const override { return real_->status(); }
    int readyState() const override { return real_->readyState(); }
    QByteArray responseBody() const override { return real_->responseBody(); }

private:
    std::unique_ptr<platform::HttpObject> real_;
    std::function<void()> watch_;
};

// With no override cursor on the stack the result is nullopt, which the checks treat as the
// ordinary cursor.
std::optional<Qt::CursorShape> overrideCursor() {
    if (const QCursor* c = QGuiApplication::overrideCursor()) return c->shape();
    return std::nullopt;
}

// Watches the wait of helper calls (on top of the installed backends): what
// held when a request went out and the cursor under each box.
class WaitWatch : test::ScopedServices {
public:
    // Takes the window's paint count as a baseline, then replaces createHttp and showMessage with
    // wrappers. Each wrapper captures the previous function by value, so the installed backend
    // still does the work, and captures this, so the watch must outlive every call made under it.
    explicit WaitWatch(const PaintCounter& window) : window_(window), paintsBefore_(window.paints) {
        const auto create = platform::services().createHttp;
        // A null object from the backend passes through unwrapped, so a creation failure reaches
        // the helper with its error as the backend set it.
        platform::services().createHttp = [this, create](platform::HttpError& e) {
            std::unique_ptr<platform::HttpObject> real = create(e);
            if (!real) return real;
            // Snapshot taken just before the request goes out: the cursor, the paints since
            // construction, and how many posted events were delivered.
            return std::unique_ptr<platform::HttpObject>(new WatchedHttp(std::move(real), [this] {
                sent_ = true;
                cursor_ = overrideCursor();
                paints_ = window_.paints - paintsBefore_;
                events_ = pending_.events;
            }));
        };
        const auto show = platform::services().showMessage;
        // Records the cursor shape at the moment each box is shown, then shows it through the
        // previous service.
        platform::services().showMessage = [this, show](const platform::MessageRequest& r) {
            cursorAtBoxes_.push_back(overrideCursor());
            return show(r);
        };
        // Posted before the request: only an event loop would deliver it.
        QApplication::postEvent(&pending_, new QEvent(QEvent::User));
    }
    // Discards the User event if no loop delivered it, so nothing stays queued for pending_.
    ~WaitWatch() { QCoreApplication::removePostedEvents(&pending_); }

    // The windows were repainted before the request went out (a dialog that
    // just closed is gone), the busy cursor showed and no event ran; after
    // it, and under every box, the cursor is the ordinary one.
    void expectWaited(bool sends) const {
        // False only for a missing component: no request object exists, so send is never reached.
        EXPECT_EQ(sent_, sends);
        if (sends) {
            EXPECT_EQ(cursor_, Qt::WaitCursor);
            EXPECT_GE(paints_, 1) << "repainted before the request went out";
            // Paints of at least 1 with 0 events means the helper repainted directly, without
            // running an event loop that would have dispatched the posted event.
            EXPECT_EQ(events_, 0) << "no event ran during the wait";
        }
        // After return the override stack must be empty, so the busy cursor was removed on every
        // path, and no box appeared over it.
        EXPECT_EQ(overrideCursor(), std::nullopt);
        for (const auto& c : cursorAtBoxes_) EXPECT_EQ(c, std::nullopt) << "cursor under a box";
    }

private:
    const PaintCounter& window_;
    const int paintsBefore_;
    // Receives the User event posted by the constructor; its count shows whether an event loop
    // ran.
    EventCounter pending_;
    bool sent_ = false;
    std::optional<Qt::CursorShape> cursor_;
    int paints_ = 0;
    int events_ = 0;
    // One entry per box shown, in order.
    std::vector<std::optional<Qt::CursorShape>> cursorAtBoxes_;
};

// Results, boxes and the wait (WaitWatch) by outcome.
TEST(HttpHelpers, ResultsAndBoxesByOutcome) {
    // Answers uses the shared server; ClosedPort points at a port from TinyHttpServer::closedPort;
    // NoComponent makes createHttp fail.
    enum class Server { Answers, ClosedPort, NoComponent };
    // getResult is what qivGetMessage returns. The table pairs 1 with 200, 2 with 404, 3 with 500,
    // 4 with a failed request or undecodable body, and 5 with a missing component. postShowErrors
    // is passed as the last argument of qivPostMessage: with 0 no request-error box appears, while
    // the component box still does.
    struct Case {
        const char* name;
        Server server;
        int status;
        QByteArray body;
        int getResult;
        Box getBox;
        int postShowErrors;
        Box postBox;
        // Null means the response must come back empty, never left as "stale".
        const char* text;  // the response of a successful call
    } const cases[] = {
        {"200", Server::Answers, 200, "ok \xD6\xD0", 1, Box::None, 1, Box::None, "ok 中"},
        {"200 empty", Server::Answers, 200, "", 1, Box::None, 1, Box::None, ""},
        {"200, stray byte before markup", Server::Answers, 200, "\x81<b>\xD6\r\n", 1, Box::None, 1, Box::None,
         "\xEF\xBF\xBD<b>\xEF\xBF\xBD\r\n"},
        {"404", Server::Answers, 404, "missing", 2, Box::None, 1, Box::None, nullptr},
        {"500", Server::Answers, 500, "broken", 3, Box::None, 1, Box::None, nullptr},
        {"closed port, errors shown", Server::ClosedPort, 0, "", 4, Box::RequestError, 1, Box::RequestError, nullptr},
        {"closed port, errors hidden", Server::ClosedPort, 0, "", 4, Box::RequestError, 0, Box::None, nullptr},
        {"lone lead byte", Server::Answers, 200, "abc\xB0", 4, Box::RequestError, 1, Box::RequestError, nullptr},
        {"lone lead byte on 404", Server::Answers, 404, "\xB0", 4, Box::RequestError, 0, Box::None, nullptr},
        {"no HTTP component", Server::NoComponent, 0, "", 5, Box::Component, 0, Box::Component, nullptr},
    };
    // The window must be exposed, or it would never paint and WaitWatch's paint check could not
    // pass.
    PaintCounter window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // One server serves every case; setAnswer replaces its answer before each one.
    TinyHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scopes this case's createHttp override to the iteration, so later cases get the normal
        // backend again.
        test::ScopedServices restore;
        server.setAnswer({c.status, c.body});
        QString url = server.url(QStringLiteral("/page.asp?s=0.5"));
        if (c.server == Server::ClosedPort)
            url = QStringLiteral("http://127.0.0.1:%1/x").arg(TinyHttpServer::closedPort());
        if (c.server == Server::NoComponent)
            platform::services().createHttp = [](platform::HttpError& e) {
                e = {429, QStringLiteral("cannot create the object")};
                return std::unique_ptr<platform::HttpObject>();
            };

        // Only the missing-component case never reaches send.
        const bool sends = c.server != Server::NoComponent;
        {
            MessageJournal getBoxes;
            WaitWatch wait(window);
            // Starting from "stale" shows that the helper overwrites the response on every
            // outcome.
            QString response = QStringLiteral("stale");
            // The two numbers are the send and receive timeouts in milliseconds; RecordingHttp
            // shows them passed on as the last two values of setTimeouts.
            EXPECT_EQ(qivGetMessage(url, QString(), response, 1000, 2000), c.getResult);
            EXPECT_EQ(boxKind(getBoxes), c.getBox);
            EXPECT_EQ(response, c.text ? QString::fromUtf8(c.text) : QString());
            wait.expectWaited(sends);
        }
        {
            MessageJournal postBoxes;
            WaitWatch wait(window);
            QString response = QStringLiteral("stale");
            // POST folds every outcome into 1 for success and 0 otherwise, so 404 and 500 also
            // give 0. The lone-lead-byte case on 404 still returns 4 from GET: an undecodable body
            // counts as a request error even on an error status.
            EXPECT_EQ(qivPostMessage(url, QStringLiteral("a=1"), response, 1000, 2000, c.postShowErrors),
                      c.getResult == 1 ? 1 : 0);
            EXPECT_EQ(boxKind(postBoxes), c.postBox);
            EXPECT_EQ(response, c.text ? QString::fromUtf8(c.text) : QString());
            wait.expectWaited(sends);
        }
    }
}

// Compares whole box texts, including the contact sentence that ends each one.
TEST(HttpHelpers, BoxesSpellOutTheFailure) {
    // The contact sentence ends with the product site taken from the build settings macro.
    const QString contact = QStringLiteral("若有疑问，请联系我们的客服人员，我们将热诚为你解答。 网站 ") +
                            QStringLiteral(KESTOVAL_PRODUCT_SITE);
    EXPECT_EQ(ContactSentence(), contact);
    {
        MessageJournal boxes;
        QString response;
        // A closed port gives libcurl number 7 and the same description that the CurlHttp test
        // pairs with a closed port.
        qivGetMessage(QStringLiteral("http://127.0.0.1:%1/").arg(TinyHttpServer::closedPort()), {}, response, 1000,
                      1000);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text,
                  QStringLiteral("访问服务器时发生错误，请重试！\r\n\r\n"
                                 "（1）检查服务器端指定域名是否可以访问，可以在IE浏览器中测试访问！\r\n"
                                 "（2）检查服务器是否安装防火墙软件！\r\n"
                                 "（3）检查服务器防火墙软件是否起用！\r\n\r\n"
                                 "错误信息：\r\n\r\n"
                                 "Err.Number = 7\r\n"
                                 "Err.Description = 无法连接到服务器\r\n\r\n") +
                      contact);
    }
    {
        test::ScopedServices restore;
        // The backend's negative error number appears in the box digit for digit.
        platform::services().createHttp = [](platform::HttpError& e) {
            e = {-2147221005, QStringLiteral("no such class")};
            return std::unique_ptr<platform::HttpObject>();
        };
        MessageJournal boxes;
        QString response;
        // showErrors is 0 here, yet the component box still appears: hiding errors only covers
        // request errors.
        qivPostMessage(QStringLiteral("http://127.0.0.1/"), {}, response, 1000, 1000, 0);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text,
                  QStringLiteral("访问服务器时发生错误：\r\n\r\n"
                                 "当前运行客户端软件的电脑可能没有安装 libcurl4 软件，请检查是否安装！\r\n\r\n"
                                 "错误信息：\r\n\r\n"
                                 "Err.Number = -2147221005\r\n"
                                 "Err.Description = no such class\r\n\r\n") +
                      contact);
    }
}

// Every box that reports the missing HTTP component names it alike: the
// package that this build's libcurl comes in.
TEST(HttpHelpers, OneWordingForTheMissingComponent) {
    // A single wording, checked here against three different producers.
    const QString message = QStringLiteral(
        "访问连接错误，当前系统采用了 AJAX 技术，需要 libcurl4 支持。\r\n\r\n"
        "请检当前办公电脑是否安装 libcurl4 组件，请重试！");
    EXPECT_EQ(HttpComponentMissingMessage(), message);
    // The data-answer and dynamic-IP messages append a blank line and the contact sentence to the
    // shared wording.
    const QString withContact = message + QStringLiteral("\r\n\r\n") + ContactSentence();
    // IIs and Apache give the same text, and the host passed in does not appear in it.
    EXPECT_EQ(DataAnswerMessage(MonitorKind::IIs, DataAnswer::NoComponent, QStringLiteral("a.test")), withContact);
    EXPECT_EQ(DataAnswerMessage(MonitorKind::Apache, DataAnswer::NoComponent, QStringLiteral("a.test")), withContact);
    EXPECT_EQ(DynIpOutcomeMessage(DynIpOutcome::NoComponent), withContact);
}

TEST(HttpHelpers, RefusesAddressesOtherThanHttp) {
    // Covers a file path, two other schemes and text that is not an address. Each must give
    // kGetRequestError and exactly one box.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "not a url"}) {
        MessageJournal boxes;
        QString response;
        EXPECT_EQ(qivGetMessage(QString::fromLatin1(url), {}, response, 1000, 1000), kGetRequestError) << url;
        EXPECT_EQ(boxes.boxes().size(), 1u) << url;
    }
}

// Addresses are built by joining what the operator typed, unencoded; the
// request escapes what an address cannot carry rather than refusing it.
TEST(HttpHelpers, SendsAddressesThatNeedEscaping) {
    // path is the address as typed; target is the request target the server must receive.
    struct Case {
        const char* path;
        QByteArray target;
    } const cases[] = {
        {"/qivReadIIsLog/d/viewiisindex/7/ 100/2/?s=0.5", "/qivReadIIsLog/d/viewiisindex/7/%20100/2/?s=0.5"},
        {"/qivShowApacheLog/D/dir/?&showtype=1&dn=a.test&logreftime=30&reftime=1 00&shownum=100&s=0.5",
         "/qivShowApacheLog/D/dir/?&showtype=1&dn=a.test&logreftime=30&reftime=1%2000&shownum=100&s=0.5"},
        {"/qivReadIIsLog/d/viewiisdn/a|b/100/2/?s=0.5", "/qivReadIIsLog/d/viewiisdn/a%7Cb/100/2/?s=0.5"},
        // A line break stays inside the address: no header of its own.
        {"/x/?s=0.5\r\nX-Injected: 1", "/x/?s=0.5%0D%0AX-Injected:%201"},
    };
    TinyHttpServer server;
    server.setAnswer({200, "ok"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MessageJournal boxes;
        QString response;
        // Each address must succeed with no box: characters it cannot carry are escaped instead of
        // the address being refused.
        EXPECT_EQ(qivGetMessage(server.url(QString::fromLatin1(c.path)), {}, response, 1000, 1000), kGetOk);
        EXPECT_TRUE(boxes.boxes().empty());
        ASSERT_FALSE(server.requests().empty());
        // A space becomes %20, a bar %7C and CR LF %0D%0A, while ?, &, = and / stay as typed.
        EXPECT_EQ(server.requests().back().target, c.target);
        // Zero means the CR LF did not split into a header line of its own.
        EXPECT_EQ(server.requests().back().headerCount("X-Injected"), 0);
    }
}

TEST(HttpHelpers, SendTheSpecifiedHeaders) {
    TinyHttpServer server;
    MessageJournal boxes;
    QString response;

    // 37 ASCII characters are 37 bytes, which is the Content-Length expected below.
    const QString ascii37 = QStringLiteral("username=abcdefgh&password=1234567890");
    ASSERT_EQ(ascii37.size(), 37);
    ASSERT_EQ(qivPostMessage(server.url(QStringLiteral("/p")), ascii37, response, 1000, 1000, 1), 1);
    const QString chinese = QStringLiteral("username=用户&password=x");  // 用户 is 6 bytes in UTF-8
    ASSERT_EQ(qivPostMessage(server.url(QStringLiteral("/p")), chinese, response, 1000, 1000, 1), 1);
    ASSERT_EQ(qivGetMessage(server.url(QStringLiteral("/g?s=1")), {}, response, 1000, 1000), kGetOk);

    // Requests in arrival order: the two POSTs, then the GET.
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "POST");
    // Each POST carries exactly one Content-Length and one Content-Type, and no Expect header, so
    // the body is sent without a server round trip first.
    EXPECT_EQ(reqs[0].header("Content-Length"), "37");
    EXPECT_EQ(reqs[0].headerCount("Content-Length"), 1);
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[0].headerCount("Content-Type"), 1);
    EXPECT_EQ(reqs[0].headerCount("Expect"), 0);
    EXPECT_EQ(reqs[0].body, ascii37.toLatin1());
    // Bytes: "username=" is 9, the two Chinese characters 6, "&password=x" 11, giving 26.
    EXPECT_EQ(reqs[1].header("Content-Length"), "26");  // 20 characters, 26 bytes
    EXPECT_EQ(reqs[1].body, chinese.toUtf8());
    EXPECT_EQ(reqs[2].method, "GET");
    EXPECT_EQ(reqs[2].target, "/g?s=1");
    // A GET also sends a content-type request header, with the charset.
    EXPECT_EQ(reqs[2].header("Content-type"), "text/html;charset=gb2312");
    EXPECT_TRUE(boxes.boxes().empty());
}

// Records what a helper asks of its request object, in order.
class RecordingHttp : public platform::HttpObject {
public:
    // alive counts the instances in existence: the constructor raises it and the destructor lowers
    // it, so 0 after a call shows the helper destroyed its object.
    RecordingHttp(QStringList& log, int& alive) : log_(log), alive_(alive) { ++alive_; }
    ~RecordingHttp() override { --alive_; }
    // Always opens and logs the method and the full URL.
    bool open(const QByteArray& method, const QString& url, platform::HttpError&) override {
        log_ << QStringLiteral("open %1 %2").arg(QString::fromLatin1(method), url);
        return true;
    }
    void setRequestHeader(const QByteArray& name, const QByteArray& value) override {
        log_ << QStringLiteral("header %1: %2").arg(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    void setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override {
        log_ << QStringLiteral("timeouts %1 %2 %3 %4").arg(resolveMs).arg(connectMs).arg(sendMs).arg(receiveMs);
    }
    void setMaxResponseBytes(qint64 bytes) override { log_ << QStringLiteral("limit %1").arg(bytes); }
    // Logs the body as UTF-8, so a Chinese body reads back as typed. Send always succeeds.
    bool send(const QByteArray& body, platform::HttpError&) override {
        log_ << QStringLiteral("send ") + QString::fromUtf8(body);
        return true;
    }
    // A fixed 200, ready state 4 and body "ok" make every call a success.
    int status() const override { return 200; }
    int readyState() const override { return 4; }
    QByteArray responseBody() const override { return "ok"; }

private:
    QStringList& log_;
    int& alive_;
};

TEST(HttpHelpers, AskTheRequestObjectInTheSpecifiedOrder) {
    // calls is the exact sequence expected: open, headers, timeouts, response limit, send.
    struct Case {
        const char* name;
        bool post;
        QString body;
        int sendMs;
        int receiveMs;
        QStringList calls;
    } const cases[] = {
        {"live monitor data page", false, QString(), 5000, 45000,
         {"open GET http://h.test/a?s=1", "header Content-type: text/html;charset=gb2312", "timeouts 5000 5000 5000 45000",
          "limit 33554432", "send "}},
        {"blocked address list", false, QString(), 10000, 10000,
         {"open GET http://h.test/a?s=1", "header Content-type: text/html;charset=gb2312",
          "timeouts 5000 5000 10000 10000", "limit 33554432", "send "}},
        {"member login check", true, QStringLiteral("username=管理&password=x"), 3000, 3000,
         {"open POST http://h.test/a?s=1", "header Content-Length: 26",
          "header CONTENT-TYPE: application/x-www-form-urlencoded", "timeouts 5000 5000 3000 3000",
          "limit 33554432", "send username=管理&password=x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedServices restore;
        QStringList calls;
        int alive = 0;
        int created = 0;
        // Captures calls, alive and created by reference. The RecordingHttp keeps references to
        // calls and alive, which live until the end of the iteration.
        platform::services().createHttp = [&](platform::HttpError&) {
            ++created;
            return std::unique_ptr<platform::HttpObject>(new RecordingHttp(calls, alive));
        };
        MessageJournal boxes;
        QString response;
        const QString url = QStringLiteral("http://h.test/a?s=1");
        // GET and POST take the same send and receive arguments. The timeouts line shows them
        // after two fixed 5000 values, for example "5000 5000 3000 3000" for the login check. The
        // limit line is 33554432, which is 32 × 1024 × 1024.
        const int result = c.post ? qivPostMessage(url, c.body, response, c.sendMs, c.receiveMs, 1)
                                  : qivGetMessage(url, c.body, response, c.sendMs, c.receiveMs);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(response, QStringLiteral("ok"));
        // Order matters: headers come after open and before send, and the POST case logs
        // Content-Length before CONTENT-TYPE.
        EXPECT_EQ(calls, c.calls);
        // A fresh object for the call, released before it returns.
        EXPECT_EQ(created, 1);
        // The one object created has been released by the time the helper returns.
        EXPECT_EQ(alive, 0);
        EXPECT_TRUE(boxes.boxes().empty());
    }
}

// The receive limit bounds the whole receive phase: a server that answers a
// byte at a time holds the caller no longer than one that says nothing.
TEST(HttpHelpers, ReceiveLimitEndsTheWholeReceivePhase) {
    TinyHttpServer::Answer silent;
    // The server never answers this request.
    silent.never = true;
    TinyHttpServer::Answer trickling;
    // Thirty bytes, delivered a little at a time at the dripMs pace.
    trickling.body = QByteArray(30, 'x');
    trickling.dripMs = 100;  // the whole answer would take about 10 s
    struct Case {
        const char* name;
        TinyHttpServer::Answer answer;
        bool post;
    } const cases[] = {
        {"silent GET", silent, false},
        {"trickling GET", trickling, false},
        {"trickling POST", trickling, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TinyHttpServer server;
        server.setAnswer(c.answer);
        MessageJournal boxes;
        QString response;
        QElapsedTimer clock;
        clock.start();
        const QString url = server.url(QStringLiteral("/slow"));
        if (c.post)
            EXPECT_EQ(qivPostMessage(url, QStringLiteral("a=1"), response, 1000, 800, 1), 0);
        else
            EXPECT_EQ(qivGetMessage(url, {}, response, 1000, 800), kGetRequestError);
        const qint64 took = clock.elapsed();
        // At least the 800 ms limit, and less than 400 ms beyond it: arriving bytes do not restart
        // the timer.
        EXPECT_GE(took, 800);
        EXPECT_LT(took, 800 + 400);
        EXPECT_TRUE(response.isEmpty());
        ASSERT_EQ(boxes.boxes().size(), 1u);
        // Number 28 is the one the CurlHttp test pairs with a silent server.
        EXPECT_TRUE(boxes.boxes()[0].text.contains(QStringLiteral("Err.Number = 28")))
            << boxes.boxes()[0].text.toStdString();
    }
}

// A POST redirected by 301, 302 or 303 goes on as a GET that carries neither
// the body nor the headers that described it (else the server waits for a
// body that never comes). The body itself follows 307 and 308 only within
// its origin: otherwise the redirect is the answer, a status the helper does
// not accept.
TEST(HttpHelpers, FollowRedirectsWithoutCarryingTheBodyAway) {
    // Here sends the redirect to /target on the same server, OtherServer to an absolute /target on
    // a second server, and Itself back to /start, which never ends.
    enum class To { Here, OtherServer, Itself };
    struct Case {
        const char* name;
        bool post;
        int status;
        To to;
        // expected: the request that reached /target, or none
        const char* followedAs;
        bool bodyFollows;
        QByteArray contentType;  // of the followed request; null when absent
        int result;
        Box box;
    } const cases[] = {
        {"POST, 301", true, 301, To::Here, "GET", false, {}, 1, Box::None},
        {"POST, 302", true, 302, To::Here, "GET", false, {}, 1, Box::None},
        {"POST, 303", true, 303, To::Here, "GET", false, {}, 1, Box::None},
        {"POST, 303 to another host", true, 303, To::OtherServer, "GET", false, {}, 1, Box::None},
        {"POST, 307", true, 307, To::Here, "POST", true, "application/x-www-form-urlencoded", 1, Box::None},
        {"POST, 308", true, 308, To::Here, "POST", true, "application/x-www-form-urlencoded", 1, Box::None},
        {"POST, 307 to another host", true, 307, To::OtherServer, nullptr, false, {}, 0, Box::None},
        {"POST, 308 to another host", true, 308, To::OtherServer, nullptr, false, {}, 0, Box::None},
        {"GET, 302", false, 302, To::Here, "GET", false, "text/html;charset=gb2312", 1, Box::None},
        {"GET, 307 to another host", false, 307, To::OtherServer, "GET", false, "text/html;charset=gb2312", 1,
         Box::None},
        {"POST, endless redirects", true, 302, To::Itself, nullptr, false, {}, 0, Box::RequestError},
        {"GET, endless redirects", false, 307, To::Itself, nullptr, false, {}, kGetRequestError, Box::RequestError},
    };
    // A form body with a known length. When the body follows, Content-Length must equal its size.
    const QByteArray posted = "logintype=1&username=member&password=member123";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TinyHttpServer home;
        TinyHttpServer other;
        QByteArray location = "/target";
        if (c.to == To::OtherServer) location = other.url(QStringLiteral("/target")).toLatin1();
        if (c.to == To::Itself) location = "/start";
        // /target echoes the method it received; any other path gets a default answer.
        const auto target = [](const TinyHttpServer::Request& r) {
            TinyHttpServer::Answer a;
            if (r.target == "/target") a.body = "arrived " + r.method;
            return a;
        };
        // /start answers with the case's status and Location; other paths go to the target
        // handler.
        home.setHandler([&](const TinyHttpServer::Request& r) {
            if (r.target != "/start") return target(r);
            TinyHttpServer::Answer a;
            a.status = c.status;
            a.headers = {{"Location", location}};
            a.body = "moved";
            return a;
        });
        other.setHandler(target);

        MessageJournal boxes;
        QString response;
        QElapsedTimer clock;
        clock.start();
        const QString url = home.url(QStringLiteral("/start"));
        // Three-second limits, so the 1500 ms check below catches any wait for a body.
        const int result = c.post ? qivPostMessage(url, QString::fromLatin1(posted), response, 3000, 3000, 1)
                                  : qivGetMessage(url, {}, response, 3000, 3000);
        // Well within the receive limit: nobody waits for a body.
        EXPECT_LT(clock.elapsed(), 1500);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(boxKind(boxes), c.box);
        if (c.box == Box::RequestError) {
            // Number 47 is the one the CurlHttp test pairs with a redirect loop.
            EXPECT_TRUE(boxes.boxes()[0].text.contains(QStringLiteral("Err.Number = 47")));
        }

        // Gathers the requests that reached /target on either server, so a follow in the wrong
        // place is counted too.
        std::vector<TinyHttpServer::Request> reached;
        for (const auto* server : {&home, &other})
            for (const auto& r : server->requests())
                if (r.target == "/target") reached.push_back(r);
        // With no follow, nothing reached /target, the second server saw no request at all, and
        // the response is empty. For cross-origin 307 and 308 the POST returns 0 because the
        // redirect status itself is the answer.
        if (!c.followedAs) {
            EXPECT_TRUE(reached.empty());
            EXPECT_TRUE(other.requests().empty());
            EXPECT_TRUE(response.isEmpty());
            continue;
        }
        ASSERT_EQ(reached.size(), 1u);
        const auto& r = reached.front();
        EXPECT_EQ(r.method, c.followedAs);
        EXPECT_EQ(response, QStringLiteral("arrived ") + QLatin1String(c.followedAs));
        // A GET follow carries no body and no Content-Length. 307 and 308 within the origin resend
        // the posted bytes unchanged.
        EXPECT_EQ(r.body, c.bodyFollows ? posted : QByteArray());
        EXPECT_EQ(r.header("Content-Length"), c.bodyFollows ? QByteArray::number(posted.size()) : QByteArray());
        // After a POST turns into a GET, the form Content-Type is gone. A GET keeps its own
        // charset header.
        EXPECT_EQ(r.header("Content-Type"), c.contentType);
        EXPECT_LE(r.headerCount("Content-Type"), 1);
    }
}

// Answers beyond the named limit end as request errors while they arrive:
// the client stops reading instead of keeping them.
TEST(HttpHelpers, AnswersOverTheSizeLimitAreRequestErrors) {
    // 200 × 1024 × 1024 = 209715200 bytes, far above kMaxAnswerBytes.
    constexpr qint64 kHuge = 200 * 1024 * 1024;
    // With the length announced, the declared size alone can trip the limit; without it, the limit
    // trips while the body bytes are counted.
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "length announced" : "length not announced");
        TinyHttpServer server;
        TinyHttpServer::Answer huge;
        huge.fillBytes = kHuge;
        huge.announceLength = announced;
        server.setAnswer(huge);

        MessageJournal getBoxes;
        QString response = QStringLiteral("stale");
        EXPECT_EQ(qivGetMessage(server.url(QStringLiteral("/huge")), {}, response, 5000, 20000), kGetRequestError);
        EXPECT_TRUE(response.isEmpty());
        ASSERT_EQ(boxKind(getBoxes), Box::RequestError);
        // The box names error 63 and the limit in bytes, taken from kMaxAnswerBytes.
        EXPECT_TRUE(getBoxes.boxes()[0].text.contains(
            QStringLiteral("Err.Number = 63\r\nErr.Description = 服务器返回的数据过大（超过 %1 字节）").arg(kMaxAnswerBytes)))
            << getBoxes.boxes()[0].text.toStdString();

        MessageJournal postBoxes;
        // Errors are hidden here, so the POST fails quietly with 0 and no box.
        EXPECT_EQ(qivPostMessage(server.url(QStringLiteral("/huge")), QStringLiteral("a=1"), response, 5000, 20000, 0),
                  0);
        EXPECT_EQ(boxKind(postBoxes), Box::None);
        // Two answers were asked for; far less than one went over the wire.
        EXPECT_LT(server.bytesWritten(), kHuge / 2);
    }
}

// The limit at the byte, with and without an announced length.
TEST(CurlHttp, AnswerSizeLimitAtTheByte) {
    // Limit 1000: exactly 1000 bytes pass and 1001 fail, announced or not, and an empty
    // unannounced answer passes.
    struct Case {
        qint64 size;
        bool announced;
        bool ok;
    } const cases[] = {
        {1000, true, true}, {1001, true, false}, {1000, false, true}, {1001, false, false}, {0, false, true},
    };
    TinyHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.announced ? " announced" : " not announced"));
        TinyHttpServer::Answer a;
        a.fillBytes = c.size;
        a.announceLength = c.announced;
        server.setAnswer(a);
        platform::HttpError error;
        // The curl object used directly, without the helpers.
        auto http = platform::createCurlHttpObject(error);
        ASSERT_TRUE(http);
        ASSERT_TRUE(http->open("GET", server.url(QStringLiteral("/")), error));
        // Resolve, connect, send and receive limits in that order.
        http->setTimeouts(1000, 1000, 1000, 2000);
        http->setMaxResponseBytes(1000);
        EXPECT_EQ(http->send({}, error), c.ok);
        // On failure the body is empty: none of the bytes that arrived before the limit are kept.
        EXPECT_EQ(http->responseBody().size(), c.ok ? c.size : 0);
        if (!c.ok) {
            EXPECT_EQ(error.number, 63);
        }
    }
}

// The failures an operator meets carry libcurl's number and our own words;
// the rest keep libcurl's text.
TEST(CurlHttp, FailuresAnOperatorMeetsAreSaidInChinese) {
    TinyHttpServer server;
    // Each path selects one server misbehaviour; any other path gets a default answer.
    server.setHandler([](const TinyHttpServer::Request& r) {
        TinyHttpServer::Answer a;
        a.never = r.target == "/silent";
        a.hangUp = r.target == "/hang-up";
        a.reset = r.target == "/reset";
        a.fillBytes = r.target == "/large" ? 1001 : 0;
        if (r.target == "/loop") {
            a.status = 302;
            a.headers = {{"Location", "/loop"}};
        }
        // The stated length of 100 stands, with announceLength turned off, while only 3 bytes
        // arrive before the connection ends.
        if (r.target == "/short") {
            a.body = "cut";
            a.headers = {{"Content-Length", "100"}};
            a.announceLength = false;
        }
        return a;
    });
    TinyHttpServer plain;
    // This server answers plain HTTP at once, so a TLS handshake with it fails.
    plain.setGreeting("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(TinyHttpServer::closedPort());
    struct Case {
        const char* name;
        QString url;
        qint64 number;
        const char* description;
    } const cases[] = {
        {"unknown name", QStringLiteral("http://no-such-host.invalid/"), 6, "无法解析服务器域名"},
        {"closed port", "http://" + closed + "/", 7, "无法连接到服务器"},
        {"silent server", server.url(QStringLiteral("/silent")), 28, "等待服务器应答超时（300 毫秒）"},
        {"connection reset", server.url(QStringLiteral("/reset")), 56, "接收应答时连接被服务器断开"},
        {"empty answer", server.url(QStringLiteral("/hang-up")), 52, "服务器没有返回任何数据"},
        {"answer cut short", server.url(QStringLiteral("/short")), 18, "服务器的应答不完整，连接已断开"},
        {"redirect loop", server.url(QStringLiteral("/loop")), 47, "服务器重定向次数过多"},
        {"answer too large", server.url(QStringLiteral("/large")), 63, "服务器返回的数据过大（超过 1000 字节）"},
        {"TLS to a plain server", QStringLiteral("https://127.0.0.1:%1/").arg(plain.port()), 35, "与服务器建立 HTTPS 安全连接失败"},
        {"not a web address", QStringLiteral("ftp://127.0.0.1/"), 3, "服务器地址不是有效的 http 或 https 地址"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HttpError error;
        auto http = platform::createCurlHttpObject(error);
        ASSERT_TRUE(http);
        // open can fail by itself, as with the ftp address, and then fills in error. send is
        // skipped, but the error is checked either way.
        if (http->open("GET", c.url, error)) {
            // A 300 ms receive limit; the silent-server description carries this same figure.
            http->setTimeouts(3000, 3000, 3000, 300);
            http->setMaxResponseBytes(1000);
            EXPECT_FALSE(http->send({}, error));
        }
        EXPECT_EQ(error.number, c.number) << error.description.toStdString();
        EXPECT_EQ(error.description, QString::fromUtf8(c.description));
    }
    // A number without its own wording keeps libcurl's text.
    EXPECT_EQ(platform::curlFailureText(8), QStringLiteral("Weird server reply"));
}

TEST(AnsiBytesToText, DecodesByteByByteAndPairByPair) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // nullopt means the conversion must fail and leave the text empty.
        std::optional<QString> text;
    } const cases[] = {
        {"empty", "", QString()},
        {"ascii", "abc\r\n<>", QStringLiteral("abc\r\n<>")},
        {"one pair", "\xB0\xA1", QStringLiteral("啊")},
        {"pairs between ascii", "a\xD6\xD0\xCE\xC4z", QStringLiteral("a中文z")},
        {"0x80 takes the next letter", "\x80" "A", QString(QChar(QChar::ReplacementCharacter))},
        // A byte that cannot end a pair is no part of one: markup and line
        // ends after a stray byte survive.
        {"stray byte before markup", "\x81<b>", QString(QChar(QChar::ReplacementCharacter)) + QStringLiteral("<b>")},
        {"stray byte before a line end", "a\xB0\r\nb",
         QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("\r\nb")},
        {"stray byte before the final line end", "a\xD6\n", QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("\n")},
        {"stray byte before DEL", "\xB0\x7F", QString(QChar(QChar::ReplacementCharacter)) + QChar(0x7F)},
        {"lowest trail byte", "\x81\x40", QStringLiteral("丂")},
        {"undefined pair", "\xFF\xFF" "b", QString(QChar(QChar::ReplacementCharacter)) + QStringLiteral("b")},
        {"lead byte before an ASCII byte", "\xB0" "Ab", QStringLiteral("癆b")},
        {"lone lead byte at the end", "ab\xB0", std::nullopt},
        {"only a lead byte", "\xD6", std::nullopt},
    };
    // Each call starts from "stale", so both success and failure must overwrite the text.
    for (const auto& c : cases) {
        QString text = QStringLiteral("stale");
        // A lead byte joins the next byte when that byte can end a pair; "\xB0" "Ab" gives one
        // character, then b. A byte that cannot end a pair, such as <, CR or DEL, is kept and the
        // lead byte becomes a replacement character. Only a lead byte with nothing after it makes
        // the call fail.
        const bool ok = AnsiBytesToText(c.bytes, text);
        EXPECT_EQ(ok, c.text.has_value()) << c.name;
        EXPECT_EQ(text, c.text.value_or(QString())) << c.name;
    }
}

}  // namespace
}  // namespace velomin
