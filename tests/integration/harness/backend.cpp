#include "harness/backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kestoval::test {
namespace {

// The lambda takes unsigned char so bytes above 127 never reach std::tolower as negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Reads one request (head, then a body of Content-Length bytes); false when
// the peer sent no complete head.
bool read_request(int fd, BackEndRequest& out) {
    std::string in;
    char buf[8192];
    size_t head_end = std::string::npos;
    // Each wait is capped at 5 seconds. A timeout, error or closed peer before the blank line ends
    // the head means nothing was read and the function returns false.
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 5000) <= 0) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in.append(buf, static_cast<size_t>(n));
    }
    const std::string head = in.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    // The target runs from the first space to the last space, so "GET /a b HTTP/1.0" gives sp1 =
    // 3, sp2 = 8 and target substr(4, 4) = "/a b".
    const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    out.method = first.substr(0, sp1);
    out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    // Each header line starts two bytes past the previous CRLF, and the loop ends when no further
    // CRLF is found. Lines without a colon are skipped, and a repeated name keeps only its last
    // value.
    for (size_t at = line_end; at != std::string::npos && at < head.size();) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // Only leading blanks are trimmed; trailing blanks stay in the value.
            value.erase(0, value.find_first_not_of(" \t"));
            out.headers[lower(line.substr(0, colon))] = value;
        }
        at = end;
    }
    // Bytes that arrived together with the head are already the start of the body.
    out.body = in.substr(head_end + 4);
    // A missing or non-numeric Content-Length parses as 0, so nothing more is read.
    const size_t length = std::strtoul(out.header("content-length").c_str(), nullptr, 10);
    // A 5 second stall or a close stops reading, but the request is still reported as read with
    // the body it has so far.
    while (out.body.size() < length) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.body.append(buf, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// An absent header and an empty one both give the empty string; the name must already be
// lower-case.
std::string BackEndRequest::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

BackEnd::BackEnd(Answer answer) : answer_(std::move(answer)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 is left from zero-initialisation so the kernel picks a free port, which getsockname
    // then reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("back end: cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, once the socket listens and port_ is set.
    thread_ = std::thread([this] { serve(); });
}

// serve() checks stop_ only between polls, so a connection inside read_request can delay join by
// its 5 second waits.
BackEnd::~BackEnd() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
}

// Returns a copy under the lock because serve() may append at the same moment.
std::vector<BackEndRequest> BackEnd::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void BackEnd::serve() {
    while (!stop_) {
        pollfd pfd{listen_fd_, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0) continue;
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        BackEndRequest request;
        if (read_request(fd, request)) {
            {
                // The request is recorded before the answer is built or sent. The lock is released
                // first, so an Answer that itself calls requests() does not block on mutex_.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            const std::string response = answer_(request);
            for (size_t sent = 0; sent < response.size();) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
                // that would end the test process.
                ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
        }
        ::close(fd);
    }
}

std::string BackEnd::Page(const BackEndRequest& request, const std::string& body) {
    // Range, or its older name as some back ends still honour it.
    const std::string range = request.header(request.headers.count("range") ? "range" : "request-range");
    size_t first = 0, last = 0;
    char dash = 0;
    // With a 10-byte body, "bytes=2-20" is clamped to 2-9 and gives "bytes 2-9/10" with length 8.
    // "bytes=5-" fills only two fields and "bytes=12-15" starts past the end, so both fall through
    // to the full 200. In "bytes=0-1,3-4" only the first span is used.
    if (range.rfind("bytes=", 0) == 0 && std::sscanf(range.c_str() + 6, "%zu%c%zu", &first, &dash, &last) == 3 &&
        dash == '-' && first <= last && first < body.size()) {
        last = std::min(last, body.size() - 1);
        return "HTTP/1.0 206 Partial Content\r\nContent-Type: text/html\r\nContent-Range: bytes " +
               std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(body.size()) +
               "\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\n\r\n" +
               body.substr(first, last - first + 1);
    }
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace kestoval::test
