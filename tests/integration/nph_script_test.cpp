// nph scripts write their whole answer to the connection, past the request's
// filters: where the GET filter judges answers, theirs are judged too. The
// head passes as the script wrote it; the body is checked or masked as it
// streams; what cannot be judged is refused and the error log says why.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/gbk_texts.h"
#include "core/pages.h"
#include "core/raw_answer.h"
#include "harness/h2_client.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

const std::string kGetTemplate = "<b>refused: {!getkey!}</b>";
const std::string kPage = strrepl(kGetTemplate, "forbiddenword");
const std::string kUnjudgedPage = strrepl(kGetTemplate, "");
const std::string kHead = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// A shell script that runs first, then prints each of writes with printf,
// pausing where a write is empty.
std::string Script(const std::vector<std::string>& writes, const std::string& first = "") {
    std::string s = "#!/bin/sh\n" + first;
    for (const std::string& w : writes) {
        if (w.empty()) {
            s += "sleep 1\n";
            continue;
        }
        s += "printf '";
        for (char c : w) {
            if (c == '\r') s += "\\r";
            else if (c == '\n') s += "\\n";
            else if (c == '%') s += "%%";
            else if (c == '\'') s += "'\\''";
            else s += c;
        }
        s += "'\n";
    }
    return s;
}

// A body of n bytes with forbiddenword at each offset, written in writes of
// 4093 bytes, so that the server reads it in pieces cut elsewhere.
std::string LongScript(size_t n, const std::vector<size_t>& offsets) {
    std::string s = "#!/usr/bin/perl\n$| = 1;\nbinmode STDOUT;\nprint \"" "HTTP/1.1 200 OK\\r\\nContent-Type: text/plain\\r\\n\\r\\n\";\n"
                    "my $b = 'x' x " + std::to_string(n) + ";\n";
    for (size_t at : offsets) s += "substr($b, " + std::to_string(at) + ", 13) = 'forbiddenword';\n";
    return s + "for (my $i = 0; $i < length $b; $i += 4093) { print substr($b, $i, 4093); }\n";
}

HttpdOptions Options(bool mask, bool cgid, std::map<std::string, std::string> scripts) {
    HttpdOptions o;
    o.ini = mask ? "RepGetKeyWord=1\n" : "BlockGetKeyWord=1\nChkGetKeyWord=1\n";
    o.conf_files = {
        {"getkeyc.txt", "forbiddenword\n"},
        {"getkeyb.txt", "recme\n"},
        {"getkeyd.txt", "forbiddenword\n"},
        {"getshow.txt", kGetTemplate},
    };
    o.site_files = std::move(scripts);
    o.site_files["static.txt"] = "0123456789abcdef\n";
    o.extra_conf = "SetOutputFilter o-qiv-resource-1\nAddHandler cgi-script .cgi\n";
    o.cgid = cgid;
    return o;
}

void MakeRunnable(const std::map<std::string, std::string>& site) {
    for (const auto& [name, text] : site) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cgi") == 0) {
            ASSERT_EQ(::chmod((Httpd::doc_root() + name).c_str(), 0755), 0) << name;
        }
    }
}

