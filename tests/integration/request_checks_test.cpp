// The checks made before any handler runs: method, URL length, URL patterns
// and file-path patterns, and the Accept-Encoding rewrite.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "core/pages.h"
#include "harness/backend.h"
#include "harness/httpd.h"
#include "kestoval/build_settings.h"

namespace kestoval::test {
namespace {

// Every refusal page in this file is expected to carry this Content-Type;
// EachCheckOnAndOffAndTheirOrder checks it only for bodies that begin with "<html>".
const char* kPageType = "text/html; charset=gb2312";

// A request target of exactly n bytes that the echo handler answers.
std::string echo_target(size_t n, const std::string& query = "") {
    // The prefix "/t/echo?" is 8 bytes, so echo_target(101) adds 93 'x'. With the query
    // "%41%42%43" it is 17 bytes plus 84 'x', so each escape counts as three bytes. A query
    // already n bytes or longer is returned unpadded.
    std::string target = "/t/echo?" + query;
    if (target.size() < n) target += std::string(n - target.size(), 'x');
    return target;
}

std::string lines(size_t n, const std::string& filler, const std::string& last = "") {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += filler + std::to_string(i) + "\r\n";
    return text + last;
}

// Counts the responses in what came back on one connection.
size_t responses_in(const std::string& bytes) {
    size_t count = 0;
    // Each search starts one byte past the previous match, so every status-line prefix in the
    // bytes is counted once.
    for (size_t at = bytes.find("HTTP/1.1 "); at != std::string::npos; at = bytes.find("HTTP/1.1 ", at + 1)) ++count;
    return count;
}

// Each case needs its own server because its ini is part of the options the server starts with. A
// refusal is still status 200, and its body and Content-Length must match the golden file byte for
// byte.
TEST(RequestChecks, PagesMatchTheirGoldenBytes) {
    struct Case {
        const char* name;
        std::string ini;
        std::string method;
        std::string target;
        const char* golden;
    } cases[] = {
        {"method", "", "PUT", "/", "golden/reqmet_PUT.html"},
        {"url length", "urllen=100\n", "GET", echo_target(101), "golden/urllen_100.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpdOptions options;
        options.ini = c.ini;
        Httpd httpd(options);
        auto response = httpd.request(c.method, c.target);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.header("content-type"), kPageType);
        std::string golden = testdata(c.golden);
        // Stops the case if the golden file reads as empty, so a response is never compared
        // against nothing.
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(response.body, golden);
        EXPECT_EQ(response.header("content-length"), std::to_string(golden.size()));
    }
}

// All the cases share one server with default options. "get" and "pOsT" pass while "Put" and
// "GETX" are refused, so the whole method name is compared without regard to case, not by prefix.
TEST(RequestChecks, OnlyGetPostAndHeadPassByDefault) {
    Httpd httpd;
    struct Case {
        std::string method;
        bool refused;
    } cases[] = {
        {"OPTIONS", true}, {"PUT", true},  {"DELETE", true}, {"TRACE", true}, {"PROPFIND", true},
        {"Put", true},     {"GETX", true}, {"GET", false},   {"get", false},  {"POST", false},
        {"pOsT", false},   {"HEAD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto response = httpd.request(c.method, "/t/echo");
        EXPECT_EQ(response.status, 200);
        if (c.refused) {
            // The page shows the method as the client wrote it.
            EXPECT_EQ(response.body, ReqMetPage(c.method));
            // A refused request never reaches the echo handler, so that handler's header must be
            // absent. In the other branch, its presence shows that the request passed.
            EXPECT_EQ(response.header("x-echo-status"), "");
        } else {
            EXPECT_NE(response.header("x-echo-status"), "");
        }
    }
    // Core answers "OPTIONS *" on its own, ahead of fixups: still refused.
    std::string raw = httpd.raw("OPTIONS * HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    // The raw bytes are searched, not parsed, since this request goes around the `request` helper.
    EXPECT_NE(raw.find(ReqMetPage("OPTIONS")), std::string::npos) << raw;
}

// The body echoed back is the expected result for a request that passes. "chkreqmet=no" still
// refuses, so only 0 turns the method check off. A URL of exactly the limit passes and one byte
// over is refused. SQL patterns ignore case but meet the still-encoded target, so "%73elect" slips
// by. They apply in file order, and the first match names the page. Only 101 patterns are loaded.
// The checks run in the order method, URL length, SQL, file path. blocksql and blockfilepath are
// off for 0 or 2, and file path is off when its key is absent.
TEST(RequestChecks, EachCheckOnAndOffAndTheirOrder) {
    const std::string sql_rule = "*select*from*\n";
    const std::string sql_target = "/t/echo?q=select+a+from+b";
    struct Case {
        const char* name;
        std::string ini;
        std::map<std::string, std::string> conf_files;
        std::string method;
        std::string target;
        std::string body;      // sent, and echoed back when the request passes
        std::string expected;  // the page, or what passing requests get
    } cases[] = {
        {"method check off", "chkreqmet=0\n", {}, "PUT", "/t/echo", "abc", "abc"},
        {"method check on for any value but 0", "chkreqmet=no\n", {}, "PUT", "/t/echo", "abc", ReqMetPage("PUT")},
        {"url of exactly the limit", "urllen=100\n", {}, "GET", echo_target(100), "", ""},
        {"url one over the limit", "urllen=100\n", {}, "GET", echo_target(101), "", UrlLenPage(100)},
        {"query and escapes count", "urllen=100\n", {}, "GET", echo_target(101, "%41%42%43"), "", UrlLenPage(100)},
        {"no limit without the key", "", {}, "GET", echo_target(5000), "", ""},
        {"no limit with five digits", "urllen=99999\n", {}, "GET", echo_target(5000), "", ""},
        {"negative limit never refuses", "urllen=-1\n", {}, "GET", echo_target(5000), "", ""},
        {"sql pattern", "", {{"blocksql.txt", sql_rule}}, "GET", sql_target, "", BlockSqlPage("*select*from*")},
        {"sql pattern ignores case", "", {{"blocksql.txt", sql_rule}}, "GET", "/t/echo?q=SELECT+a+FROM+b", "",
         BlockSqlPage("*select*from*")},
        {"sql pattern sees the encoded target", "", {{"blocksql.txt", sql_rule}}, "GET",
         "/t/echo?q=%73elect+a+from+b", "", ""},
        {"sql check off", "blocksql=0\n", {{"blocksql.txt", sql_rule}}, "GET", sql_target, "", ""},
        {"sql check off by 2", "blocksql=2\n", {{"blocksql.txt", sql_rule}}, "GET", sql_target, "", ""},
        {"plain entry is the whole target", "", {{"blocksql.txt", "/t/echo?id=1\n"}}, "GET", "/t/echo?id=1", "",
         BlockSqlPage("/t/echo?id=1")},
        {"the first matching pattern in the list names the page", "",
         {{"blocksql.txt", "/never/\n*select*\n/t/echo?q=select+a+from+b\n/t/*\n*+b\n"}}, "GET", sql_target, "",
         BlockSqlPage("*select*")},
        {"plain entry is not a prefix", "", {{"blocksql.txt", "/t/echo?id=1\n"}}, "GET", "/t/echo?id=10", "", ""},
        {"101st pattern applies", "", {{"blocksql.txt", lines(100, "/never/") + sql_rule}}, "GET", sql_target, "",
         BlockSqlPage("*select*from*")},
        {"102nd pattern is not loaded", "", {{"blocksql.txt", lines(101, "/never/") + sql_rule}}, "GET", sql_target,
         "", ""},
        {"command urls are checked too", "", {{"blocksql.txt", "*qivshowapachelog*\n"}}, "GET",
         "/qivShowApacheLog/0123456789abcdef0123456789abcdef/dir/", "", BlockSqlPage("*qivshowapachelog*")},
        {"method before url length", "urllen=100\n", {}, "PUT", echo_target(101), "", ReqMetPage("PUT")},
        {"url length before sql", "urllen=100\n", {{"blocksql.txt", sql_rule}}, "GET", echo_target(101, "select+from"),
         "", UrlLenPage(100)},
        {"sql before file path", "blockfilepath=1\n", {{"blocksql.txt", sql_rule}, {"keyfilepath.txt", "*/f.txt\n"}},
         "GET", "/f.txt?select+a+from+b", "", BlockSqlPage("*select*from*")},
        {"file path", "blockfilepath=1\n", {{"keyfilepath.txt", "*/f.txt\n"}}, "GET", "/f.txt", "",
         BlockFilePathPage("*/f.txt")},
        {"file path off by default", "", {{"keyfilepath.txt", "*/f.txt\n"}}, "GET", "/f.txt", "", "file\n"},
        {"file path off by 2", "blockfilepath=2\n", {{"keyfilepath.txt", "*/f.txt\n"}}, "GET", "/f.txt", "",
         "file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpdOptions options;
        options.ini = c.ini;
        options.conf_files = c.conf_files;
        // Every case gets f.txt, so the file-path cases have a real file to serve or refuse.
        options.site_files["f.txt"] = "file\n";
        Httpd httpd(options);
        auto response = httpd.request(c.method, c.target, c.body);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.expected);
        // Only refusal pages begin with "<html>", since passing bodies here are short echoes or
        // "file\n".
        if (c.expected.rfind("<html>", 0) == 0) {
            EXPECT_EQ(response.header("content-type"), kPageType);
            EXPECT_EQ(response.header("x-echo-status"), "");
        }
    }
}

TEST(RequestChecks, FilePathPatternsOnMappedFiles) {
    HttpdOptions options;
    options.ini = "blockfilepath=1\n";
    // The patterns are written in upper case, yet each page names its pattern in lower case and
    // the lower-case targets are refused.
    options.conf_files["keyfilepath.txt"] = "; files nobody may fetch\n*/PRIVATE/*\n*.BAK\n*/index.html\n";
    options.site_files["private/data.txt"] = "secret\n";
    options.site_files["notes.bak"] = "old\n";
    options.site_files["public.txt"] = "public\n";
    options.site_files["index.html"] = "<html>index</html>\n";
    Httpd httpd(options);
    struct Case {
        std::string target;
        std::string expected;
    } cases[] = {
        {"/private/data.txt", BlockFilePathPage("*/private/*")},
        {"/notes.bak", BlockFilePathPage("*.bak")},
        {"/private/missing.txt", BlockFilePathPage("*/private/*")},
        {"/public.txt", "public\n"},
        {"/index.html", BlockFilePathPage("*/index.html")},
        // The directory's index is what is served.
        {"/", BlockFilePathPage("*/index.html")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto response = httpd.get(c.target);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.expected);
    }
}

// mod_proxy names a proxied request "proxy:URL", its query included, and a
// [P] rewrite does the same: the patterns judge the path that the back end
// serves, and nothing they refuse reaches it.
TEST(RequestChecks, FilePathPatternsOnProxiedPaths) {
    // The back end puts the target it received into its body, so each passing case shows which
    // path reached it.
    BackEnd backend([](const BackEndRequest& request) { return BackEnd::Page(request, "served " + request.target); });
    // The origin ends in '/', so ProxyPass maps "/back/notes.txt" to "/notes.txt", as the expected
    // bodies show.
    const std::string origin = "http://127.0.0.1:" + std::to_string(backend.port()) + "/";
    HttpdOptions options;
    options.ini = "blockfilepath=1\n";
    options.conf_files["keyfilepath.txt"] = "*.bak\n*/private/*\n";
    options.extra_conf = "LoadModule proxy_module /usr/lib/apache2/modules/mod_proxy.so\n"
                         "LoadModule proxy_http_module /usr/lib/apache2/modules/mod_proxy_http.so\n"
                         "LoadModule rewrite_module /usr/lib/apache2/modules/mod_rewrite.so\n"
                         "ProxyPass /back/ " + origin + "\n"
                         "RewriteEngine On\nRewriteRule ^/r/(.*)$ " + origin + "$1 [P]\n";
    Httpd httpd(options);
    const std::string bak = BlockFilePathPage("*.bak"), priv = BlockFilePathPage("*/private/*");
    struct Case {
        std::string target, expected;
    } cases[] = {
        {"/back/backup.bak", bak},
        {"/back/backup.bak?x=1", bak},
        {"/back/backup.bak?", bak},
        {"/r/backup.bak?x=1", bak},
        {"/r/backup.bak?", bak},
        {"/back/private/notes.txt?x=1", priv},
        {"/r/private/notes.txt?x=1", priv},
        // An escaped '?' or '#' is where a back end that decodes first ends the name.
        {"/back/backup.bak%3fx=1", bak},
        {"/back/backup.bak%23x", bak},
        {"/r/backup.bak%23x", bak},
        // The query is no part of the path.
        {"/back/notes.txt?f=/private/x", "served /notes.txt?f=/private/x"},
        {"/r/notes.txt?f=a.bak", "served /notes.txt?f=a.bak"},
        {"/back/notes.txt", "served /notes.txt"},
    };
    std::vector<std::string> passed;
    for (const Case& c : cases) {
        // An HTTP/1.0 request without keep-alive lets the raw read end when the server closes the
        // connection.
        const std::string answer = httpd.raw("GET " + c.target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        const size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << c.target << ": " << answer;
        // Refusals and proxied answers alike must come back with status 200.
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << c.target << ": " << answer;
        EXPECT_EQ(answer.substr(body + 4), c.expected) << c.target;
        // The seven characters of "served " are dropped, leaving the target that the back end
        // should have seen.
        if (c.expected.rfind("served ", 0) == 0) passed.push_back(c.expected.substr(7));
    }
    std::vector<std::string> reached;
    for (const BackEndRequest& request : backend.requests()) reached.push_back(request.target);
    // The back end must have seen exactly the passing targets, in order: no refused request, query
    // or escape reached it.
    EXPECT_EQ(reached, passed);
}

// A refused request's body never reaches a handler, yet the connection must
// stay usable: the next request on it is answered on its own.
TEST(RequestChecks, RefusedRequestsKeepTheConnectionInStep) {
    HttpdOptions options;
    options.conf_files["blocksql.txt"] = "*select*from*\n";
    // With the body filters in place, a refused body must not reach them
    // either: a keyword in it would otherwise bring a second page.
    options.ini = "BlockPostKeyWord=1\n";
    options.conf_files["postkeyc.txt"] = "forbidden\n";
    options.conf_files["postshow.txt"] = "<html>keyword {!postkey!}</html>";
    options.extra_conf = "SetInputFilter i-qiv-resource-1\nSetOutputFilter o-qiv-resource-1\n";
    Httpd httpd(options);
    // Over 300000 bytes are sent, so the server must read past the whole refused body before it
    // can parse the request that follows.
    const std::string big = "text=forbidden&" + std::string(300000, 'b');
    // Connection: close ends the exchange after the second request, so `raw` returns once both
    // answers are in.
    const std::string next = "GET /t/echo HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* name;
        std::string first;
        std::string page;
    } cases[] = {
        {"method with body", "PUT /t/echo HTTP/1.1\r\nHost: a\r\nContent-Length: 9\r\n\r\nforbidden",
         ReqMetPage("PUT")},
        {"pattern with large body",
         "POST /t/echo?select+from HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" +
             big,
         BlockSqlPage("*select*from*")},
        {"pattern with chunked body",
         "POST /t/echo?select+from HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
         "9\r\nforbidden\r\n0\r\n\r\n",
         BlockSqlPage("*select*from*")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = httpd.raw(c.first + next);
        // Exactly two answers show that the leftover body was not read as a request of its own.
        EXPECT_EQ(responses_in(out), 2u) << out.substr(0, 2000);
        auto page_at = out.find(c.page);
        auto echo_at = out.find("X-Echo-Eos: 1");
        EXPECT_NE(page_at, std::string::npos);
        EXPECT_NE(echo_at, std::string::npos);
        // "X-Echo-Eos: 1" marks the echo handler's answer, which must come after the refusal page.
        EXPECT_LT(page_at, echo_at);
        EXPECT_EQ(out.find("<html>keyword"), std::string::npos);
    }
}

TEST(RequestChecks, AcceptEncodingRewrite) {
    // The token comes from the build settings, and the case-changed copy tests whether a header
    // already holding it is left alone.
    const std::string token = KESTOVAL_NO_ENCODING_TOKEN;
    std::string upper_token = token;
    for (char& ch : upper_token) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string html = "<html><body>";
    // Two hundred lines give DEFLATE enough repetitive text to compress whenever it is allowed to.
    for (int i = 0; i < 200; ++i) html += "compressible line " + std::to_string(i) + "\n";
    html += "</body></html>\n";
    struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> headers;
        std::string seen;      // Accept-Encoding as the handler saw it
        std::string encoding;  // Content-Encoding of the compressible page
    } cases[] = {
        {"no header", "disgzip=1\n", {}, token, ""},
        {"gzip", "disgzip=1\n", {"Accept-Encoding: gzip"}, token, ""},
        {"deflate", "disgzip=1\n", {"Accept-Encoding: deflate"}, token, ""},
        {"token in other case kept", "disgzip=1\n", {"Accept-Encoding: " + upper_token}, upper_token, ""},
        {"off", "disgzip=0\n", {"Accept-Encoding: gzip"}, "gzip", "gzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpdOptions options;
        options.ini = c.ini;
        options.site_files["page.html"] = html;
        // DEFLATE is added for text/html, so the Content-Encoding of page.html shows what the
        // rewrite left for it to act on.
        options.extra_conf = "AddOutputFilterByType DEFLATE text/html\n";
        Httpd httpd(options);
        auto echo = httpd.get("/t/echo", c.headers);
        EXPECT_EQ(echo.header("x-seen-accept-encoding"), c.seen);
        auto page = httpd.get("/page.html", c.headers);
        EXPECT_EQ(page.header("content-encoding"), c.encoding);
        // An uncompressed answer must also be the page byte for byte, not just lack the header.
        if (c.encoding.empty()) {
            EXPECT_EQ(page.body, html);
        }
    }
}

}  // namespace
}  // namespace kestoval::test
