// The GET response filter against a real server: refusal pages, records, the
// scan windows, and masking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/gbk_texts.h"
#include "core/get_filter.h"
#include "core/pages.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

const std::string kMuma = "\xC4\xBE\xC2\xED";              // a GBK keyword
const std::string kMumaUtf8 = "\xE6\x9C\xA8\xE9\xA9\xAC";  // the same word in UTF-8
const std::string kGetTemplate = "<b>refused: {!getkey!}</b>";

HttpdOptions CheckOptions(std::map<std::string, std::string> site) {
    HttpdOptions o;
    o.ini = "BlockGetKeyWord=1\nChkGetKeyWord=1\n";
    o.conf_files = {
        {"getkeyc.txt", "blockme\nabc\n" + kMuma + "\n"},
        {"getkeyb.txt", "recme\n"},
        {"getdna.txt", "exempt.test\n"},
        {"getshow.txt", kGetTemplate},
    };
    o.site_files = std::move(site);
    o.extra_conf = "SetOutputFilter o-qiv-resource-1\nAddHandler kestoval-buckets .bkt\n" +
                   vhost_answering_to("exempt.test");
    return o;
}

HttpdOptions MaskOptions(int rep, std::map<std::string, std::string> site) {
    HttpdOptions o = CheckOptions(std::move(site));
    o.ini = "RepGetKeyWord=" + std::to_string(rep) + "\nBlockGetKeyWord=1\nChkGetKeyWord=1\n";
    o.conf_files["getkeyd.txt"] = "abc\nde\n" + kMuma + "\n";
    return o;
}

int RecordCount() {
    int n = 0;
    for (const auto& name : Httpd::log_files()) {
        std::string text = Httpd::read_file(Httpd::log_dir() + name);
        for (size_t at = text.find(gbk::kLogKeywordRecorded); at != std::string::npos;
             at = text.find(gbk::kLogKeywordRecorded, at + 1)) {
            ++n;
        }
    }
    return n;
}

// Keywords of the recorded hits in the log, in file order.
std::vector<std::string> RecordedKeywords() {
    std::vector<std::string> out;
    for (const auto& name : Httpd::log_files()) {
        const std::string text = Httpd::read_file(Httpd::log_dir() + name);
        for (size_t at = text.find(gbk::kLogKeywordRecorded); at != std::string::npos;
             at = text.find(gbk::kLogKeywordRecorded, at + 1)) {
            const size_t start = at + gbk::kLogKeywordRecorded.size();
            out.push_back(text.substr(start, text.find("\r\n", start) - start));
        }
    }
    return out;
}

size_t LogBytes() {
    size_t n = 0;
    for (const auto& name : Httpd::log_files()) n += Httpd::read_file(Httpd::log_dir() + name).size();
    return n;
}

// filler of n bytes with word written at each of the offsets
std::string Filler(size_t n, const std::string& word, std::vector<size_t> offsets) {
    std::string s(n, 'x');
    for (size_t at : offsets) s.replace(at, word.size(), word);
    return s;
}

// Lines of numbers: a byte out of place shows, and no keyword of the lists occurs.
std::string NumberedLines(size_t n) {
    std::string s;
    for (size_t line = 0; s.size() < n; ++line) s += std::to_string(1000000 + line) + "\n";
    s.resize(n);
    return s;
}

// A size from which check mode lets httpd map a file.
const size_t kMappedSize = static_cast<size_t>(kMapFileFrom) + 1000;

HttpdOptions WithMapping(HttpdOptions o, const char* mmap) {
    o.extra_conf += std::string("EnableMMAP ") + mmap + "\n";
    return o;
}

void MakeExecutable(const std::string& site_file) {
    ASSERT_EQ(::chmod((Httpd::doc_root() + site_file).c_str(), 0755), 0) << site_file;
}

