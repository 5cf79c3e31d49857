/*
 * Serves scripted HTTP answers on a loopback port. The constructor opens the listener and a stop
 * pipe and starts run on a thread; run gives each accepted connection its own worker. The worker
 * reads one request, logs it, asks the handler for an Answer, and then writes it, stalls, hangs up
 * or resets as that Answer says. The destructor's write to the pipe wakes every poll that watches
 * it, so all threads end and are joined before the descriptors close. The mutex guards the
 * handler, the greeting and the request log, which workers copy out before use.
 */
#include "support/TinyHttpServer.h"

#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace velomin::test {

QByteArray TinyHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

int TinyHttpServer::Request::headerCount(const QByteArray& name) const {
    int n = 0;
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) ++n;
    return n;
}

TinyHttpServer::TinyHttpServer() {
    listenFd_ = ListenOnLoopback(port_);
    if (pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

TinyHttpServer::~TinyHttpServer() {
    stopping_ = true;
    // The byte is never read, so the pipe stays readable and every poll that watches it returns at
    // once, now and later.
    if (stopPipe_[1] >= 0) (void)!write(stopPipe_[1], "x", 1);
    // The join comes before the closes, and run joins its workers first, so no thread still uses
    // these descriptors when they close.
    thread_.join();
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

void TinyHttpServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void TinyHttpServer::setAnswer(const Answer& answer) {
    // The Answer is copied into the lambda, so every request gets the same answer for as long as
    // this handler is set.
    setHandler([answer](const Request&) { return answer; });
}

void TinyHttpServer::setGreeting(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_ = bytes;
}

QString TinyHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

std::vector<TinyHttpServer::Request> TinyHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int TinyHttpServer::closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);  // bound but never listening: connections are refused
    return ntohs(addr.sin_port);
}

void TinyHttpServer::run() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0) continue;
        // Stop takes precedence: when a connection and the stop byte are both pending, the loop
        // ends without accepting.
        if (fds[1].revents) break;
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        // A connection each: browsers open spare connections that send nothing.
        workers_.emplace_back([this, fd] {
            serve(fd);
            close(fd);
        });
    }
    // Only this thread appends to workers_, and it joins them after the loop, so the vector needs
    // no lock.
    for (auto& w : workers_) w.join();
}

namespace {

// Reads until pred is satisfied, the peer closes or the server stops.
bool readMore(int fd, int stopFd, QByteArray& buf) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Waits at most 5 s per chunk. A time-out, the stop pipe, end of stream or a read error all
    // return false.
    if (poll(fds, 2, 5000) <= 0 || fds[1].revents) return false;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, n);
    return true;
}

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // An unlisted code still gives a well-formed status line, e.g. 418 yields "HTTP/1.1 418
    // Status".
    default: return "Status";
    }
}

}  // namespace

void TinyHttpServer::serve(int fd) {
    QByteArray greeting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        greeting = greeting_;
    }
    // A greeting replaces the whole exchange: nothing is read and no request is logged.
    if (!greeting.isEmpty()) {
        writeAll(fd, greeting.constData(), greeting.size());
        return;
    }
    QByteArray buf;
    qsizetype headEnd = -1;
    while ((headEnd = buf.indexOf("\r\n\r\n")) < 0)
        if (!readMore(fd, stopPipe_[0], buf)) return;
    Request req;
    // Lines are split on LF only, and trimming drops each CR; "POST /echo.asp?s=0.1 HTTP/1.1"
    // gives method POST and target /echo.asp?s=0.1.
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines with no colon, or one at position 0, are dropped.
        if (colon > 0) req.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // A missing or non-numeric Content-Length gives 0, so a body is read only when one is
    // announced.
    const qsizetype length = req.header("Content-Length").toLongLong();
    buf.remove(0, headEnd + 4);
    while (buf.size() < length)
        if (!readMore(fd, stopPipe_[0], buf)) break;
    // If the peer stops early the body is whatever arrived; extra bytes beyond length are cut off
    // by left.
    req.body = buf.left(length);

    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is logged before the handler runs, so requests() lists it even when no
        // answer follows.
        requests_.push_back(req);
        handler = handler_;
    }
    const Answer answer = handler ? handler(req) : Answer{};
    if (answer.never) {
        pollfd stop{stopPipe_[0], POLLIN, 0};
        poll(&stop, 1, -1);
        return;
    }
    if (answer.hangUp) return;
    if (answer.reset) {
        const linger abort{1, 0};  // closing now sends a reset
        // A zero linger makes the worker's later close abort the connection with a reset instead
        // of an orderly close.
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
    }
    if (answer.delayMs > 0) {
        pollfd stop{stopPipe_[0], POLLIN, 0};
        // A delay cut short by stop sends nothing.
        if (poll(&stop, 1, answer.delayMs) > 0) return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    out += "Content-Type: " + answer.contentType + "\r\n";
    if (answer.announceLength)
        out += "Content-Length: " + QByteArray::number(answer.body.size() + answer.fillBytes) + "\r\n";
    for (const auto& h : answer.headers) out += h.first + ": " + h.second + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += answer.body;
    if (answer.dripMs > 0) {
        // Dripping covers the status line and headers as well as the body; the poll on the stop
        // pipe is the pause, and any result other than a time-out ends the answer.
        for (const char c : out) {
            pollfd stop{stopPipe_[0], POLLIN, 0};
            if (poll(&stop, 1, answer.dripMs) != 0 || !writeAll(fd, &c, 1)) return;
        }
    } else if (!writeAll(fd, out.constData(), out.size())) {
        return;
    }
    // After the answer, fill bytes are written at full speed in 64 KiB chunks: fillBytes 100000
    // sends 65536 and then 34464.
    const QByteArray fill(64 * 1024, 'x');
    for (qint64 left = answer.fillBytes; left > 0; left -= fill.size())
        if (!writeAll(fd, fill.constData(), static_cast<qsizetype>(std::min<qint64>(left, fill.size())))) return;
}

// Gives up when the peer goes (no SIGPIPE) or the server stops.
bool TinyHttpServer::writeAll(int fd, const char* data, qsizetype size) {
    // Partial sends are looped until all bytes are out; bytesWritten_ counts only what send
    // accepted.
    for (qsizetype done = 0; done < size;) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || fds[1].revents) return false;
        const ssize_t n = ::send(fd, data + done, static_cast<size_t>(size - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
        bytesWritten_ += n;
    }
    return true;
}

}  // namespace velomin::test