std::string Get11(const Httpd& httpd, const std::string& path) {
    return httpd.raw("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 5000);
}

// The bodies of the answers to paths, asked for at once as streams of one
// HTTP/2 connection; a stream that did not end well gives "(no end)".
std::vector<std::string> H2Bodies(int port, const std::vector<std::string>& paths) {
    std::vector<std::string> bodies;
    for (const H2Answer& a : H2GetAll(port, paths)) bodies.push_back(a.ended ? a.body : "(no end)");
    return bodies;
}

bool HasHttp2() { return ::access("/usr/lib/apache2/modules/mod_http2.so", R_OK) == 0; }
const char* kHttp2Conf = "LoadModule http2_module /usr/lib/apache2/modules/mod_http2.so\nProtocols h2c http/1.1\n";


// The same answer from an nph script and from an ordinary one, by mod_cgi
// and by mod_cgid, over HTTP/1.1 and HTTP/2: refused or masked alike.
TEST(NphScript, AnswerIsJudgedLikeOtherScripts) {
    const std::string body = "<html>forbiddenword</html>";
    const std::map<std::string, std::string> site = {
        {"nph-page.cgi", Script({kHead + body})},
        {"page.cgi", Script({"Content-Type: text/html\r\n\r\n" + body})},
    };
    const std::string masked = "<html>*************</html>";
    for (bool cgid : {false, true}) {
        for (bool mask : {false, true}) {
            const std::string name = std::string(cgid ? "cgid" : "cgi") + (mask ? ", mask" : ", check");
            HttpdOptions o = Options(mask, cgid, site);
            if (HasHttp2()) o.extra_conf += kHttp2Conf;
            Httpd httpd(o);
            MakeRunnable(site);
            // Over HTTP/1.1 the nph answer is the connection's bytes: a page
            // with a head of its own, or the script's head as written.
            EXPECT_EQ(Get11(httpd, "/nph-page.cgi"), mask ? kHead + masked : RawPageAnswer(kPage)) << name;
            EXPECT_EQ(count_of(firewall_log(), std::string(gbk::kLogKeywordBlocked)), mask ? 0u : 1u) << name;
            EXPECT_EQ(httpd.get("/page.cgi").body, mask ? masked : kPage) << name;
            if (!HasHttp2()) continue;
            const std::string judged = mask ? masked : kPage;
            EXPECT_EQ(H2Bodies(httpd.port(), {"/nph-page.cgi", "/page.cgi"}), (std::vector<std::string>{judged, judged}))
                << name << ", HTTP/2";
        }
    }
}

enum class Outcome {
    kAsWritten,     // the script's bytes, unchanged
    kRefused,       // the page in a head of its own, nothing of the script's
    kRefusedLate,   // what was written before the last pause, then the page, then the close
    kUnjudged,      // the page, nothing of the script's, and a line in the error log
};

struct Case {
    const char* name;
    std::vector<std::string> writes;  // an empty one is a pause
    Outcome outcome;
    const char* why = "";             // kUnjudged
};

std::string Joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
}