TEST(GetFilter, RefusalPageReplacesTheResponse) {
    const std::string page = strrepl(kGetTemplate, "blockme");
    Httpd httpd(CheckOptions({
        {"plain.html", "<p>some blockme text</p>"},
        {"stripped.html", "<p>a&nbsp;b-c</p>"},
        {"utf8.html", "<p>" + kMumaUtf8 + "</p>"},
        {"late.bkt", "<p>first brigade</p> blockme <p>second</p> <p>third</p>"},
    }));
    struct Case {
        const char* path;
        std::string page;
    };
    const std::vector<Case> cases = {
        {"/plain.html", page},
        {"/stripped.html", strrepl(kGetTemplate, "abc")},
        {"/utf8.html", strrepl(kGetTemplate, kMuma)},
        // What the handler writes after the refusal is dropped.
        {"/late.bkt?b=30;10;10", page},
    };
    for (const auto& c : cases) {
        auto response = httpd.get(c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(response.body, c.page) << c.path;
        EXPECT_EQ(response.header("content-type"), "text/html; charset=gb2312") << c.path;
        EXPECT_EQ(response.header("content-length"), std::to_string(c.page.size())) << c.path;
    }
}

TEST(GetFilter, OtherMethodsAndExemptHostsPassUntouched) {
    const std::string text = "<p>blockme and recme</p>";
    Httpd httpd(CheckOptions({{"page.html", text}, {"page.bkt", text}}));
    EXPECT_EQ(httpd.get("/page.html", {"Host: exempt.test"}).body, text);
    EXPECT_EQ(httpd.request("POST", "/page.bkt", "x=1").body, text);
    auto head = httpd.request("HEAD", "/page.html");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(text.size()));
    EXPECT_EQ(head.header("content-type"), "text/html");
    EXPECT_EQ(RecordCount(), 0);
}

TEST(GetFilter, ExemptHostOnlyWhereTheVirtualHostAnswersToIt) {
    const std::string text = "<p>blockme</p>";
    auto options = CheckOptions({{"page.html", text}});
    options.extra_conf = "SetOutputFilter o-qiv-resource-1\n";
    Httpd httpd(options);
    for (const char* host : {"Host: exempt.test", "Host: EXEMPT.test."}) {
        EXPECT_EQ(httpd.get("/page.html", {host}).body, strrepl(kGetTemplate, "blockme")) << host;
    }
}

// The host list is looked at in its first 1000 entries; the loader keeps 1001.
TEST(GetFilter, ExemptHostsEndAfterAThousandEntries) {
    const std::string text = "<p>blockme</p>";
    for (size_t before : {999, 1000}) {
        auto options = CheckOptions({{"page.html", text}});
        std::string list;
        for (size_t i = 0; i < before; ++i) list += "h" + std::to_string(i) + ".test\n";
        options.conf_files["getdna.txt"] = list + "exempt.test\n";
        Httpd httpd(options);
        EXPECT_EQ(httpd.get("/page.html", {"Host: exempt.test"}).body,
                  before < 1000 ? text : strrepl(kGetTemplate, "blockme"))
            << "exempt host after " << before << " entries";
    }
}

TEST(GetFilter, RecordHitsAreLoggedOncePerResponseAndPass) {
    std::string text = Filler(6000, "recme", {10, 5000});
    Httpd httpd(CheckOptions({{"two.bkt", text}}));
    auto response = httpd.get("/two.bkt");
    EXPECT_EQ(response.body, text);
    EXPECT_EQ(RecordCount(), 1) << "one record, though two windows hold the word";
}

// Every byte of a response is scanned, NUL bytes too, and a keyword split
// between windows, buckets or brigades is found.
TEST(GetFilter, ScansTheWholeResponse) {
    const std::string page = strrepl(kGetTemplate, "blockme");
    struct Case {
        std::string name;
        std::string text;
        std::string layout;
        size_t went_out;  // bytes passed on before the keyword was complete
    };
    std::vector<Case> cases = {
        {"second bucket of the same brigade", Filler(4200, "blockme", {4100}), "4000", 0},
        {"second brigade", Filler(4200, "blockme", {4100}), "4000;", 4000},
        {"word inside the 26th window", Filler(200000, "blockme", {106489}), "", 0},
        {"word at offset 200000", Filler(250000, "blockme", {200000}), "", 0},
        {"behind a NUL", Filler(100, "blockme", {50}).replace(20, 1, 1, '\0'), "", 0},
        {"a page with a NUL", std::string("<html>hello \0 blockme</html>", 29), "", 0},
    };
    // The word across the 4096-byte window cut, across a bucket cut and
    // across a brigade cut, at each of its bytes.
    for (size_t at = 4096 - 6; at < 4096; ++at) {
        cases.push_back({"across the window cut at " + std::to_string(at), Filler(9000, "blockme", {at}), "", 0});
        cases.push_back({"across a bucket cut at " + std::to_string(at), Filler(9000, "blockme", {at}), "4096", 0});
        cases.push_back({"across a brigade cut at " + std::to_string(at), Filler(9000, "blockme", {at}), "4096;", 4096});
    }
    std::map<std::string, std::string> site;
    for (size_t i = 0; i < cases.size(); ++i) site["c" + std::to_string(i) + ".bkt"] = cases[i].text;
    Httpd httpd(CheckOptions(site));
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto response = httpd.get("/c" + std::to_string(i) + ".bkt?b=" + c.layout);
        // What had gone out stays, and the page follows it.
        EXPECT_TRUE(response.body == c.text.substr(0, c.went_out) + page) << c.name;
    }
}

