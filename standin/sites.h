// kestoval_standin: the member site, the member list site, the product site
// and the IIS edition's URL commands, on one loopback port, for tests and the
// demo. The client reaches the sites through their base addresses (pointed at
// http://127.0.0.1:PORT) and the IIS edition as a server whose domain is
// "127.0.0.1:PORT".
//
// Start: kestoval_standin [--port N] [--port-file FILE] [--set KEY=VALUE]...
//   Binds 127.0.0.1 only; --port 0 (the default) takes a free port. The port
//   is printed on stdout as one line and, with --port-file, written there.
//
// Settings (--set at start, or POST /__standin/config with a form body of the
// same keys; values are UTF-8 and hashed as their GBK bytes):
//   date=YYYY-MM-DD        date of the dated digests (default: local date)
//   member-user, member-password    the one member account
//   saved-servers          the member's saved logins: lines of
//                          id TAB user TAB password TAB caption TAB domain
//                          (default: the stand-in itself as the IIS edition)
//   iis-user, iis-password the IIS edition's key-file login
//   site.index.N=PW        per-site password of IIS site index N
//   site.dn.DOMAIN=PW      per-site password of a domain ("*": any domain)
//   iis-rows               live rows: lines of 7 TAB-separated fields
//                          (time, address, method, host+path, site index,
//                          milliseconds, stage); sent with "${!}$" between
//   dynip-rows             blocked addresses: lines of 7 TAB-separated fields
//   log.NAME=HTML          a firewall log of the IIS edition
//   no-logs=1, no-dynip=1, no-iis-rows=1    empty those lists
//
// Control (never journaled, never scripted):
//   POST /__standin/script?path=P[&prefix=1][&method=M][&status=S][&delay=MS]
//        [&times=N][&type=CONTENT-TYPE]   body: the answer's bytes as sent.
//        The first script whose method and path (prefix=1: path prefix; case
//        ignored) match answers instead of the site; times=N (default 1)
//        answers N requests, 0 every one until reset. status=0 closes the
//        connection without an answer.
//   GET  /__standin/journal   every request since the last clear, oldest
//        first, as: "entry\n" "method M\n" "target T\n" ("header N: V\n")*
//        "body LEN\n" LEN bytes "\n"
//   POST /__standin/journal/clear
//   POST /__standin/reset     scripts, journal and state back to the start
//   GET|POST /__standin/echo  a page showing the request (journaled)
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http.h"

namespace standin {

struct Settings {
    std::string date;
    std::string member_user = "member";
    std::string member_password = "member123";
    std::string saved_servers;
    bool saved_servers_set = false;
    std::string iis_user = "Admin";
    std::string iis_password = "iis123";
    std::map<std::string, std::string> site_index;
    std::map<std::string, std::string> site_dn;  // keys lower-cased
    std::vector<std::vector<std::string>> iis_rows;
    std::vector<std::vector<std::string>> dynip_rows;
    std::map<std::string, std::string> logs;

    Settings();
    // False for an unknown key or a malformed value.
    bool apply(const std::string& key, const std::string& value);
    // Unless set, the one saved login is this stand-in as the IIS edition.
    void serve_at(int port);
};

class Sites {
public:
    explicit Sites(Settings start) : start_(start), now_(std::move(start)) {}
    Response handle(const Request& req);

private:
    struct Script {
        std::string method;
        std::string path;
        bool prefix = false;
        int times = 1;
        Response answer;
    };

    Response control(const Request& req);
    Response site(const Request& req);
    Response member_page(const Request& req);
    Response check_member(const Request& req);
    Response saved_server_list(const Request& req);
    Response iis_log(const Request& req, const std::string& digest, const std::vector<std::string>& cmd);
    Response keyword_log(const Request& req, const std::string& digest, const std::vector<std::string>& cmd);
    std::string today() const;

    std::mutex mu_;
    Settings start_;
    Settings now_;
    std::vector<Script> scripts_;
    std::vector<Request> journal_;
    bool recording_ = true;
    bool scripts_only_ = true;
};

}  // namespace standin