// Check mode over HTTP/1.1, each way a script may write: the head is held
// until the body behind it is judged, and the body is judged across every
// cut the pipe makes.
TEST(NphScript, HeadPassesAsWrittenAndTheBodyIsCheckedAsItStreams) {
    const std::string clean = "<html>a clean page</html>\n";
    const std::vector<Case> cases = {
        {"head and body in one write", {kHead + clean}, Outcome::kAsWritten},
        {"head, a pause, the body", {kHead, "", clean}, Outcome::kAsWritten},
        {"head cut inside its blank line", {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r", "", "\n" + clean},
         Outcome::kAsWritten},
        {"lines ended by LF", {"HTTP/1.1 200 OK\nContent-Type: text/html\n\n" + clean}, Outcome::kAsWritten},
        {"a keyword that the head's end cuts: the head is not the body",
         {"HTTP/1.0 200 OK\r\nX-Note: forbidden\r\n\r\nword " + clean}, Outcome::kAsWritten},
        {"keyword in the body's first write", {kHead + "<p>forbiddenword</p>"}, Outcome::kRefused},
        {"keyword behind an interim head",
         {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + kHead + "forbiddenword"}, Outcome::kRefused},
        {"keyword after a pause", {kHead + "<p>clean first</p>\n", "", "<p>forbiddenword</p>"}, Outcome::kRefusedLate},
        {"keyword cut by a pause", {kHead + "<p>clean first</p>\n<p>forbid", "", "denword</p>"}, Outcome::kRefusedLate},
        {"no blank line", {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n<html>forbiddenword</html>"},
         Outcome::kUnjudged, "it ends inside its head"},
        {"no status line", {"Content-Type: text/html\r\n\r\n<html>forbiddenword</html>"}, Outcome::kUnjudged,
         "it does not begin with a status line"},
        {"body framed by the script",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nforbid\r\n7\r\ndenword\r\n0\r\n\r\n"},
         Outcome::kUnjudged, "it frames its own body (Transfer-Encoding)"},
    };
    std::map<std::string, std::string> site;
    for (size_t i = 0; i < cases.size(); ++i) site["nph-" + std::to_string(i) + ".cgi"] = Script(cases[i].writes);
    site["nph-silent.cgi"] = "#!/bin/sh\nexit 0\n";
    site["nph-reader.cgi"] = Script({kHead + "<p>forbiddenword</p>"}, "cat >/dev/null\n");
    Httpd httpd(Options(false, false, site));
    MakeRunnable(site);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string path = "/nph-" + std::to_string(i) + ".cgi";
        const std::string raw = Get11(httpd, path);
        switch (c.outcome) {
            case Outcome::kAsWritten:
                EXPECT_EQ(raw, Joined(c.writes)) << c.name;
                break;
            case Outcome::kRefused:
                EXPECT_EQ(raw, RawPageAnswer(kPage)) << c.name;
                break;
            case Outcome::kRefusedLate: {
                // What was written before the last pause went out.
                const std::vector<std::string> before(c.writes.begin(),
                                                      std::find(c.writes.rbegin(), c.writes.rend(), "").base() - 1);
                EXPECT_EQ(raw, Joined(before) + kPage) << c.name;
                break;
            }
            case Outcome::kUnjudged:
                EXPECT_EQ(raw, RawPageAnswer(kUnjudgedPage)) << c.name;
                EXPECT_EQ(count_of(httpd.error_log(), "answer of nph script " + Httpd::doc_root() + path.substr(1) +
                                                       " refused: " + c.why),
                          1u)
                    << c.name << "\n" << httpd.error_log();
                break;
        }
    }
    EXPECT_EQ(Get11(httpd, "/nph-silent.cgi"), "") << "a script that writes nothing";

    // httpd's own interim answer goes out before the script writes; what
    // the script writes after it is judged all the same.
    EXPECT_EQ(httpd.raw("GET /nph-reader.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
                        "Expect: 100-continue\r\n\r\nhello"),
              "HTTP/1.1 100 Continue\r\n\r\n" + RawPageAnswer(kPage));
}

// Mask mode: the head as written, the body masked whole across a pause; an
// answer that cannot be judged is refused here too.
TEST(NphScript, HeadPassesAsWrittenAndTheBodyIsMaskedAsItStreams) {
    const std::string interim = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n";
    const std::map<std::string, std::string> site = {
        {"nph-cut.cgi", Script({kHead + "<p>first</p><p>forbid", "", "denword</p>"})},
        {"nph-interim.cgi", Script({interim + kHead + "<p>forbiddenword</p>"})},
        {"nph-nohead.cgi", Script({"HTTP/1.0 200 OK\r\n<p>forbiddenword</p>"})},
    };
    Httpd httpd(Options(true, false, site));
    MakeRunnable(site);
    EXPECT_EQ(Get11(httpd, "/nph-cut.cgi"), kHead + "<p>first</p><p>*************</p>");
    EXPECT_EQ(Get11(httpd, "/nph-interim.cgi"), interim + kHead + "<p>*************</p>");
    EXPECT_EQ(Get11(httpd, "/nph-nohead.cgi"), RawPageAnswer(kUnjudgedPage));
    EXPECT_EQ(count_of(httpd.error_log(), "nph-nohead.cgi refused: it ends inside its head"), 1u) << httpd.error_log();
}

// Long bodies read from the pipe in pieces: a keyword across any cut is
// refused or masked, and a clean one arrives whole.
TEST(NphScript, LongBodiesAreJudgedAcrossThePipesCuts) {
    const std::map<std::string, std::string> site = {
        {"nph-early.cgi", LongScript(60000, {7995})},
        {"nph-late.cgi", LongScript(150000, {100000})},
        {"nph-both.cgi", LongScript(300000, {4090, 150000, 299987})},
        {"nph-clean.cgi", LongScript(300000, {})},
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    for (bool mask : {false, true}) {
        Httpd httpd(Options(mask, false, site));
        MakeRunnable(site);
        EXPECT_TRUE(Get11(httpd, "/nph-clean.cgi") == head + std::string(300000, 'x')) << mask;
        const std::map<std::string, size_t> written = {
            {"/nph-early.cgi", 60000}, {"/nph-late.cgi", 150000}, {"/nph-both.cgi", 300000}};
        for (const auto& [path, size] : written) {
            if (!mask && path == "/nph-both.cgi") continue;
            const std::string raw = Get11(httpd, path);
            if (mask) {
                EXPECT_EQ(raw.rfind(head, 0), 0u) << path;
                EXPECT_EQ(raw.find("forbiddenword"), std::string::npos) << path;
                EXPECT_EQ(raw.size(), head.size() + size) << path;
            } else {
                // Refused before any of it went out, or behind a clean part.
                EXPECT_EQ(count_of(raw, "forbiddenword"), 1u) << path;
                EXPECT_EQ(raw.size() - raw.rfind(kPage), kPage.size()) << path << ": ends with the page";
            }
        }
    }
}

// The filter that judges an nph answer belongs to its request: the answers
// before it and beside it on the same connection, and the requests that
// follow, are the server's own.
TEST(NphScript, NothingLeaksPastItsRequest) {
    const std::string clean = "<html>a clean page</html>\n";
    const std::map<std::string, std::string> site = {
        {"nph-page.cgi", Script({kHead + "<html>forbiddenword</html>"})},
        {"nph-clean.cgi", Script({kHead + clean})},
        {"page.cgi", Script({"Content-Type: text/html\r\n\r\n" + clean})},
    };
    HttpdOptions o = Options(false, false, site);
    if (HasHttp2()) o.extra_conf += kHttp2Conf;
    Httpd httpd(o);
    MakeRunnable(site);

    // HTTP/1.1: an nph answer ends its connection; the keep-alive answers
    // before it are whole, and nothing is answered after it.
    const std::string get = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string raw = httpd.raw("GET /page.cgi" + get + "GET /static.txt" + get + "GET /nph-clean.cgi" + get +
                                "GET /static.txt" + get);
    EXPECT_EQ(count_of(raw, "HTTP/1.1 200 OK\r\n"), 2u) << raw;
    EXPECT_EQ(count_of(raw, "0123456789abcdef"), 1u) << raw;
    EXPECT_EQ(raw.size() - raw.rfind(kHead + clean), kHead.size() + clean.size()) << raw;
    raw = httpd.raw("GET /nph-page.cgi" + get + "GET /static.txt" + get);
    EXPECT_EQ(raw, RawPageAnswer(kPage));
    // Ordinary answers on a new connection have httpd's own head.
    EXPECT_EQ(httpd.get("/page.cgi").header("content-type"), "text/html");

    if (!HasHttp2()) return;
    // HTTP/2: many streams of one connection, nph answers among them.
    std::vector<std::string> paths, expected;
    for (int i = 0; i < 12; ++i) {
        const std::string q = "?" + std::to_string(i);
        paths.insert(paths.end(), {"/nph-page.cgi" + q, "/static.txt" + q, "/nph-clean.cgi" + q, "/page.cgi" + q});
        expected.insert(expected.end(), {kPage, "0123456789abcdef\n", clean, clean});
    }
    EXPECT_EQ(H2Bodies(httpd.port(), paths), expected);
}

// A directory index that is an nph script is judged like any; one included
// in a page would write into the page's answer past every filter, so it is
// left out, as an include that cannot be served.
TEST(NphScript, ReachedByAnotherRoad) {
    const std::map<std::string, std::string> site = {
        {"dir/nph-index.cgi", Script({kHead + "<html>forbiddenword</html>"})},
        {"nph-part.cgi", Script({kHead + "included part"})},
        {"page.shtml", "before <!--#include virtual=\"/nph-part.cgi\" --> after\n"},
    };
    HttpdOptions o = Options(false, false, site);
    o.extra_conf += "LoadModule include_module /usr/lib/apache2/modules/mod_include.so\n"
                    "DirectoryIndex index.html nph-index.cgi\nAddType text/html .shtml\n"
                    "AddOutputFilter INCLUDES .shtml\n<Directory \"" + Httpd::doc_root() +
                    "\">\n  Options +Includes\n</Directory>\n";
    Httpd httpd(o);
    MakeRunnable(site);
    EXPECT_EQ(Get11(httpd, "/dir/"), RawPageAnswer(kPage));
    const std::string page = httpd.get("/page.shtml").body;
    EXPECT_EQ(page.find("included part"), std::string::npos) << page;
    EXPECT_EQ(page.find("HTTP/1.0"), std::string::npos) << page;
    EXPECT_EQ(page.rfind("before ", 0), 0u) << page;
    EXPECT_NE(page.find(" after\n"), std::string::npos) << page;
    EXPECT_EQ(count_of(httpd.error_log(), "nph script " + Httpd::doc_root() + "nph-part.cgi refused as part of a page"), 1u)
        << httpd.error_log();
}

}  // namespace
}  // namespace kestoval::test