// A script that writes a clean line, waits and then writes a keyword: the
// keyword never reaches the client, the page does.
TEST(GetFilter, KeywordWrittenLateByAScriptIsRefused) {
    auto options = CheckOptions({{"late.cgi", "#!/bin/sh\nprintf 'Content-Type: text/html\\r\\n\\r\\n<p>clean line</p>\\n'\n"
                                              "sleep 1\nprintf '<p>blockme</p>\\n'\n"}});
    options.extra_conf += "AddHandler cgi-script .cgi\n";
    Httpd httpd(options);
    MakeExecutable("late.cgi");
    std::string raw = httpd.raw("GET /late.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
    EXPECT_NE(raw.find(strrepl(kGetTemplate, "blockme")), std::string::npos) << raw;
    EXPECT_EQ(raw.find("<p>blockme</p>"), std::string::npos) << raw;
}

// The filter reads a static file itself, in pieces of 256 KB, whether httpd
// would map it or not, and lets httpd send the file once all of it is found
// clean: the file arrives byte for byte, and a keyword inside a piece, across
// a cut between pieces or at the very end refuses it before any of it went out.
TEST(GetFilter, StaticFilesAreScannedWhole) {
    const std::string page = strrepl(kGetTemplate, "blockme");
    constexpr size_t kPiece = 256 * 1024;
    struct Case {
        std::string name;
        std::string text;
        bool refused;
    };
    std::vector<Case> cases = {
        {"small file", Filler(20000, "blockme", {12000}), true},
        {"in the first piece", Filler(300000, "blockme", {90000}), true},
        {"past the 26th window", Filler(300000, "blockme", {150000}), true},
        {"in a later piece", Filler(3 * kPiece + 5, "blockme", {2 * kPiece + 100}), true},
        {"at the very end", Filler(2 * kPiece + 7, "blockme", {2 * kPiece}), true},
        {"clean file of several pieces", NumberedLines(3 * kPiece + 11), false},
    };
    for (size_t at = kPiece - 6; at < kPiece; ++at) {
        cases.push_back({"across the piece cut at " + std::to_string(at), Filler(kPiece + 1000, "blockme", {at}), true});
    }
    std::map<std::string, std::string> site;
    for (size_t i = 0; i < cases.size(); ++i) site["s" + std::to_string(i) + ".html"] = cases[i].text;
    for (const char* mmap : {"On", "Off"}) {
        Httpd httpd(WithMapping(CheckOptions(site), mmap));
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            auto response = httpd.get("/s" + std::to_string(i) + ".html");
            EXPECT_TRUE(response.body == (c.refused ? page : c.text)) << mmap << ": " << c.name;
        }
    }
}

// A page that repeats two record keywords in every window, as a static file
// and as a handler's output in many brigades (so many calls of the filter),
// records each keyword once per answer, in the order first found (not the
// list's), and the log grows by those records alone.
TEST(GetFilter, RecordsEachKeywordOncePerResponse) {
    std::vector<size_t> often, first_later;
    for (size_t at = 6000; at + 1000 < (1u << 20); at += 1000) {
        often.push_back(at);
        first_later.push_back(at + 500);
    }
    std::string page = Filler(1u << 20, "recme", often);
    for (size_t at : first_later) page.replace(at, 6, "second");
    page.replace(10, 6, "second");
    std::string layout;
    for (size_t i = 1, sent = 0; sent < page.size(); ++i) {
        const size_t n = 1 + (i * 7919) % 20000;
        layout += std::to_string(n) + (i % 3 == 0 ? "," : ";");
        sent += n;
    }
    HttpdOptions o = CheckOptions({{"p.html", page}, {"p.bkt", page}});
    o.conf_files["getkeyb.txt"] = "recme\nsecond\n";
    Httpd httpd(o);
    ASSERT_EQ(httpd.get("/favicon.ico").status, 404);  // loads the configuration
    for (const std::string& path : {std::string("/p.html"), "/p.bkt?b=" + layout}) {
        const size_t before = LogBytes();
        const size_t recorded = RecordedKeywords().size();
        for (int answer = 0; answer < 2; ++answer) EXPECT_TRUE(httpd.get(path).body == page) << path;
        const std::vector<std::string> got = RecordedKeywords();
        EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(recorded), got.end()),
                  (std::vector<std::string>{"second", "recme", "second", "recme"}))
            << path;
        // A record names the URI twice.
        EXPECT_LT(LogBytes() - before, 4 * (1024 + 2 * path.size())) << path;
    }
}

