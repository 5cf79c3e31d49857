// A small origin server on 127.0.0.1 for tests that put the module in front
// of a back end (ProxyPass): it answers each request on its own connection
// with what the test's function returns, and keeps what it was sent.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestoval::test {

struct BackEndRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string header(const std::string& lower_name) const;
};

class BackEnd {
public:
    // answer returns the whole response: status line, headers and body.
    using Answer = std::function<std::string(const BackEndRequest&)>;
    explicit BackEnd(Answer answer);
    ~BackEnd();
    BackEnd(const BackEnd&) = delete;
    BackEnd& operator=(const BackEnd&) = delete;

    int port() const { return port_; }
    std::vector<BackEndRequest> requests() const;

    // A 200 or, for a Range (or Request-Range) of one "bytes=A-B" span, the
    // back end's own 206.
    static std::string Page(const BackEndRequest& request, const std::string& body);

private:
    void serve();

    Answer answer_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<BackEndRequest> requests_;
    std::thread thread_;
};

}  // namespace kestoval::test
