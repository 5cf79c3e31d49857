// A small HTTP/1.1 server for loopback tests: one thread a connection, one
// request a connection (every answer closes it), bounded sizes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

struct Request {
    std::string method;
    std::string target;  // as on the request line: path and query
    std::string path;    // before "?"
    std::string query;   // after "?", without it
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
    std::string body;
    std::string header(std::string_view name) const;  // first match, name case ignored
};

struct Response {
    int status = 200;  // 0: close the connection without an answer
    std::string content_type = "text/html; charset=gb2312";
    std::string body;
    int delay_ms = 0;
};

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 4 * 1024 * 1024;
constexpr int kMaxConnections = 128;

class HttpServer {
public:
    using Handler = std::function<Response(const Request&)>;
    explicit HttpServer(Handler handler) : handler_(std::move(handler)) {}

    // Binds 127.0.0.1:port (0 picks a free port); returns the bound port.
    int listen(int port);
    void serve_forever();

private:
    void serve_connection(int fd);

    Handler handler_;
    int listen_fd_ = -1;
    std::atomic<int> connections_{0};
};

}  // namespace standin