// A checked file found clean is not read again while it stays the same file;
// a write in place (same inode, same size) is seen at once.
TEST(GetFilter, CleanFilesAreReadAgainOnceChanged) {
    const std::string page = strrepl(kGetTemplate, "blockme");
    const size_t size = std::max<size_t>(300000, kMappedSize);
    const std::string text = Filler(size, "recme", {100});
    for (const char* mmap : {"On", "Off"}) {
        Httpd httpd(WithMapping(CheckOptions({{"p.html", text}}), mmap));
        // Only a file older than a tick of the file system's clock is kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        const int before = RecordCount();
        for (int n = 0; n < 3; ++n) EXPECT_TRUE(httpd.get("/p.html").body == text) << mmap;
        EXPECT_EQ(RecordCount() - before, 3) << mmap << ": every answer records its keyword";

        for (size_t at : {size_t{200}, size - 1000}) {
            std::fstream file(Httpd::doc_root() + "p.html", std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(at));
            file << "blockme";
            file.close();
            EXPECT_TRUE(httpd.get("/p.html").body == page) << mmap << ": written at " << at;
            std::ofstream(Httpd::doc_root() + "p.html", std::ios::binary | std::ios::trunc) << text;
            EXPECT_TRUE(httpd.get("/p.html").body == text) << mmap;
        }
    }
}

// httpd cuts a byte range from the whole checked or masked response, whether
// it maps the file or reads it: the filter passes the end of the response on
// with the last of its data.
TEST(GetFilter, RangesAreCutFromTheWholeResponse) {
    const std::string text = NumberedLines(std::max<size_t>(300000, kMappedSize));
    const std::string words = Filler(100000, "abc", {50000, 99990});
    const std::map<std::string, std::string> site = {
        {"big.html", text}, {"big.bkt", text.substr(0, 100000)}, {"m.html", words}};
    struct Case {
        const char* name;
        HttpdOptions options;
        const char* path;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"checked file of two pieces", CheckOptions(site), "/big.html", text.substr(text.size() - 1000)},
        {"checked answer of a handler", CheckOptions(site), "/big.bkt", text.substr(99000, 1000)},
        {"masked file", MaskOptions(1, site), "/m.html", Filler(1000, "***", {990})},
    };
    for (const char* mmap : {"On", "Off"}) {
        for (const auto& c : cases) {
            Httpd httpd(WithMapping(c.options, mmap));
            auto response = httpd.get(c.path, {"Range: bytes=-1000"});
            EXPECT_EQ(response.status, 206) << mmap << ": " << c.name;
            EXPECT_TRUE(response.body == c.body) << mmap << ": " << c.name;
        }
    }
}

