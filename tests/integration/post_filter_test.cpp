// The POST body filter against a real server: refusals, records, exemptions,
// and what the reader and the connection see after a refusal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/gbk_texts.h"
#include "core/pages.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

const std::string kMuma = "\xC4\xBE\xC2\xED";          // a GBK keyword
const std::string kMumaUtf8Escaped = "%E6%9C%A8%E9%A9%AC";  // the same word, UTF-8, percent-encoded
const std::string kPostTemplate = "<p>refused: {!postkey!}</p>";
const std::string kIpTemplate = "<p>no POST from {!postip!}</p>";

HttpdOptions FilterOptions(const std::string& ini) {
    HttpdOptions o;
    o.ini = ini;
    o.conf_files = {
        {"postkeycex.txt", "BadWord\nxyz\n" + kMuma + "\n"},
        {"postkeyc.txt", "abc\n"},
        {"postkeybex.txt", "rec1\nrec2\nrec3\n"},
        {"postkeyb.txt", "smartrec\n"},
        {"postdna.txt", "exempt.test\n*.free.test\n"},
        {"postshow.txt", kPostTemplate},
        {"postipshow.txt", kIpTemplate},
    };
    o.extra_conf = "SetInputFilter i-qiv-resource-1\n" + vhost_answering_to("exempt.test *.free.test");
    return o;
}

const char* kKeywordIni = "BlockPostKeyWord=1\nChkPostKeyWord=1\n";

// Everything the log directory holds, one text.
std::string AllLogs() {
    std::string all;
    for (const auto& name : Httpd::log_files()) all += Httpd::read_file(Httpd::log_dir() + name);
    return all;
}

// Keywords of the records in the log, in file order, each with its verdict.
std::vector<std::string> LoggedKeywords() {
    std::vector<std::string> out;
    std::string all = AllLogs();
    for (size_t at = 0; at < all.size();) {
        size_t blocked = all.find(gbk::kLogKeywordBlocked, at);
        size_t recorded = all.find(gbk::kLogKeywordRecorded, at);
        size_t hit = std::min(blocked, recorded);
        if (hit == std::string::npos) break;
        size_t start = hit + (hit == blocked ? gbk::kLogKeywordBlocked.size() : gbk::kLogKeywordRecorded.size());
        size_t end = all.find("\r\n", start);
        out.push_back(std::string(hit == blocked ? "blocked:" : "recorded:") + all.substr(start, end - start));
        at = end;
    }
    return out;
}

// Sends pieces on one connection with a pause between them, so that each
// arrives in a read of its own; returns all that comes back.
std::string SendInPieces(int port, const std::vector<std::string>& pieces, int pause_ms) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
    for (const auto& piece : pieces) {
        ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    std::string out;
    char buf[65536];
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, 3000) > 0) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string PostHead(size_t length, const std::string& path = "/t/echo") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           "Connection: close\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A body of Content-Length in writes cut at the given offsets.
std::vector<std::string> InWrites(const std::string& body, const std::vector<size_t>& cuts) {
    std::vector<std::string> writes = {PostHead(body.size())};
    size_t from = 0;
    for (size_t cut : cuts) {
        writes.push_back(body.substr(from, cut - from));
        from = cut;
    }
    writes.push_back(body.substr(from));
    return writes;
}

