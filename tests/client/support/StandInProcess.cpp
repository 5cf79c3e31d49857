#include "support/StandInProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velomin::test {
namespace {

// ASCII-only lowering, enough for matching header names case-insensitively.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The reply is read until the server closes the connection or 30 s pass with nothing received; in
// both cases whatever has arrived is parsed. A reply that lacks the status prefix or the blank
// line after the header comes back default-constructed.
StandInReply exchange(int port, const std::string& method, const std::string& target, const std::string& body,
                      const std::string& contentType) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("connect to the stand-in: " + std::string(std::strerror(errno)));
    }
    // Connection: close is what ends the reply, because the read loop stops only when the peer
    // hangs up.
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n";
    if (method == "POST") {
        req += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    req += "\r\n" + body;
    // send may write only part of the request, so it loops; MSG_NOSIGNAL turns a closed peer into
    // an error instead of SIGPIPE.
    for (size_t sent = 0; sent < req.size();) {
        ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("send to the stand-in");
        }
        sent += static_cast<size_t>(n);
    }
    std::string raw;
    char buf[8192];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Only EINTR is retried; a timeout (-1) or the end of the stream (0) ends the read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    StandInReply reply;
    size_t head_end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos) return reply;
    // The three characters after the prefix, so "HTTP/1.1 404 Not Found" gives 404; std::stoi
    // throws if they are not digits.
    reply.status = std::stoi(raw.substr(9, 3));
    // Everything after the header, with no chunked decoding and no check against Content-Length.
    reply.body = raw.substr(head_end + 4);
    return reply;
}

}  // namespace

// The first header whose name matches regardless of case; a missing header and an empty one both
// give "".
std::string StandInRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (lower(k) == lower(name)) return v;
    }
    return {};
}

// The first key=value pair wins and its value is returned undecoded. For "a=1&b=2" and key b: part
// "a=1" fails, pos becomes 4, part "b=2" gives "2". Parts without '=' are skipped.
std::string StandInRequest::queryValue(const std::string& key) const {
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t e = query.find('&', pos);
        if (e == std::string::npos) e = query.size();
        std::string part = query.substr(pos, e - pos);
        size_t eq = part.find('=');
        if (eq != std::string::npos && part.substr(0, eq) == key) return part.substr(eq + 1);
        pos = e + 1;
    }
    return {};
}

// Letters, digits and *-._ pass unchanged, a space becomes '+' and every other byte becomes %XX in
// upper case, so "a b/c" gives "a+b%2Fc".
std::string formEncode(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The pipe is close-on-exec, and dup2 yields a descriptor without that flag, so only the child's
// stdout survives execv.
StandIn::StandIn(const std::vector<std::string>& settings) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {VELOMIN_STANDIN_PATH, "--port", "0"};
    for (const std::string& s : settings) {
        args.push_back("--set");
        args.push_back(s);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Taken before fork: if the parent dies before prctl runs, getppid no longer matches and the
    // child quits instead of running orphaned.
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // Never outlive a test binary that dies without running destructors.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Reads until a newline arrives, giving up after 10 s of silence or when the child closes its
    // stdout.
    std::string line;
    pollfd pfd{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (::poll(&pfd, 1, 10000) <= 0) break;
        char buf[64];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    try {
        // std::stoi skips leading blanks and stops at the newline; text that is not a number
        // throws and counts as port 0.
        port_ = std::stoi(line);
    } catch (...) {
        port_ = 0;
    }
    // A child that gave no port is killed and reaped, so no zombie remains.
    if (port_ <= 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("the stand-in did not start: " + std::string(VELOMIN_STANDIN_PATH));
    }
}

StandIn::~StandIn() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string StandIn::base() const { return "http://" + domain(); }

std::string StandIn::domain() const { return "127.0.0.1:" + std::to_string(port_); }

void StandIn::configure(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string body;
    for (const auto& [k, v] : settings) {
        if (!body.empty()) body += '&';
        body += formEncode(k) + "=" + formEncode(v);
    }
    StandInReply r = post("/__standin/config", body);
    if (r.status != 200) throw std::runtime_error("stand-in config refused: " + r.body);
}

// Every field of the answer except the body goes into the query string, and method, prefix and
// type only when set. The body is sent raw.
void StandIn::script(const std::string& path, const StandInAnswer& a) {
    std::string target = "/__standin/script?path=" + formEncode(path) + "&status=" + std::to_string(a.status) +
                         "&delay=" + std::to_string(a.delayMs) + "&times=" + std::to_string(a.times);
    if (!a.method.empty()) target += "&method=" + formEncode(a.method);
    if (a.prefix) target += "&prefix=1";
    if (!a.contentType.empty()) target += "&type=" + formEncode(a.contentType);
    StandInReply r = post(target, a.body, "application/octet-stream");
    if (r.status != 200) throw std::runtime_error("stand-in script refused: " + r.body);
}

// Each entry is an "entry" line, then method, target and header lines, then "body N" followed by
// exactly N raw bytes and a newline. The byte count lets bodies contain newlines: "body
// 5\nhello\n" gives "hello" and moves pos past 6 bytes. Any other line throws.
std::vector<StandInRequest> StandIn::journal() const {
    StandInReply r = get("/__standin/journal");
    if (r.status != 200) throw std::runtime_error("stand-in journal");
    std::vector<StandInRequest> out;
    const std::string& t = r.body;
    size_t pos = 0;
    auto next_line = [&]() {
        size_t e = t.find('\n', pos);
        if (e == std::string::npos) e = t.size();
        std::string line = t.substr(pos, e - pos);
        pos = e + 1;
        return line;
    };
    while (pos < t.size()) {
        if (next_line() != "entry") throw std::runtime_error("stand-in journal format");
        StandInRequest e;
        for (;;) {
            std::string line = next_line();
            if (line.rfind("method ", 0) == 0) {
                e.method = line.substr(7);
            } else if (line.rfind("target ", 0) == 0) {
                e.target = line.substr(7);
            } else if (line.rfind("header ", 0) == 0) {
                // A header line without ": " becomes a name with an empty value.
                size_t colon = line.find(": ", 7);
                e.headers.emplace_back(line.substr(7, colon - 7),
                                       colon == std::string::npos ? "" : line.substr(colon + 2));
            } else if (line.rfind("body ", 0) == 0) {
                size_t n = std::stoul(line.substr(5));
                e.body = t.substr(pos, n);
                pos += n + 1;
                break;
            } else {
                throw std::runtime_error("stand-in journal format");
            }
        }
        // Without a '?' the whole target is the path and query stays empty.
        size_t q = e.target.find('?');
        e.path = e.target.substr(0, q);
        if (q != std::string::npos) e.query = e.target.substr(q + 1);
        out.push_back(std::move(e));
    }
    return out;
}

// The replies of clearJournal and reset are not checked.
void StandIn::clearJournal() { post("/__standin/journal/clear", ""); }

void StandIn::reset() { post("/__standin/reset", ""); }

StandInReply StandIn::get(const std::string& target) const { return exchange(port_, "GET", target, "", ""); }

StandInReply StandIn::post(const std::string& target, const std::string& body, const std::string& contentType) const {
    return exchange(port_, "POST", target, body, contentType);
}

}  // namespace velomin::test
