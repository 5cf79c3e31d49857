/*
 * Parses one request per connection from a loopback socket, hands it to the handler and writes the
 * answer with Connection: close. serve_forever accepts connections and starts a detached thread
 * for each one, counted in connections_; past kMaxConnections the accepting thread sends a 503
 * itself. serve_connection sets timeouts and calls read_request. It then sends a plain error, the
 * handler's Response, or nothing at all when the status is 0. Last, it half-closes the socket and
 * drains it so the peer reads the answer.
 */
#include "http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace standin {
namespace {

// Lengths must match first, so a prefix never counts as equal; only A-Z fold, and every other byte
// compares as it is.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Drops leading spaces and tabs and trailing spaces, tabs and CR; a value of only spaces and tabs
// gives an empty string.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Loops over partial sends until every byte is out. MSG_NOSIGNAL turns a closed peer into an error
// return instead of SIGPIPE. A send that fails or sends zero bytes, a send timeout included,
// returns false.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

const char* reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 204: return "No Content";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

void send_response(int fd, const Response& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    head += "Content-Type: " + r.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (send_all(fd, head)) send_all(fd, r.body);
}

Response plain_error(int status) {
    Response r;
    r.status = status;
    r.content_type = "text/plain";
    r.body = std::to_string(status) + " " + reason(status) + "\n";
    return r;
}

// Reads one request. Returns 0 on success, an HTTP status to answer with, or
// -1 when the peer went away.
int read_request(int fd, Request& req) {
    std::string buf;
    char chunk[8192];
    size_t head_end;
    for (;;) {
        head_end = buf.find("\r\n\r\n");
        if (head_end != std::string::npos) break;
        if (buf.size() > kMaxHead) return 431;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        buf.append(chunk, static_cast<size_t>(n));
    }
    // The loop checks the size only before each read, so one chunk can bring a terminator that
    // lies past the limit; this check catches a head found that way.
    if (head_end > kMaxHead) return 431;

    std::string_view head(buf.data(), head_end);
    size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // The method ends at the first space and the target at the last, so one space alone gives sp2
    // == sp1 and a 400. For GET /a?b=1 HTTP/1.1, sp1 is 3 and sp2 is 10, giving target /a?b=1,
    // path /a and query b=1.
    size_t sp1 = line.find(' ');
    size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return 400;
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    if (req.target.empty() || req.target[0] != '/') return 400;
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);

    // Each header line needs a colon. Names are kept as sent and values trimmed, in order, so
    // Request::header finds the first of any duplicates.
    size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string_view::npos) e = head.size();
        std::string_view h = head.substr(pos, e - pos);
        size_t colon = h.find(':');
        if (colon == std::string_view::npos) return 400;
        req.headers.emplace_back(std::string(h.substr(0, colon)), trim(h.substr(colon + 1)));
        pos = e + 2;
    }

    // Any Transfer-Encoding is refused, so a body is only ever read by Content-Length.
    if (!req.header("transfer-encoding").empty()) return 411;
    size_t length = 0;
    std::string cl = req.header("content-length");
    if (!cl.empty()) {
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(cl.c_str(), &end, 10);
        // Text after the number or an out-of-range value gives 400; a value above kMaxBody gives
        // 413.
        if (errno != 0 || end == cl.c_str() || *end != '\0') return 400;
        if (v > kMaxBody) return 413;
        length = static_cast<size_t>(v);
    }
    // The interim 100 Continue goes out only when a body is expected, before waiting for it.
    if (length > 0 && iequals(req.header("expect"), "100-continue")) {
        send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Bytes already read past the blank line start the body. resize then drops anything past
    // Content-Length, since the connection carries one request only.
    req.body = buf.substr(head_end + 4);
    while (req.body.size() < length) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        req.body.append(chunk, static_cast<size_t>(n));
    }
    req.body.resize(length);
    return 0;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return {};
}

int HttpServer::listen(int port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

void HttpServer::serve_forever() {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: let some connections finish instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Only this thread increments the counter, so no other accept can slip in between the
        // check and the increment; a refused client still gets a 503 before its socket is closed.
        if (connections_.load() >= kMaxConnections) {
            send_response(fd, plain_error(503));
            ::close(fd);
            continue;
        }
        ++connections_;
        // The thread captures this, so the server must outlive every connection.
        std::thread([this, fd] {
            serve_connection(fd);
            ::close(fd);
            --connections_;
        }).detach();
    }
}

void HttpServer::serve_connection(int fd) {
    // A silent peer must not hold a thread for ever.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    Request req;
    Response r;
    int rc = read_request(fd, req);
    // A peer that left or timed out gets no answer at all.
    if (rc < 0) return;
    if (rc > 0) {
        r = plain_error(rc);
    } else {
        try {
            r = handler_(req);
        } catch (const std::exception&) {
            r = plain_error(500);
        }
        // The delay runs after the handler has returned, outside anything it locked. A status of 0
        // then drops the connection in both directions, unanswered.
        if (r.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
        if (r.status == 0) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
    send_response(fd, r);
    // Close only after the peer stopped sending (a refused body may still be
    // on its way, bounded), so that it reads the answer instead of a reset.
    ::shutdown(fd, SHUT_WR);
    char sink[8192];
    size_t drained = 0;
    // Draining stops at end of stream, on an error or the 10-second receive timeout, or after
    // twice kMaxBody bytes.
    for (ssize_t n; drained < 2 * kMaxBody && (n = ::recv(fd, sink, sizeof sink, 0)) > 0;) {
        drained += static_cast<size_t>(n);
    }
}

}  // namespace standin