std::string BodyOf(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

TEST(PostFilter, RefusesWithTheMatchingPage) {
    Httpd httpd(FilterOptions(kKeywordIni));
    struct Case {
        const char* name;
        std::string body;
        std::string page;
        std::string method = "POST";
    };
    const std::vector<Case> cases = {
        {"raw keyword, other letter case", "a=1&text=xxBADWORDxx", strrepl2(kPostTemplate, "badword")},
        {"method in small letters", "text=badword", strrepl2(kPostTemplate, "badword"), "post"},
        {"smart keyword behind a dash and a blank", "text=a-b c", strrepl2(kPostTemplate, "abc")},
        {"smart keyword around &nbsp;", "text=a&nbsp;bc", strrepl2(kPostTemplate, "abc")},
        {"smart keyword between dots", "text=A.B.C.", strrepl2(kPostTemplate, "abc")},
        {"GBK keyword sent as escaped UTF-8", "text=" + kMumaUtf8Escaped, strrepl2(kPostTemplate, kMuma)},
        {"GBK keyword as sent", "text=" + kMuma, strrepl2(kPostTemplate, kMuma)},
        {"page trojan before unescaping", "<script src=http://%31%32%33%34%35.cn/a.js></script>", BlockGuamaPage()},
        {"script trojan: require $_REQUEST", "<?php require($_REQUEST['a']); ?>", BlockMumaPage()},
        {"script trojan: require $var", "<? require($x); ?>", BlockMumaPage()},
        {"script trojan: @include $_POST", "<?@include($_POST['a']);?>", BlockMumaPage()},
        {"script trojan: eval $_POST, escaped", "%3C%3Fphp%20eval(%24_POST%5Bx%5D)%3F%3E", BlockMumaPage()},
        {"page trojan: iframe", "<iframe src=x width=0 height=0></iframe>", BlockGuamaPage()},
        {"page trojan: encoded script", "<SCRIPT language=JScript.Encode src=x></script>", BlockGuamaPage()},
        {"page trojan: onload redirect", "<body onload=window.location='x'></body>", BlockGuamaPage()},
        {"script trojan completed before the page trojan as received",
         "<?php eval($_POST[x])?><script src=http://%31%32%33%34%35.cn/a.js></script>", BlockMumaPage()},
        {"both completed at one byte: the page trojan as received first",
         "<script src=http://%31%32%33%34%35.cn/a.js><?php eval($_POST[x])</script>", BlockGuamaPage()},
        {"script trojan before keywords", "badword <?php eval($_POST[x])?>", BlockMumaPage()},
        {"page trojan before keywords", "badword <iframe src=x width=0 height=0></iframe>", BlockGuamaPage()},
    };
    for (const auto& c : cases) {
        auto response = httpd.request(c.method, "/t/echo", c.body);
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(response.body, c.page) << c.name;
        EXPECT_EQ(response.header("content-type"), "text/html; charset=gb2312") << c.name;
        EXPECT_EQ(response.header("content-length"), std::to_string(c.page.size())) << c.name;
    }
}

TEST(PostFilter, PassesWhatNoRuleMatches) {
    Httpd httpd(FilterOptions(kKeywordIni));
    struct Case {
        const char* name;
        std::string method, path, body;
        std::vector<std::string> headers;
    };
    const std::vector<Case> cases = {
        {"ordinary keyword is not stripped", "POST", "/t/echo", "text=x-y z", {}},
        {"exempt host", "POST", "/t/echo", "badword", {"Host: exempt.test"}},
        {"exempt host by pattern", "POST", "/t/echo", "badword", {"Host: www.FREE.test"}},
    };
    for (const auto& c : cases) {
        auto response = httpd.request(c.method, c.path, c.body, c.headers);
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
        EXPECT_EQ(response.header("x-echo-eos"), "1") << c.name;
    }
    // The module's own commands answer without reading a body worth checking.
    EXPECT_NE(httpd.request("POST", "/qivShowApacheLog/x", "badword").body, strrepl2(kPostTemplate, "badword"));

    auto get = httpd.raw("GET /t/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 7\r\n\r\nbadword");
    EXPECT_EQ(BodyOf(get), "badword") << "a GET body is not looked at";
    EXPECT_EQ(LoggedKeywords(), std::vector<std::string>{}) << "nothing above is a keyword hit";
}

TEST(PostFilter, RecordsEachHitInListOrderAndPasses) {
    Httpd httpd(FilterOptions(kKeywordIni));
    std::string body = "rec3 rec1 s-m-a-r-t-r-e-c rec2";
    auto response = httpd.request("POST", "/t/echo", body);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(LoggedKeywords(),
              (std::vector<std::string>{"recorded:rec1", "recorded:rec2", "recorded:rec3", "recorded:smartrec"}));
}

// A 1 MB body that repeats 1,000 record keywords in every piece, read as the
// network hands it over and as one bucket: each keyword gives one record, in
// the order first found, and the log grows by those records alone.
TEST(PostFilter, RecordsEachKeywordOncePerBody) {
    std::string list, round;
    std::vector<std::string> want;
    for (int i = 0; i < 1000; ++i) {
        char entry[8];
        std::snprintf(entry, sizeof entry, "kw%04d", i);
        list += std::string(entry) + "\n";
        round += std::string(entry) + " ";
        want.push_back(std::string("recorded:") + entry);
    }
    std::string body;
    while (body.size() + round.size() <= 1048000) body += round;
    for (const char* filters : {"i-qiv-resource-1", "i-qiv-resource-1;kestoval-whole-body"}) {
        HttpdOptions o;
        o.ini = "ChkPostKeyWord=1\n";
        o.conf_files = {{"postkeyb.txt", list}};
        o.extra_conf = std::string("SetInputFilter ") + filters + "\n";
        o.one_process = true;
        Httpd httpd(o);
        ASSERT_EQ(httpd.get("/favicon.ico").status, 404);  // loads the configuration
        const size_t before = AllLogs().size();
        EXPECT_TRUE(httpd.request("POST", "/t/echo", body).body == body) << filters;
        EXPECT_EQ(LoggedKeywords(), want) << filters;
        EXPECT_LT(AllLogs().size() - before, want.size() * 512) << filters;
    }
}

TEST(PostFilter, BlockAndRecordHitsGiveOnlyTheBlockedRecord) {
    Httpd httpd(FilterOptions(kKeywordIni));
    auto response = httpd.request("POST", "/t/echo", "rec1 badword smartrec");
    EXPECT_EQ(response.body, strrepl2(kPostTemplate, "badword"));
    EXPECT_EQ(LoggedKeywords(), std::vector<std::string>{"blocked:badword"});
}

// Ordinary keywords written with blanks (which the list load drops), with
// signs or with a part of "nbsp" match only as they stand in the list, though
// the smart lists are tested on the same body.
TEST(PostFilter, OrdinaryKeywordsMatchOnlyAsListed) {
    HttpdOptions o = FilterOptions(kKeywordIni);
    o.conf_files["postkeycex.txt"] = "BadWord\ndrop table\nmail@evil.com\nnbsp\n";
    Httpd httpd(o);
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::string refused_by;  // empty: passes
    } cases[] = {
        {"as listed, other letter case", {"q=DROPTABLE users"}, "droptable"},
        {"split between reads", {"q=drop", "table"}, "droptable"},
        {"blank as written", {"q=drop table"}, ""},
        {"escaped blank", {"q=drop%20table"}, ""},
        {"sign for the blank", {"q=drop-table"}, ""},
        {"signs, escaped", {"to=mail%40evil%2Ecom"}, "mail@evil.com"},
        {"signs elsewhere", {"to=mail.evil@com"}, ""},
        {"a keyword broken by a sign", {"t=bad-word"}, ""},
        {"a keyword broken by an escaped blank", {"t=bad%20word"}, ""},
        {"a keyword broken by a space unit, split between reads", {"t=bad&nb", "sp;", "word"}, "nbsp"},
        {"part of nbsp in a space unit", {"t=x&NBSP;y"}, "nbsp"},
        {"smart keyword across signs", {"t=a-b c"}, "abc"},
    };
    for (const Case& c : cases) {
        std::string body;
        std::vector<size_t> cuts;
        for (const std::string& r : c.reads) {
            if (!body.empty()) cuts.push_back(body.size());
            body += r;
        }
        const std::string got = BodyOf(SendInPieces(httpd.port(), InWrites(body, cuts), 100));
        EXPECT_EQ(got, c.refused_by.empty() ? body : strrepl2(kPostTemplate, c.refused_by)) << c.name;
    }
}

