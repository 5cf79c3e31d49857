// A script whose answer is refused while it goes on writing: the visitor gets
// the whole refusal, and the request ends with it, however much more the
// script has to write; httpd ends the script with the request. Without that,
// mod_cgi waits for the script, stuck in a write that nobody reads, until
// Timeout, and holds a worker all that time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/pages.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const std::string kGetTemplate = "<b>refused: {!getkey!}</b>";
const std::string kPostTemplate = "<p>post refused: {!postkey!}</p>";
const std::string kStatic = "a static page\n";
const std::string kCgiHead = "Content-Type: text/html\r\n\r\n";
const std::string kNphHead = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// The server gives up on a silent script after this many seconds...
constexpr int kTimeout = 20;
// ...and every request here must be over well before: httpd gives a script
// that outlives its request three seconds to end after SIGTERM (mod_cgi's
// scripts inherit the worker's blocked signals), a late keyword comes a
// second after the clean part.
constexpr double kPrompt = 8;

std::string PerlString(const std::string& text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '\r') s += "\\r";
        else if (c == '\n') s += "\\n";
        else if (c == '"' || c == '\\' || c == '$' || c == '@') s += std::string("\\") + c;
        else s += c;
    }
    return s + "\"";
}

// A script that prints each of writes (an empty one is a pause of a second),
// then far more than a pipe holds, and sleeps past Timeout. It checks none of
// its writes, as scripts seldom do.
std::string Writer(const std::vector<std::string>& writes) {
    std::string s = "#!/usr/bin/perl\n$| = 1;\nbinmode STDOUT;\n";
    for (const std::string& w : writes) s += w.empty() ? "sleep 1;\n" : "print " + PerlString(w) + ";\n";
    return s + "print 'x' x (1 << 20);\nsleep " + std::to_string(kTimeout + 10) + ";\n";
}

struct Answer {
    std::string head;
    std::string body;
};

// The answers in the bytes of one connection, each framed as its head says:
// by its length, in chunks, or up to the close. Bytes that do not begin a
// whole head end the list as a head of their own.
std::vector<Answer> Answers(const std::string& raw) {
    std::vector<Answer> out;
    for (size_t at = 0; at < raw.size();) {
        const size_t end = raw.find("\r\n\r\n", at);
        if (end == std::string::npos) {
            out.push_back({raw.substr(at), ""});
            break;
        }
        Answer a{raw.substr(at, end + 4 - at), ""};
        at = end + 4;
        std::string head = a.head;
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        if (head.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos) {
            for (;;) {
                const size_t line = raw.find("\r\n", at);
                if (line == std::string::npos) break;
                const size_t n = std::strtoul(raw.c_str() + at, nullptr, 16);
                at = line + 2;
                if (n == 0) {
                    at += 2;
                    break;
                }
                a.body += raw.substr(at, n);
                at += n + 2;
            }
        } else if (const size_t length = head.find("\r\ncontent-length: "); length != std::string::npos) {
            const size_t n = std::strtoul(head.c_str() + length + 18, nullptr, 10);
            a.body = raw.substr(at, n);
            at += n;
        } else {
            a.body = raw.substr(at);
            at = raw.size();
        }
        out.push_back(a);
    }
    return out;
}

// Processes that run a file of the site.
std::vector<std::string> RunningScripts() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string cmdline = Httpd::read_file(entry.path() / "cmdline");
        if (cmdline.find(Httpd::doc_root()) != std::string::npos) found.push_back(entry.path().filename().string());
    }
    return found;
}

struct Case {
    const char* name;
    std::string request;              // method and path
    std::string body;                 // a POST's
    std::vector<std::string> bodies;  // of the answers that arrive
    bool length_first = false;        // the first answer announces its length
};

std::string Pipelined(const Case& c) {
    std::string bytes = c.request + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!c.body.empty()) {
        bytes += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(c.body.size()) +
                 "\r\n";
    }
    // Answered only where the refused answer leaves the connection open.
    return bytes + "\r\n" + c.body + "GET /static.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Every way a refusal meets a script that goes on writing, run by mod_cgi
