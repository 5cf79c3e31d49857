// Whichever way the server routes a request, the module judges what is really
// answered: only its own command answers are exempt from the body filters,
// the file that is finally served or run meets the file-path patterns, and a
// Range request cannot fetch a checked page in slices.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/pages.h"
#include "harness/backend.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

const std::string kPostTemplate = "<p>refused: {!postkey!}</p>";
const std::string kGetTemplate = "<b>refused: {!getkey!}</b>";
// The keyword stands across byte 39, where the slices below meet.
const std::string kPage = "<html><body><p>" + std::string(20, 'x') + "blockme" + std::string(200, 'y') +
                          "</p></body></html>\n";
const std::string kMaskedPage = "<html><body><p>" + std::string(20, 'x') + "*******" + std::string(200, 'y') +
                                "</p></body></html>\n";

std::string Module(const std::string& name) {
    return "LoadModule " + name + "_module /usr/lib/apache2/modules/mod_" + name + ".so\n";
}

// An application that echoes a POST body and answers anything else with the
// page; with a single span in Range (or in its older name, Request-Range) it
// cuts the page itself, as many do.
const std::string kAppCgi =
    "#!/usr/bin/perl\n"
    "binmode STDOUT;\n"
    "my $page = '" + kPage.substr(0, kPage.size() - 1) + "' . \"\\n\";\n"
    "if (($ENV{REQUEST_METHOD} // '') eq 'POST') {\n"
    "  local $/; my $in = <STDIN>; print \"Content-Type: text/plain\\r\\n\\r\\n$in\"; exit;\n"
    "}\n"
    "if (($ENV{HTTP_RANGE} // $ENV{HTTP_REQUEST_RANGE} // '') =~ /^bytes=(\\d+)-(\\d+)$/ && $1 <= $2 && $1 < length $page) {\n"
    "  my ($a, $b) = ($1, $2 < length $page ? $2 : length($page) - 1);\n"
    "  print \"Status: 206 Partial Content\\r\\nContent-Type: text/html\\r\\n\"\n"
    "      . \"Content-Range: bytes $a-$b/\" . length($page) . \"\\r\\n\\r\\n\" . substr($page, $a, $b - $a + 1);\n"
    "  exit;\n"
    "}\n"
    "print \"Content-Type: text/html\\r\\n\\r\\n$page\";\n";

HttpdOptions FilterOptions(const std::string& ini = "BlockPostKeyWord=1\nBlockGetKeyWord=1\n") {
    HttpdOptions o;
    o.ini = ini;
    o.conf_files = {
        {"postkeycex.txt", "badword\n"},
        {"getkeyc.txt", "blockme\n"},
        {"getkeyd.txt", "blockme\n"},
        {"postshow.txt", kPostTemplate},
        {"getshow.txt", kGetTemplate},
    };
    o.site_files = {{"app.cgi", kAppCgi}, {"page.html", kPage}};
    o.extra_conf = "SetInputFilter i-qiv-resource-1\nSetOutputFilter o-qiv-resource-1\nAddHandler cgi-script .cgi\n";
    return o;
}

void MakeRunnable(const std::string& site_file) {
    ASSERT_EQ(::chmod((Httpd::doc_root() + site_file).c_str(), 0755), 0) << site_file;
}

// What the back end answers: the body of a POST, else the page.
std::string AppAnswer(const BackEndRequest& request) {
    if (request.method == "POST") {
        return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
               std::to_string(request.body.size()) + "\r\n\r\n" + request.body;
    }
    return BackEnd::Page(request, kPage);
}