TEST(PostFilter, WithoutOrdinaryListsTheStripSeesTheTextAsReceived) {
    // Lowering comes with the first list tested: "&NBSP;" is a unit only
    // once an ordinary list has lowered it.
    struct Case {
        const char* name;
        std::string ordinary;
        bool refused;
    } cases[] = {{"no ordinary lists", "", false}, {"an ordinary list", "other\n", true}};
    for (const Case& c : cases) {
        HttpdOptions o = FilterOptions(kKeywordIni);
        o.conf_files["postkeycex.txt"] = c.ordinary;
        o.conf_files["postkeybex.txt"] = "";
        Httpd httpd(o);
        auto response = httpd.request("POST", "/t/echo", "text=a&NBSP;bc");
        EXPECT_EQ(response.body, c.refused ? strrepl2(kPostTemplate, "abc") : "text=a&NBSP;bc") << c.name;
        response = httpd.request("POST", "/t/echo", "text=A&nbsp;BC");
        EXPECT_EQ(response.body, strrepl2(kPostTemplate, "abc")) << c.name << ", lower-case nbsp";
    }
}

TEST(PostFilter, AddressRule) {
    struct Case {
        const char* name;
        int mode;
        std::string list;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"listed address may not post", 1, "10.0.0.1\n127.0.0.1\n", true},
        {"unlisted address may post", 1, "10.0.0.1\n", false},
        {"only listed addresses may post", 2, "10.0.0.1\n10.0.0.2\n", true},
        {"listed by pattern may post", 2, "10.0.0.1\n127.0.0.*\n", false},
        {"empty list refuses nobody (1)", 1, "", false},
        {"empty list refuses nobody (2)", 2, "", false},
    };
    for (const auto& c : cases) {
        auto options = FilterOptions("postip=" + std::to_string(c.mode) + "\n");
        options.conf_files["postip.txt"] = c.list;
        Httpd httpd(options);
        auto response = httpd.request("POST", "/t/echo", "hello");
        EXPECT_EQ(response.body, c.refused ? strreplip(kIpTemplate, "127.0.0.1") : "hello") << c.name;
        EXPECT_EQ(LoggedKeywords(), std::vector<std::string>{}) << c.name;
    }
}

