// A listener on 127.0.0.1 that speaks no HTTP: it treats every connection it
// accepts one fixed way and never reads a request, for tests of what a client
// makes of servers that never answer, answer out of turn or hang up.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

namespace velomin::test {

class RawListener {
public:
    enum class Mode {
        Silent,  // keep the connection open and say nothing
        Greet,   // write the greeting at once, then keep the connection open
        Close,   // end the answer once the request is in: an empty answer
        Reset,   // reset it once the request is in (SO_LINGER 0)
    };

    explicit RawListener(Mode mode, QByteArray greeting = {});
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int port() const { return port_; }
    QString url(const QString& path, const QString& scheme = QStringLiteral("http")) const;
    int accepted() const { return accepted_; }

private:
    void run();

    Mode mode_;
    QByteArray greeting_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::vector<int> open_;
    std::thread thread_;
};

}  // namespace velomin::test