// and by mod_cgid, all at once: each answer arrives whole and its connection
// goes on or closes at once, no script outlives its request, the error log
// holds only the CGI module's line for the cut request body, and the server
// stops at once.
TEST(RefusedScript, RequestEndsWithTheRefusal) {
    const std::string page = strrepl(kGetTemplate, "forbiddenword");
    const std::string clean = "<p>clean part</p>\n";
    const std::vector<Case> cases = {
        // The page with its length: the connection goes on.
        {"keyword first", "GET /early.cgi", "", {page, kStatic}, true},
        // The page behind the clean part, then the close.
        {"keyword after a clean part", "GET /late.cgi", "", {clean + page}},
        // An nph answer always ends its connection.
        {"nph: keyword first", "GET /nph-early.cgi", "", {page}, true},
        {"nph: keyword after a clean part", "GET /nph-late.cgi", "", {clean + page}},
        // The input filter refuses the body while the script writes.
        {"POST body refused", "POST /post.cgi", "a=forbiddenword", {strrepl2(kPostTemplate, "forbiddenword")}, true},
    };
    const std::map<std::string, std::string> site = {
        {"early.cgi", Writer({kCgiHead + "<p>forbiddenword</p>\n"})},
        {"late.cgi", Writer({kCgiHead + clean, "", "<p>forbiddenword</p>\n"})},
        {"nph-early.cgi", Writer({kNphHead + "<p>forbiddenword</p>\n"})},
        {"nph-late.cgi", Writer({kNphHead + clean, "", "<p>forbiddenword</p>\n"})},
        {"post.cgi", Writer({kCgiHead + "<p>answer</p>\n"})},
        {"static.txt", kStatic},
    };
    for (const bool cgid : {false, true}) {
        const std::string server = cgid ? "mod_cgid" : "mod_cgi";
        HttpdOptions o;
        o.ini = "BlockGetKeyWord=1\nBlockPostKeyWord=1\n";
        o.conf_files = {{"getkeyc.txt", "forbiddenword\n"},
                        {"postkeycex.txt", "forbiddenword\n"},
                        {"getshow.txt", kGetTemplate},
                        {"postshow.txt", kPostTemplate}};
        o.site_files = site;
        o.extra_conf = "SetOutputFilter o-qiv-resource-1\nSetInputFilter i-qiv-resource-1\nAddHandler cgi-script .cgi\n"
                       "Timeout " + std::to_string(kTimeout) + "\n";
        o.cgid = cgid;
        Httpd httpd(o);
        for (const auto& [name, text] : site) {
            if (name.find(".cgi") != std::string::npos) {
                ASSERT_EQ(::chmod((Httpd::doc_root() + name).c_str(), 0755), 0) << name;
            }
        }

        std::vector<std::string> raw(cases.size());
        std::vector<Clock::duration> took(cases.size());
        std::vector<std::thread> visitors;
        for (size_t i = 0; i < cases.size(); ++i) {
            visitors.emplace_back([&, i] {
                const auto start = Clock::now();
                RawConnection connection(httpd.port(), Pipelined(cases[i]));
                // Silence longer than kPrompt: a request held open shows as too slow.
                connection.read_to_end(10000);
                took[i] = Clock::now() - start;
                raw[i] = connection.received();
            });
        }
        for (std::thread& v : visitors) v.join();

        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const std::string name = server + ", " + c.name;
            EXPECT_LT(Seconds(took[i]), kPrompt) << name;
            const std::vector<Answer> answers = Answers(raw[i]);
            std::vector<std::string> bodies;
            for (const Answer& a : answers) bodies.push_back(a.body);
            EXPECT_EQ(bodies, c.bodies) << name << "\n" << raw[i].substr(0, 2000);
            if (c.length_first && !answers.empty()) {
                const std::string length = "\r\nContent-Length: " + std::to_string(answers[0].body.size()) + "\r\n";
                EXPECT_NE(answers[0].head.find(length), std::string::npos) << name << "\n" << answers[0].head;
            }
        }

        // Each request ended with its script, or the script ends right after.
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!RunningScripts().empty() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(RunningScripts(), std::vector<std::string>{}) << server;

        const std::string log = httpd.error_log();
        EXPECT_EQ(count_of(log, "[client "), 1u) << server << "\n" << log;
        EXPECT_EQ(count_of(log, "Error reading request entity data"), 1u) << server << "\n" << log;

        const auto stop = Clock::now();
        httpd.stop();
        EXPECT_LT(Seconds(Clock::now() - stop), 3) << server;
    }
}

}  // namespace
}  // namespace kestoval::test