TEST(PostFilter, ExemptHostSkipsAddressRuleAndSizeLimit) {
    auto options = FilterOptions("postip=1\npostsize=5\nBlockPostKeyWord=1\n");
    options.conf_files["postip.txt"] = "127.0.0.1\n";
    Httpd httpd(options);
    EXPECT_EQ(httpd.request("POST", "/t/echo", "badword and more", {"Host: exempt.test"}).body, "badword and more");
    EXPECT_EQ(httpd.request("POST", "/t/echo", "badword and more").body, strreplip(kIpTemplate, "127.0.0.1"));
}

// The Host header is the client's word: a listed name exempts a request only
// where the virtual host that serves it answers to that name.
TEST(PostFilter, ExemptHostOnlyWhereTheVirtualHostAnswersToIt) {
    auto options = FilterOptions(kKeywordIni);
    options.extra_conf = "SetInputFilter i-qiv-resource-1\n";
    Httpd httpd(options);
    const std::string page = strrepl2(kPostTemplate, "badword");
    for (const char* host : {"Host: exempt.test", "Host: EXEMPT.TEST", "Host: exempt.test.", "Host: www.free.test"}) {
        EXPECT_EQ(httpd.request("POST", "/t/echo", "badword", {host}).body, page) << host;
    }
}

// postsize limits the body, not one read of it.
TEST(PostFilter, SizeLimitCountsTheWholeBody) {
    Httpd httpd(FilterOptions("postsize=1048576\n"));
    const std::string page = PostSizePage(1048576);
    const std::string body(5 * 1024 * 1024, 'x');
    // Announced by Content-Length: refused before a byte is read.
    auto announced = httpd.request("POST", "/t/echo", body);
    EXPECT_EQ(announced.body, page);
    // Chunked: refused once the bytes read pass the limit.
    std::string chunked = "POST /t/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                          "Connection: close\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += 65536) chunked += "10000\r\n" + body.substr(at, 65536) + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_EQ(BodyOf(httpd.raw(chunked, 5000)).find(page), 0u);
    // At the limit in pieces, the body passes whole.
    const std::string at_limit(1048576, 'y');
    EXPECT_EQ(httpd.request("POST", "/t/echo", at_limit).body, at_limit);
}

