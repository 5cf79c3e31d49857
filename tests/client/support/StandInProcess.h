// Starts kestoval_standin on a free 127.0.0.1 port for one test, talks to its
// control endpoints, and stops it by pid. See standin/sites.h for what it
// serves and the settings it takes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velomin::test {

struct StandInRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const;  // case ignored; empty when absent
    std::string queryValue(const std::string& key) const;  // raw, not decoded
};

struct StandInAnswer {
    int status = 200;      // 0 closes the connection without an answer
    std::string body;      // bytes as sent (GBK for Chinese text)
    int delayMs = 0;
    int times = 1;         // 0: every request until reset
    std::string method;    // empty: any
    bool prefix = false;   // path is a prefix
    std::string contentType;  // empty: "text/html; charset=gb2312"
};

struct StandInReply {
    int status = 0;  // 0: no answer
    std::string body;
};

class StandIn {
public:
    // settings: "key=value" as --set takes them.
    explicit StandIn(const std::vector<std::string>& settings = {});
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    int port() const { return port_; }
    std::string base() const;    // "http://127.0.0.1:PORT", for the site bases
    std::string domain() const;  // "127.0.0.1:PORT", a server's domain as typed

    void configure(const std::vector<std::pair<std::string, std::string>>& settings);
    void script(const std::string& path, const StandInAnswer& answer);
    std::vector<StandInRequest> journal() const;
    void clearJournal();
    void reset();

    // A plain HTTP exchange with the stand-in (one connection each).
    StandInReply get(const std::string& target) const;
    StandInReply post(const std::string& target, const std::string& body,
                      const std::string& contentType = "application/x-www-form-urlencoded") const;

private:
    int pid_ = -1;
    int port_ = 0;
};

// application/x-www-form-urlencoded encoding of bytes.
std::string formEncode(const std::string& bytes);

}  // namespace velomin::test
