// A small HTTP/1.1 server on 127.0.0.1 for client tests. It runs on its own
// thread because the client's requests block the test's (UI) thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velomin::test {

class TinyHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The first header of that name (case ignored), or a null array.
        QByteArray header(const QByteArray& name) const;
        int headerCount(const QByteArray& name) const;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=gb2312";
        QList<QPair<QByteArray, QByteArray>> headers = {};  // further header lines (Location, ...)
        int delayMs = 0;      // before the answer is written
        bool never = false;   // read the request, then answer nothing until stopped
        bool hangUp = false;  // read the request, then close the connection without a word
        bool reset = false;   // read the request, then reset the connection
        int dripMs = 0;       // write the whole answer a byte at a time, pausing this long before each
        qint64 fillBytes = 0; // that many more body bytes after body, made as they are written
        bool announceLength = true;  // else the end of the connection ends the body
    };
    using Handler = std::function<Answer(const Request&)>;

    TinyHttpServer();
    ~TinyHttpServer();
    TinyHttpServer(const TinyHttpServer&) = delete;
    TinyHttpServer& operator=(const TinyHttpServer&) = delete;

    void setHandler(Handler handler);
    void setAnswer(const Answer& answer);
    // Bytes written on every connection as soon as it is accepted, after
    // which it closes: a server that speaks out of turn.
    void setGreeting(const QByteArray& bytes);
    int port() const { return port_; }
    QString url(const QString& path) const;
    std::vector<Request> requests() const;
    // Answer bytes that the peers took, over all connections.
    qint64 bytesWritten() const { return bytesWritten_; }

    // A port on 127.0.0.1 that nobody listens on.
    static int closedPort();

private:
    void run();
    void serve(int fd);
    bool writeAll(int fd, const char* data, qsizetype size);

    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> bytesWritten_{0};
    mutable std::mutex mutex_;
    Handler handler_;
    QByteArray greeting_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    std::thread thread_;
};

}  // namespace velomin::test