// Host and address lists are looked at in their first 1000 entries; the
// loader keeps 1001.
TEST(PostFilter, HostAndAddressListsEndAfterAThousandEntries) {
    auto filler = [](size_t n, const std::string& pattern) {
        std::string lines;
        for (size_t i = 0; i < n; ++i) lines += pattern + std::to_string(i) + "\n";
        return lines;
    };
    const std::string page = strrepl2(kPostTemplate, "badword");
    const std::string ip_page = strreplip(kIpTemplate, "127.0.0.1");
    struct Case {
        const char* name;
        std::string ini, file, list;
        std::string answer;
    } cases[] = {
        {"exempt host as entry 1000", kKeywordIni, "postdna.txt", filler(999, "h") + "127.0.0.1\n", "badword"},
        {"exempt host as entry 1001", kKeywordIni, "postdna.txt", filler(1000, "h") + "127.0.0.1\n", page},
        {"refused address as entry 1000", "postip=1\n", "postip.txt", filler(999, "10.9.") + "127.0.0.1\n", ip_page},
        {"refused address as entry 1001", "postip=1\n", "postip.txt", filler(1000, "10.9.") + "127.0.0.1\n",
         "badword"},
        {"allowed address as entry 1000", "postip=2\n", "postip.txt", filler(999, "10.9.") + "127.0.0.1\n",
         "badword"},
        {"allowed address as entry 1001", "postip=2\n", "postip.txt", filler(1000, "10.9.") + "127.0.0.1\n",
         ip_page},
    };
    for (const auto& c : cases) {
        auto options = FilterOptions(c.ini);
        options.conf_files[c.file] = c.list;
        Httpd httpd(options);
        EXPECT_EQ(httpd.request("POST", "/t/echo", "badword").body, c.answer) << c.name;
    }
}

TEST(PostFilter, SizeLimitCountsReadsTogether) {
    Httpd httpd(FilterOptions("postsize=100\n"));
    std::string body(300, 'x');
    EXPECT_EQ(httpd.request("POST", "/t/echo", body).body, PostSizePage(100));

    // No length announced: three reads of 100 bytes pass the limit together.
    const std::string head = "POST /t/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                             "Connection: close\r\n\r\n";
    const std::string chunk = "64\r\n" + body.substr(0, 100) + "\r\n";
    auto pieces = SendInPieces(httpd.port(), {head, chunk, chunk, chunk + "0\r\n\r\n"}, 100);
    EXPECT_EQ(BodyOf(pieces), PostSizePage(100)) << pieces;
    auto at_limit = SendInPieces(httpd.port(), {head, chunk, "0\r\n\r\n"}, 100);
    EXPECT_NE(at_limit.find("\r\n\r\n" + body.substr(0, 100)), std::string::npos) << at_limit;
}

// A NUL is a byte like any other: it hides nothing behind it.
TEST(PostFilter, NulHidesNothing) {
    Httpd httpd(FilterOptions(kKeywordIni));
    const std::string page = strrepl2(kPostTemplate, "badword");
    for (const std::string& body : {std::string("x=%00&a=badword"), std::string("x=\0&a=badword", 14)}) {
        EXPECT_TRUE(httpd.request("POST", "/t/echo", body).body == page) << body.size();
    }
}

// A filter below ours may hand over the whole body in one data bucket: it is
// scanned whole, whatever its length.
TEST(PostFilter, LongDataBucketsAreScannedWhole) {
    auto options = FilterOptions(kKeywordIni);
    options.extra_conf = "SetInputFilter i-qiv-resource-1;kestoval-whole-body\n";
    Httpd httpd(options);
    const std::string page = strrepl2(kPostTemplate, "badword");
    for (size_t word_at : {8184, 7993, 7994, 7996, 7999, 8000, 9000, 150000}) {
        std::string body(200000, 'x');
        body.replace(word_at, 7, "badword");
        EXPECT_TRUE(httpd.request("POST", "/t/echo", body).body == page) << word_at;
    }
}

// A keyword split between reads is found: two writes, two chunks, a byte at a
// time, and a single write whose length puts it across the network's cuts.
TEST(PostFilter, KeywordSplitAcrossReadsIsFound) {
    Httpd httpd(FilterOptions(kKeywordIni));
    const std::string page = strrepl2(kPostTemplate, "badword");
    EXPECT_EQ(BodyOf(SendInPieces(httpd.port(), {PostHead(12), "text=bad", "word"}, 100)), page);
    EXPECT_EQ(BodyOf(SendInPieces(httpd.port(), {PostHead(17), "text=%62a", "dw%6Frd"}, 100)), page)
        << "escaped, the cut between the two pieces";
    const std::string chunked_head = "POST /t/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                                     "Connection: close\r\n\r\n";
    EXPECT_EQ(BodyOf(SendInPieces(httpd.port(), {chunked_head, "8\r\ntext=bad\r\n", "4\r\nword\r\n0\r\n\r\n"}, 100)),
              page);
    std::vector<std::string> bytes = {PostHead(12)};
    for (char c : std::string("text=badword")) bytes.push_back(std::string(1, c));
    EXPECT_EQ(BodyOf(SendInPieces(httpd.port(), bytes, 50)), page) << "a byte every 50 ms";

    std::vector<size_t> paddings;
    for (size_t n = 7855; n <= 7880; ++n) paddings.push_back(n);
    for (size_t n = 7985; n <= 8000; ++n) paddings.push_back(n);
    for (size_t n = 8170; n <= 8190; ++n) paddings.push_back(n);
    for (size_t n : paddings) {
        const std::string body = "a=" + std::string(n, 'x') + "badword";
        EXPECT_TRUE(BodyOf(SendInPieces(httpd.port(), {PostHead(body.size()) + body}, 0)) == page) << n;
    }
}

