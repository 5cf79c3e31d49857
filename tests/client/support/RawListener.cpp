#include "support/RawListener.h"

#include "support/Loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace velomin::test {

RawListener::RawListener(Mode mode, QByteArray greeting) : mode_(mode), greeting_(std::move(greeting)) {
    listenFd_ = ListenOnLoopback(port_);
    if (pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

RawListener::~RawListener() {
    if (stopPipe_[1] >= 0) (void)!write(stopPipe_[1], "x", 1);
    thread_.join();
    for (const int fd : open_) close(fd);
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

QString RawListener::url(const QString& path, const QString& scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port_).arg(path);
}

namespace {

void endAnswer(int fd, RawListener::Mode mode) {
    if (mode == RawListener::Mode::Reset) {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        // Only the sending side: closing with the request unread would send
        // a reset instead of the end of the stream.
        shutdown(fd, SHUT_WR);
    }
}

}  // namespace

void RawListener::run() {
    // Connections that wait for their request before the listener ends or
    // resets them, so that the client has sent it: what it then meets does
    // not depend on which side was quicker.
    std::vector<int> waiting;
    for (;;) {
        std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        for (const int fd : waiting) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) <= 0) continue;
        if (fds[1].revents) break;
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int fd = fds[i].fd;
            waiting.erase(std::find(waiting.begin(), waiting.end(), fd));
            endAnswer(fd, mode_);
            if (mode_ == Mode::Reset) close(fd);
            else open_.push_back(fd);
        }
        if (!fds[0].revents) continue;
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        ++accepted_;
        switch (mode_) {
        case Mode::Greet:
            (void)!::send(fd, greeting_.constData(), static_cast<size_t>(greeting_.size()), MSG_NOSIGNAL);
            [[fallthrough]];
        case Mode::Silent:
            open_.push_back(fd);  // closed when the listener goes
            break;
        case Mode::Close:
        case Mode::Reset:
            waiting.push_back(fd);
            break;
        }
    }
    for (const int fd : waiting) close(fd);
}

}  // namespace velomin::test