// Files large enough for httpd to map them where EnableMMAP lets it: a
// keyword across a cut between the filter's pieces or between httpd's 4 MB
// mappings refuses the file in check mode and is masked in mask mode, and a
// clean file arrives byte for byte, under either setting.
TEST(GetFilter, MappableFilesAreJudgedAcrossEveryCut) {
    constexpr size_t kPiece = 256 * 1024, kMapping = 4u << 20;
    const size_t size = std::max(kMappedSize, 2 * kPiece);
    struct Case {
        const char* name;
        size_t size;
        size_t at;  // where the keyword starts
    };
    const Case cases[] = {
        {"across the first piece cut", size, kPiece - 3},
        {"across the mapping cut", kMapping + kPiece, kMapping - 2},
        {"at the very end", size, size - 7},
    };
    struct Mode {
        const char* name;
        const char* word;
        std::string refused;  // the page, or empty where the word is masked
    };
    const Mode modes[] = {{"check", "blockme", strrepl(kGetTemplate, "blockme")}, {"mask", "abc", ""}};
    for (const Mode& mode : modes) {
        std::map<std::string, std::string> site = {{"clean.html", NumberedLines(kMapping + kPiece)}};
        for (size_t i = 0; i < std::size(cases); ++i) {
            site["f" + std::to_string(i) + ".html"] = Filler(cases[i].size, mode.word, {cases[i].at});
        }
        const HttpdOptions options = mode.refused.empty() ? MaskOptions(1, site) : CheckOptions(site);
        for (const char* mmap : {"On", "Off"}) {
            Httpd httpd(WithMapping(options, mmap));
            const std::string name = std::string(mode.name) + ", EnableMMAP " + mmap;
            EXPECT_TRUE(httpd.get("/clean.html").body == site.at("clean.html")) << name << ": clean file";
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                const std::string want = !mode.refused.empty() ? mode.refused : Filler(c.size, "***", {c.at});
                auto response = httpd.get("/f" + std::to_string(i) + ".html");
                EXPECT_TRUE(response.body == want) << name << ": " << c.name;
            }
        }
    }
}

// httpd maps a checked file only where EnableMMAP is On, whether the file is
// scanned or its kept verdict answers; the file arrives whole either way.
// httpd maps 4 MB at a time as the file goes out and holds the mapping while a
// slow client lags behind, which shows in a worker's /proc maps.
TEST(GetFilter, FilesAreMappedOnlyWhereEnableMMAPIsOn) {
    const size_t size = 32u << 20;  // far more than the sockets hold
    const std::string text = NumberedLines(size);
    const std::string path = Httpd::doc_root() + "big.html";
    for (const char* mmap : {"On", "Off"}) {
        HttpdOptions options = WithMapping(CheckOptions({{"big.html", text}, {"small.html", "small"}}), mmap);
        options.servers = 1;
        Httpd httpd(options);
        // Only a file older than a tick of the file system's clock is kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        for (const char* how : {"kept verdict", "scanned"}) {
            const std::string name = std::string("EnableMMAP ") + mmap + ", " + how;
            if (std::string(how) == "scanned") {
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);  // a change to scan again
            } else {
                ASSERT_TRUE(httpd.get("/big.html").body == text) << name << ": the scan that keeps the verdict";
            }
            RawConnection answer(httpd.port(), "GET /big.html HTTP/1.0\r\n\r\n");
            ASSERT_TRUE(answer.wait_for("\r\n\r\n", 5000)) << name;
            size_t body = answer.received().size() - (answer.received().find("\r\n\r\n") + 4);
            bool mapped = false;
            for (int n = 0; n < 80 && !mapped; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                mapped = httpd.worker_maps(path);
                body += answer.read_up_to(256 * 1024, 1000, 64);
            }
            EXPECT_EQ(mapped, std::string(mmap) == "On") << name;
            body += answer.read_to_end(10000, 64);
            EXPECT_EQ(body, size) << name;
            EXPECT_EQ(answer.received().substr(answer.received().size() - 64), text.substr(size - 64)) << name;
        }
    }
    EXPECT_EQ(RecordCount(), 0);
}