// Trojan patterns are matched over the body as one text, whatever reads
// bring it in: chunks, TCP writes, the network's cuts near byte 8000.
TEST(PostFilter, TrojanSplitAcrossReadsIsStopped) {
    Httpd httpd(FilterOptions(""));
    const std::string chunked_head = "POST /t/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                                     "Connection: close\r\n\r\n";
    const std::string iframe = "a=<iframe src=http://evil.example/x width=0 height=0></iframe>";
    const std::string raw_script = "<script src=http://%31%32%33%34%35.cn/a.js></script>";
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::string page;
    };
    const std::vector<Case> cases = {
        {"script trojan in two chunks of one write",
         {chunked_head + "7\r\na=<?php\r\n14\r\n eval($_POST[x]); ?>\r\n0\r\n\r\n"}, BlockMumaPage()},
        {"page trojan in two chunks", {chunked_head, "1b\r\n" + iframe.substr(0, 27) + "\r\n",
                                       "23\r\n" + iframe.substr(27) + "\r\n0\r\n\r\n"}, BlockGuamaPage()},
        {"page trojan in two writes", InWrites(iframe, {30}), BlockGuamaPage()},
        {"page trojan as received, cut inside an escape", InWrites(raw_script, {29}), BlockGuamaPage()},
        {"escaped script trojan, cut inside escapes", InWrites("%3C%3Fphp eval($_POST[x])%3F>", {5, 26}),
         BlockMumaPage()},
        // The reads after the cut long enough to be judged where they lie.
        {"page trojan as received, cut inside an escape, a long read after",
         InWrites(raw_script + std::string(100, 'x'), {29}), BlockGuamaPage()},
        {"escaped script trojan, cut inside an escape, a long read after",
         InWrites("%3C%3Fphp eval($_POST[x])%3F>" + std::string(100, 'x'), {2}), BlockMumaPage()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BodyOf(SendInPieces(httpd.port(), c.writes, 100)), c.page) << c.name;
    }
    // Its literals out of order, a body passes in pieces as it does whole.
    const std::string reversed = "a=</iframe> height=0 width=0 <iframe src=x>";
    EXPECT_EQ(BodyOf(SendInPieces(httpd.port(), InWrites(reversed, {20}), 100)), reversed);

    // One write whose trojan begins a few bytes before a cut: the network
    // hands over the connection's bytes 8000 at a time; a buffering filter
    // below ours hands on the whole body, which is judged 8000 bytes a piece.
    const std::string trojan = "<?php eval($_POST[x]); ?>";
    for (bool whole : {false, true}) {
        HttpdOptions o = FilterOptions("");
        if (whole) o.extra_conf = "SetInputFilter i-qiv-resource-1;kestoval-whole-body\n";
        Httpd one(o);
        const size_t cut = whole ? 8000 : 8000 - PostHead(10000).size();
        for (size_t before = 1; before < trojan.size(); before += 2) {
            const std::string body = std::string(cut - before, 'x') + trojan + std::string(100, 'x');
            EXPECT_TRUE(BodyOf(SendInPieces(one.port(), {PostHead(body.size()) + body}, 0)) == BlockMumaPage())
                << (whole ? "whole body" : "network") << ", trojan " << before << " bytes before the cut";
        }
    }
}

