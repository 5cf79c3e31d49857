#include "support/RawListener.h"

#include "support/Loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

void RawListener::run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0) continue;
        if (fds[1].revents) return;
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
        case Mode::Reset: {
            const linger abort{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(fd);
            break;
        }
        case Mode::Close:
            // Only the sending side: closing with the request unread would
            // send a reset instead of the end of the stream.
            shutdown(fd, SHUT_WR);
            open_.push_back(fd);
            break;
        }
    }
}

}  // namespace velomin::test