TEST(GetFilter, RefusalAfterDataWentOutClosesTheConnection) {
    Httpd httpd(CheckOptions({{"late.bkt", Filler(4200, "blockme", {4100})}}));
    auto start = std::chrono::steady_clock::now();
    std::string raw = httpd.raw("GET /late.bkt?b=4000; HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "still open";
    EXPECT_NE(raw.find(strrepl(kGetTemplate, "blockme")), std::string::npos);
}

TEST(GetFilter, MaskingKeepsTheLength) {
    struct Case {
        const char* name;
        int rep;
        std::string text;
        std::string masked;
    };
    const std::vector<Case> cases = {
        {"stars", 1, "xabcdex", "x*****x"},
        {"blanks", 2, "xabcdex", "x     x"},
        {"letters in any case", 1, "ABC abc aBc", "*** *** ***"},
        {"GBK word as stored", 1, "<p>" + kMuma + "</p>", "<p>****</p>"},
        {"GBK word in its UTF-8 form", 1, "<p>" + kMumaUtf8 + "</p>", "<p>******</p>"},
        {"behind a NUL too", 1, std::string("a abc \0 abc", 11), std::string("a *** \0 ***", 11)},
    };
    for (const auto& c : cases) {
        Httpd httpd(MaskOptions(c.rep, {{"m.html", c.text}}));
        auto response = httpd.get("/m.html");
        EXPECT_EQ(response.body, c.masked) << c.name;
        EXPECT_EQ(response.header("content-length"), std::to_string(c.text.size())) << c.name;
    }
    EXPECT_EQ(RecordCount(), 0) << "mask mode records nothing";
}

TEST(GetFilter, MaskingCoversEveryBrigade) {
    std::string text = "xxabcxxxxx0123de56789xabcx";
    Httpd httpd(MaskOptions(1, {{"multi.bkt", text}}));
    auto response = httpd.get("/multi.bkt?b=10;11;");
    EXPECT_EQ(response.body, "xx***xxxxx0123**56789x***x");
}

// A keyword split between buckets or brigades is masked at each of its
// bytes; the response keeps its length.
TEST(GetFilter, MaskingCarriesAcrossBuckets) {
    const std::string text = Filler(9000, "ABC", {4094}), masked = Filler(9000, "***", {4094});
    Httpd httpd(MaskOptions(1, {{"m.bkt", text}}));
    for (const char* layout : {"4095", "4096", "4095;", "4096;", "4095;1;1", "100,3994;2;"}) {
        auto response = httpd.get(std::string("/m.bkt?b=") + layout);
        EXPECT_TRUE(response.body == masked) << layout;
    }
}

// The operator's log pages and monitor data show the very keywords that are
// configured: the module's command answers are never masked or refused.
TEST(GetFilter, CommandAnswersPassUntouched) {
    const std::map<std::string, std::string> site = {
        {"page.html", "<html>page</html>"},
        {"qivReadApacheLog/x.html", "<html>log</html>"},
        {"qivShowApacheLog/x.html", "<html>monitor</html>"},
    };
    auto mask = MaskOptions(1, site);
    mask.conf_files["getkeyd.txt"] = "html\n";
    auto check = CheckOptions(site);
    check.conf_files["getkeyc.txt"] = "html\n";
    for (const auto& options : {mask, check}) {
        Httpd httpd(options);
        EXPECT_NE(httpd.get("/page.html").body, site.at("page.html")) << options.ini;
        for (const char* path : {"/qivReadApacheLog/x.html", "/QIVSHOWAPACHELOG/x.html"}) {
            auto response = httpd.get(path);
            EXPECT_NE(response.body.find("html"), std::string::npos) << options.ini << path;
            EXPECT_NE(response.body, strrepl(kGetTemplate, "html")) << options.ini << path;
        }
    }
}

// A large file goes through either mode, mapped or not, without the worker
// holding it: every piece is scanned (a record for each of the three record
// keywords in check mode) or masked.
TEST(GetFilter, LargeFilesPassWithBoundedMemory) {
    const size_t size = 50u << 20;
    const std::vector<size_t> spots = {1000, (10u << 20) + 5, (49u << 20) + 7};
    struct Case {
        const char* mode;
        std::vector<std::string> words;  // one for each spot
        const char* masked;
    };
    const Case modes[] = {{"check", {"recme", "rectwo", "recend"}, nullptr}, {"mask", {"abc", "abc", "abc"}, "***"}};
    for (const Case& c : modes) {
        for (const char* mmap : {"On", "Off"}) {
            std::string text(size, 'x'), expected(size, 'x');
            for (size_t k = 0; k < spots.size(); ++k) {
                text.replace(spots[k], c.words[k].size(), c.words[k]);
                expected.replace(spots[k], c.words[k].size(), c.masked ? c.masked : c.words[k]);
            }
            const std::map<std::string, std::string> site = {{"big.html", text}, {"small.html", "small"}};
            HttpdOptions options =
                WithMapping(std::string(c.mode) == "mask" ? MaskOptions(1, site) : CheckOptions(site), mmap);
            options.conf_files["getkeyb.txt"] = "recme\nrectwo\nrecend\n";
            options.servers = 1;
            Httpd httpd(options);
            httpd.get("/small.html");
            const long before = httpd.worker_memory().rss_kb;
            auto response = httpd.get("/big.html");
            const long peak = httpd.worker_memory().peak_kb;
            const std::string name = std::string(c.mode) + ", EnableMMAP " + mmap;
            EXPECT_EQ(response.body.size(), size) << name;
            EXPECT_TRUE(response.body == expected) << name;
            EXPECT_EQ(RecordCount(), std::string(c.mode) == "check" ? 3 : 0) << name;
            // Holding the response would take 50 MB more.
            EXPECT_LT(peak - before, 24 * 1024) << name << ": worker from " << before << " kB to a peak of " << peak;
            std::printf("%s: worker %ld kB before a 50 MB file, peak %ld kB\n", name.c_str(), before, peak);
        }
    }
}

// What a script wrote reaches the client while the script still runs, and a
// keyword that its pause cuts in two is still found: check mode follows the
// clean part with the page, mask mode masks it whole.
TEST(GetFilter, ScriptOutputIsPassedOnAsItComes) {
    const std::string go = Httpd::server_dir() + "go";
    const std::map<std::string, std::string> site = {
        {"slow.cgi", "#!/bin/sh\nprintf 'Content-Type: text/html\\r\\n\\r\\n<p>first line</p>\\n<!-- more -->\\n<p>ab'\n"
                     "i=0\nwhile [ ! -e " + go + " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                     "printf 'c second line</p>\\n'\n"}};
    struct Case {
        const char* mode;
        HttpdOptions options;
        std::string end;    // what arrives after the pause
        const char* never;  // what never does
    };
    const Case cases[] = {{"check", CheckOptions(site), strrepl(kGetTemplate, "abc"), "second line"},
                          {"mask", MaskOptions(1, site), "second line", "abc"}};
    for (Case c : cases) {
        c.options.extra_conf += "AddHandler cgi-script .cgi\n";
        Httpd httpd(c.options);
        MakeExecutable("slow.cgi");
        RawConnection answer(httpd.port(), "GET /slow.cgi HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(answer.wait_for("first line", 5000)) << c.mode << answer.received();
        EXPECT_EQ(answer.received().find("second line"), std::string::npos) << c.mode;
        std::ofstream(go) << "go";
        EXPECT_TRUE(answer.wait_for(c.end, 15000)) << c.mode << answer.received();
        answer.read_to_end(3000);
        EXPECT_EQ(answer.received().find(c.never), std::string::npos) << c.mode << answer.received();
    }
}

// A script that writes 300 MB: the answer flows through whole and scanned to
// its end while the worker stays near its size at the start.
TEST(GetFilter, LongScriptAnswerPassesWithBoundedMemory) {
    const size_t size = 300u << 20;
    const std::string script = "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\n'\nhead -c " +
                               std::to_string(size) + " /dev/zero | tr '\\000' x\nprintf 'recme abc'\n";
    const std::map<std::string, std::string> site = {{"long.cgi", script}, {"small.html", "small"}};
    struct Case {
        const char* mode;
        HttpdOptions options;
        const char* end;
        int records;
    };
    const Case cases[] = {{"check", CheckOptions(site), "xrecme abc", 1}, {"mask", MaskOptions(1, site), "xrecme ***", 0}};
    for (Case c : cases) {
        c.options.conf_files["getkeyc.txt"] = "blockme\n";
        c.options.extra_conf += "AddHandler cgi-script .cgi\n";
        c.options.servers = 1;
        Httpd httpd(c.options);
        MakeExecutable("long.cgi");
        httpd.get("/small.html");
        const long before = httpd.worker_memory().rss_kb;
        RawConnection answer(httpd.port(), "GET /long.cgi HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(answer.wait_for("\r\n\r\n", 5000)) << c.mode;
        const size_t head = answer.received().find("\r\n\r\n") + 4;
        const size_t body = answer.received().size() - head + answer.read_to_end(10000, 64);
        const long peak = httpd.worker_memory().peak_kb;
        EXPECT_EQ(body, size + 9) << c.mode;
        EXPECT_EQ(answer.received().substr(answer.received().size() - 10), c.end) << c.mode;
        EXPECT_EQ(RecordCount(), c.records) << c.mode;
        EXPECT_LT(peak - before, 24 * 1024) << c.mode << ": worker from " << before << " kB to a peak of " << peak;
        std::printf("%s: worker %ld kB before a 300 MB script answer, peak %ld kB\n", c.mode, before, peak);
    }
}

}  // namespace
}  // namespace kestoval::test