namespace h2 {

struct Upload {
    std::vector<std::string> parts;
    size_t next = 0;
};

size_t ReadPart(char* out, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    if (up->next == up->parts.size()) return 0;
    // Each part its own DATA frame, read by the server on its own.
    if (up->next > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string& part = up->parts[up->next++];
    if (part.size() > size * count) return CURL_READFUNC_ABORT;
    std::memcpy(out, part.data(), part.size());
    return part.size();
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// POSTs the parts over cleartext HTTP/2 as one body; the answer's body.
std::string Post(int port, std::vector<std::string> parts) {
    Upload up{std::move(parts)};
    std::string body;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/t/echo";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE));
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // With the length known, the last part ends the stream: a page sent
    // before an empty closing frame arrives would come with a reset that
    // this curl takes for a failure.
    size_t size = 0;
    for (const std::string& part : up.parts) size += part.size();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPart);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? body : "curl: " + std::string(curl_easy_strerror(rc));
}

}  // namespace h2

TEST(PostFilter, TrojanSplitAcrossHttp2FramesIsStopped) {
    const std::string http2 = "/usr/lib/apache2/modules/mod_http2.so";
    if (::access(http2.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << http2;
    HttpdOptions o = FilterOptions("");
    o.extra_conf += "LoadModule http2_module " + http2 + "\nProtocols h2c http/1.1\n";
    Httpd httpd(o);
    EXPECT_EQ(h2::Post(httpd.port(), {"a=<iframe src=http://evil.example/x wid", "th=0 height=0></iframe>"}),
              BlockGuamaPage());
    EXPECT_EQ(h2::Post(httpd.port(), {"a=<?php ev", "al($_POST[x]); ?>"}), BlockMumaPage());
    EXPECT_EQ(h2::Post(httpd.port(), {"a=<?php", " echo 1; ?>"}), "a=<?php echo 1; ?>");
}

TEST(PostFilter, MissingTemplateGivesAnEmptyPage) {
    auto options = FilterOptions(kKeywordIni);
    options.conf_files.erase("postshow.txt");
    Httpd httpd(options);
    auto response = httpd.request("POST", "/t/echo", "badword");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.header("content-length"), "0");
}

// The reader learns that the body was cut off, what it writes afterwards
// never follows the page, and the connection ends with the page.
TEST(PostFilter, AfterARefusalTheReaderStopsAndTheConnectionEnds) {
    auto options = FilterOptions(kKeywordIni);
    options.servers = 1;
    options.threads_per_child = 2;
    Httpd httpd(options);

    // Far more body than one read takes, then a second request behind it.
    std::string body = "badword" + std::string(64 * 1024, 'x');
    std::string page = strrepl2(kPostTemplate, "badword");
    std::string pipelined = PostHead(body.size()) + body + "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string raw = httpd.raw(pipelined);
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("Connection: close\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Content-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos) << raw;
    EXPECT_EQ(BodyOf(raw), page) << "nothing may follow the page on the connection";

    // Refused in a later read: the handler has a clean first part in hand and
    // answers with it (more than it buffers), which must not follow the page.
    std::string clean = "text=" + std::string(9000, 'c') + "&";
    auto late = SendInPieces(httpd.port(), {PostHead(clean.size() + 9), clean, "x=badword"}, 100);
    EXPECT_TRUE(BodyOf(late) == page) << BodyOf(late).size() << " bytes after the headers";

    // Refused reads in a row must not tie up the two workers.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(httpd.request("POST", "/t/echo", "text=badword" + std::to_string(i)).body, page) << i;
    }
    EXPECT_EQ(httpd.get("/").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    std::string log = httpd.error_log();
    size_t seen = 0;
    for (size_t at = log.find("kestoval-echo: "); at != std::string::npos; at = log.find("kestoval-echo: ", at + 1)) {
        std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_EQ(line.find("status=0 "), std::string::npos) << line;
        EXPECT_NE(line.find("eos=0"), std::string::npos) << line;
        ++seen;
    }
    EXPECT_EQ(seen, 10u);
}

TEST(PostFilter, PathologicalBodiesAreAnsweredQuickly) {
    Httpd httpd(FilterOptions(kKeywordIni));
    for (std::string unit : {"<%", "<?", "<*", "%2"}) {
        std::string body;
        while (body.size() < 8000) body += unit;
        auto start = std::chrono::steady_clock::now();
        auto response = httpd.request("POST", "/t/echo", body);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(response.status, 200) << unit;
        EXPECT_LT(took, std::chrono::milliseconds(500)) << unit;
    }
}

}  // namespace
}  // namespace kestoval::test