// Behind each of these the command prefix reaches the application, not the
// module's handlers: its answers and the bodies sent to it are filtered.
TEST(Routing, CommandPrefixIsExemptOnlyWhereTheModuleAnswers) {
    BackEnd backend(AppAnswer);
    const std::string app = Httpd::doc_root() + "app.cgi";
    struct Case {
        const char* name;
        std::string conf;
    } cases[] = {
        {"proxy", Module("proxy") + Module("proxy_http") + "ProxyPass / http://127.0.0.1:" +
                      std::to_string(backend.port()) + "/\n"},
        {"rewrite of unknown paths to a script",
         Module("rewrite") + "RewriteEngine On\nRewriteCond %{DOCUMENT_ROOT}%{REQUEST_URI} !-f\n"
                             "RewriteRule ^/ " + app + " [L]\n"},
        {"fallback resource", "FallbackResource /app.cgi\n"},
        {"script alias", Module("alias") + "ScriptAliasMatch (?i)^/qiv(Show|Read)ApacheLog/ " + app + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpdOptions options = FilterOptions();
        options.extra_conf += c.conf;
        Httpd httpd(options);
        MakeRunnable("app.cgi");
        // The application is the one that answers.
        EXPECT_EQ(httpd.request("POST", "/qivShowApacheLog/comment", "a=fine").body, "a=fine");
        EXPECT_EQ(httpd.request("POST", "/qivShowApacheLog/comment", "a=badword").body,
                  strrepl2(kPostTemplate, "badword"));
        EXPECT_EQ(httpd.get("/qivShowApacheLog/page").body, strrepl(kGetTemplate, "blockme"));
        EXPECT_EQ(httpd.get("/QIVREADAPACHELOG/page").body, strrepl(kGetTemplate, "blockme"));
    }
}

// The patterns meet the file that is served or run, however the server got
// there: a directory's index, an included file, an error document.
TEST(Routing, FilePathPatternsHoldForTheFileFinallyServed) {
    HttpdOptions options;
    options.ini = "blockfilepath=1\n";
    options.conf_files["keyfilepath.txt"] = "*/uploads/*.cgi\n*/install/index.html\n*/private/*\n";
    options.site_files = {
        {"uploads/index.cgi", "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\nran %s\\n' \"$QUERY_STRING\"\n"},
        {"install/index.html", "<p>installer</p>\n"},
        {"private/notes.txt", "secret notes\n"},
        {"open/index.html", "<p>open</p>\n"},
        {"virtual.shtml", "before <!--#include virtual=\"/private/notes.txt\" --> after\n"},
        {"file.shtml", "before <!--#include file=\"private/notes.txt\" --> after\n"},
        {"cgi.shtml", "before <!--#include virtual=\"/uploads/index.cgi?x\" --> after\n"},
        {"go.cgi", "#!/bin/sh\nprintf 'Location: /private/notes.txt\\r\\n\\r\\n'\n"},
    };
    options.extra_conf = Module("include") + Module("negotiation") +
                         "DirectoryIndex index.html index.cgi\nAddHandler cgi-script .cgi\n"
                         "AddType text/html .shtml\nAddOutputFilter INCLUDES .shtml\n"
                         "<Directory \"" + Httpd::doc_root() + "\">\n  Options +Includes +MultiViews\n</Directory>\n"
                         "ErrorDocument 404 /private/notes.txt\n";
    Httpd httpd(options);
    MakeRunnable("uploads/index.cgi");
    MakeRunnable("go.cgi");
    const std::string uploads = BlockFilePathPage("*/uploads/*.cgi");
    const std::string install = BlockFilePathPage("*/install/index.html");
    struct Case {
        std::string method, target, expected;
        long status = 200;
    } cases[] = {
        {"GET", "/uploads/index.cgi", uploads},
        {"GET", "/uploads/", uploads},
        {"GET", "/uploads/?cmd=x", uploads},
        {"POST", "/uploads/", uploads},
        {"GET", "/install/", install},
        {"GET", "/install/index", install},  // negotiated
        {"GET", "/go.cgi", BlockFilePathPage("*/private/*")},  // a script's local redirect
        {"GET", "/open/", "<p>open</p>\n"},
        // An error document is served by an internal redirect, under the
        // error's status.
        {"GET", "/missing.html", BlockFilePathPage("*/private/*"), 404},
    };
    for (const auto& c : cases) {
        auto response = httpd.request(c.method, c.target, c.method == "POST" ? "a=1" : "");
        EXPECT_EQ(response.body, c.expected) << c.method << " " << c.target;
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    }
    // A refused include fails like any include that cannot be served; the
    // rest of the page goes out without the file.
    for (const char* page : {"/virtual.shtml", "/file.shtml", "/cgi.shtml"}) {
        auto response = httpd.get(page);
        EXPECT_EQ(response.body.find("secret"), std::string::npos) << page;
        EXPECT_EQ(response.body.find("ran"), std::string::npos) << page;
        EXPECT_EQ(response.body.rfind("before ", 0), 0u) << page << ": " << response.body;
        EXPECT_NE(response.body.find(" after\n"), std::string::npos) << page << ": " << response.body;
    }
}

const std::string kClean = "<html><body><p>" + std::string(300, 'z') + "</p></body></html>\n";

struct RangeCase {
    const char* range;
    size_t first, last;
};
const RangeCase kSlices[] = {{"bytes=0-38", 0, 38}, {"bytes=39-200", 39, 200}, {"bytes=30-40", 30, 40}};
// Each slice asked for by Range and by its older name.
const std::vector<std::pair<const char*, RangeCase>> kAskedSlices = [] {
    std::vector<std::pair<const char*, RangeCase>> asked;
    for (const char* name : {"Range", "Request-Range"}) {
        for (const RangeCase& slice : kSlices) asked.emplace_back(name, slice);
    }
    return asked;
}();

// A back end or script that cuts Range itself must get no Range: the filter
// judges the whole page, and httpd cuts what the filter passed, if anything.
TEST(Routing, RangeSlicesHoldNothingTheWholePageWouldNot) {
    BackEnd backend(AppAnswer);
    const std::string proxy =
        Module("proxy") + Module("proxy_http") + "ProxyPass /back/ http://127.0.0.1:" + std::to_string(backend.port()) + "/\n";
    const std::string by_type = "AddOutputFilterByType o-qiv-resource-1 text/html\n";
    struct Setup {
        const char* ini;
        bool by_type;  // inserted by mod_filter once the handler names the type
    } setups[] = {{"BlockGetKeyWord=1\n", false}, {"RepGetKeyWord=1\n", false}, {"BlockGetKeyWord=1\n", true}};
    for (const auto& setup : setups) {
        const char* ini = setup.ini;
        const bool mask = std::string(ini) == "RepGetKeyWord=1\n";
        HttpdOptions options = FilterOptions(ini);
        options.site_files["clean.html"] = kClean;
        if (setup.by_type) {
            const std::string set = "SetOutputFilter o-qiv-resource-1\n";
            options.extra_conf.replace(options.extra_conf.find(set), set.size(), by_type);
        }
        options.extra_conf += proxy;
        Httpd httpd(options);
        MakeRunnable("app.cgi");
        for (const char* target : {"/app.cgi", "/back/page", "/page.html"}) {
            for (const auto& [name, slice] : kAskedSlices) {
                SCOPED_TRACE(std::string(ini) + (setup.by_type ? "by type " : "") + target + " " + name + ": " +
                             slice.range);
                auto response = httpd.get(target, {std::string(name) + ": " + slice.range});
                if (!mask) {
                    EXPECT_EQ(response.status, 200);
                    EXPECT_EQ(response.body, strrepl(kGetTemplate, "blockme"));
                } else if (response.status == 206) {
                    EXPECT_EQ(response.body, kMaskedPage.substr(slice.first, slice.last - slice.first + 1));
                    EXPECT_EQ(response.header("content-range"), "bytes " + std::to_string(slice.first) + "-" +
                                                                    std::to_string(slice.last) + "/" +
                                                                    std::to_string(kPage.size()));
                } else {
                    // httpd cuts only a response that the handler wrote at once.
                    EXPECT_EQ(response.status, 200);
                    EXPECT_EQ(response.body, kMaskedPage);
                }
            }
        }
        // A static file comes at once: httpd cuts what the filter passed on.
        auto response = httpd.get("/page.html", {"Range: bytes=30-40"});
        if (mask) {
            EXPECT_EQ(response.status, 206);
            EXPECT_EQ(response.body, kMaskedPage.substr(30, 11));
        }
        response = httpd.get("/clean.html", {"Range: bytes=30-40"});
        EXPECT_EQ(response.status, 206) << ini;
        EXPECT_EQ(response.body, kClean.substr(30, 11)) << ini;
        for (const auto& request : backend.requests()) {
            EXPECT_EQ(request.header("range"), "") << request.target;
            EXPECT_EQ(request.header("request-range"), "") << request.target;
        }
    }
}

// Where the filter has nothing to judge, Range reaches the handler as sent.
TEST(Routing, RangePassesWhereTheFilterDoesNotJudge) {
    BackEnd backend(AppAnswer);
    HttpdOptions options = FilterOptions("BlockPostKeyWord=1\n");
    options.extra_conf += Module("proxy") + Module("proxy_http") + "ProxyPass /back/ http://127.0.0.1:" +
                          std::to_string(backend.port()) + "/\n";
    Httpd httpd(options);
    MakeRunnable("app.cgi");
    for (const char* target : {"/page.html", "/app.cgi", "/back/page"}) {
        auto response = httpd.get(target, {"Range: bytes=30-40"});
        EXPECT_EQ(response.status, 206) << target;
        EXPECT_EQ(response.body, kPage.substr(30, 11)) << target;
    }
    for (const char* target : {"/app.cgi", "/back/page"}) {
        auto response = httpd.get(target, {"Request-Range: bytes=30-40"});
        EXPECT_EQ(response.status, 206) << target;
        EXPECT_EQ(response.body, kPage.substr(30, 11)) << target;
    }
    ASSERT_EQ(backend.requests().size(), 2u);
    EXPECT_EQ(backend.requests()[0].header("range"), "bytes=30-40");
    EXPECT_EQ(backend.requests()[1].header("request-range"), "bytes=30-40");
}

}  // namespace
}  // namespace kestoval::test
