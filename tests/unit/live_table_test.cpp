/*
 * Exercises LiveTable, the table of in-flight requests that the monitor lists, together with the
 * path checks that decide which requests enter it. Insert puts a request in a row and returns a
 * token, or 0 when it takes no row. Stage and Finish move that row on only while the token still
 * matches it. List writes one tab-separated, CR LF-ended line per row. Finished rows are freed
 * only when a later Insert or List scan passes them after their keep time, and PlainTable restates
 * that scan row by row so a randomised run can check that LiveTable takes and frees the same rows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/gbk_texts.h"
#include "core/live_table.h"

namespace kestoval {
namespace {

// Extensions that IsScriptPath accepts; the cases below show that the match ignores letter case.
const std::vector<std::string> kScripts = {".php", ".htm", ".html", ".cgi", ".txt", ".shtm", ".shtml", ".stm", ".asp"};
// Times in these tests are microseconds, as begin_us and the times given to Insert, Stage and
// Finish are.
constexpr int64_t kSec = 1000000;
// Base time in microseconds from which every test time is offset; the date_time text of a row is
// set separately and is not derived from it.
constexpr int64_t kT0 = 1700000000 * kSec;

// Only the URL, start time and host vary; the address, method and date text are fixed so that
// expected lines can be written out in full.
LiveRequest request(std::string_view url, int64_t begin = kT0, std::string_view dn = "www.a.com") {
    LiveRequest r;
    r.ip = "127.0.0.1";
    r.dn = dn;
    r.method = "GET";
    r.url = url;
    r.date_time = "2023-11-14 22:13:20";
    r.begin_us = begin;
    return r;
}

// A reftime of 0 lists rows of every duration, and shownum is far above the row count, so the
// listing shows the whole table.
LiveListFilter all_rows() {
    LiveListFilter f;
    f.reftime = 0;
    f.shownum = 100000;
    return f;
}

// A tail without CR LF is kept with a marker, so a last line that lacks its terminator fails the
// comparisons instead of going unnoticed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at) + "<unterminated>");
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

class LiveTableTest : public ::testing::Test {
protected:
    std::unique_ptr<LiveTable> table = std::make_unique<LiveTable>();

    // List returns the number of lines it wrote, which must equal the CR LF lines in its text;
    // keep is the keep time in seconds that List uses to free finished rows.
    std::vector<std::string> list(LiveListFilter f, int64_t now, int32_t keep = 30) {
        std::string out;
        size_t n = table->List(f, now, keep, out);
        auto result = lines(out);
        EXPECT_EQ(n, result.size());
        return result;
    }
};

// The extension must end the path ("/a.php/extra" and "/a.b/c" are out), a dot with nothing before
// it still counts, and a 1021-byte path is accepted while a 1025-byte one is not.
TEST(LivePaths, ScriptsOnlyRule) {
    const std::pair<std::string, bool> cases[] = {
        {"/index.php", true},   {"/A.PHP", true},        {"/x.shtml", true},   {"/", false},
        {"/dir/", false},       {"/img/a.gif", false},   {"/a.php/extra", false}, {"/a.b/c", false},
        {".a", false},          {"/noext", false},       {"/.php", true},
        {"/" + std::string(1016, 'a') + ".php", true},   // 1021 bytes
        {"/" + std::string(1020, 'a') + ".php", false},  // 1025 bytes
    };
    for (const auto& [uri, entered] : cases) EXPECT_EQ(IsScriptPath(uri, kScripts), entered) << uri;
    // The extension runs from the dot to the end, slashes included, which is why "/a.b/c" is not a
    // script.
    EXPECT_EQ(qivGetURLExt("/a.b/c"), ".b/c");
    // A dot and 40 letters make 41 bytes, which are cut to 31.
    EXPECT_EQ(qivGetURLExt("/x." + std::string(40, 'e')).size(), 31u);
}

// The prefix must open the path and end in a slash; its letters may be in any case.
TEST(LivePaths, MonitorPrefixInAnyCase) {
    EXPECT_TRUE(IsMonitorPath("/qivShowApacheLog/"));
    EXPECT_TRUE(IsMonitorPath("/QIVSHOWAPACHELOG/abc/dir/"));
    EXPECT_FALSE(IsMonitorPath("/qivShowApacheLog"));
    EXPECT_FALSE(IsMonitorPath("/x/qivShowApacheLog/"));
}

// The duration field is fixed by each step, not by the listing time: 0 while started although
// listed nearly a second later, 1 after Stage at 1500 us, and 2000 after Finish at 2 000 999 us,
// milliseconds rounded down.
TEST_F(LiveTableTest, RowWalksThroughItsStagesAndListsInTheWireFormat) {
    auto token = table->Insert(request("/a.php?q=1"), kT0 + 10, 30);
    ASSERT_NE(token, 0u);
    std::string started = "2023-11-14 22:13:20\t127.0.0.1\tGET\twww.a.com/a.php?q=1\t0\t" + std::string(gbk::kLiveStarted);
    EXPECT_EQ(list(all_rows(), kT0 + 999999), std::vector<std::string>{started});

    EXPECT_TRUE(table->Stage(token, kT0 + 1500));  // 1.5 ms: truncated to 1
    std::string sending = "2023-11-14 22:13:20\t127.0.0.1\tGET\twww.a.com/a.php?q=1\t1\t" + std::string(gbk::kLiveSending);
    EXPECT_EQ(list(all_rows(), kT0 + 9 * kSec), std::vector<std::string>{sending});

    EXPECT_TRUE(table->Finish(token, kT0 + 2 * kSec + 999));
    std::string done = "2023-11-14 22:13:20\t127.0.0.1\tGET\twww.a.com/a.php?q=1\t2000\t" + std::string(gbk::kLiveDone);
    EXPECT_EQ(list(all_rows(), kT0 + 3 * kSec), std::vector<std::string>{done});
    EXPECT_FALSE(table->Finish(token, kT0 + 4 * kSec)) << "a finished row is not finished twice";
    // used(i) reads a row's state: 0 free, 1 running, 2 finished, as PlainTable spells out.
    EXPECT_EQ(table->used(0), 2);
}

// After Restart a new request can land in the row the old token named; the tokens differ, so the
// old one moves nothing, and token 0 names no row.
TEST_F(LiveTableTest, StaleRowNeverTakesOverALaterRequest) {
    auto slow = table->Insert(request("/slow.php"), kT0, 30);
    table->Restart();
    auto fast = table->Insert(request("/fast.php"), kT0, 30);
    ASSERT_NE(fast, 0u);
    EXPECT_NE(fast, slow);
    EXPECT_FALSE(table->Stage(slow, kT0 + 1));
    EXPECT_FALSE(table->Finish(slow, kT0 + 1));
    EXPECT_TRUE(table->Finish(fast, kT0 + 2));
    EXPECT_FALSE(table->Stage(0, kT0));
}

TEST_F(LiveTableTest, InsertFreesExpiredRowsButTakesTheFirstRowThatWasFree) {
    auto a = table->Insert(request("/a.php"), kT0, 30);
    auto b = table->Insert(request("/b.php"), kT0, 30);
    table->Finish(a, kT0);
    table->Finish(b, kT0);
    // At 30 s exactly the rows are kept; after it they are freed, and the new
    // request goes to row 2, the first row that was free before the scan.
    table->Insert(request("/c.php"), kT0 + 30 * kSec, 30);
    EXPECT_EQ(table->used(0), 2);
    // This scan frees rows 0 and 1 as it passes them, 30 s and 1 us after their end, but a row
    // freed during a scan is not taken by it, so d goes to row 3.
    table->Insert(request("/d.php"), kT0 + 30 * kSec + 1, 30);
    EXPECT_EQ(table->used(0), 0);
    EXPECT_EQ(table->used(1), 0);
    EXPECT_EQ(table->used(2), 1);
    EXPECT_EQ(table->used(3), 1);
    // This scan finds row 0 already free and takes it.
    table->Insert(request("/e.php"), kT0 + 30 * kSec + 2, 30);
    EXPECT_EQ(table->used(0), 1);
}

TEST_F(LiveTableTest, FullTableDropsInsertsUntilAFinishedRowExpires) {
    std::vector<LiveTable::Token> tokens;
    // Every row is running, so no scan can free anything.
    for (size_t i = 0; i < kLiveRows; ++i) tokens.push_back(table->Insert(request("/a.php"), kT0, 30));
    ASSERT_NE(tokens.back(), 0u);
    EXPECT_EQ(table->Insert(request("/x.php"), kT0, 30), 0u);
    EXPECT_EQ(table->Insert(request("/x.php"), kT0 + 100 * kSec, 30), 0u) << "running rows never expire";

    // Rows 5 and 7 finish while the table is full; only after their keep time
    // does a scan free them, and the request after that scan takes row 5.
    table->Finish(tokens[7], kT0 + 200 * kSec);
    table->Finish(tokens[5], kT0 + 201 * kSec);
    // At 230 s row 7 is exactly 30 s past its end and is kept; row 5 is 29 s past its end.
    EXPECT_EQ(table->Insert(request("/x.php"), kT0 + 230 * kSec, 30), 0u);
    EXPECT_EQ(table->used(7), 2);
    // One microsecond later row 7 expires and is freed, but the same scan finds no free row and
    // the request is dropped.
    EXPECT_EQ(table->Insert(request("/x.php"), kT0 + 230 * kSec + 1, 30), 0u);
    EXPECT_EQ(table->used(7), 0);
    EXPECT_EQ(table->used(5), 2);
    // This scan reaches row 7, now free, before any other free row and takes it.
    EXPECT_NE(table->Insert(request("/y.php"), kT0 + 230 * kSec + 2, 30), 0u);
    EXPECT_EQ(table->used(7), 1);

    // A changed keep time takes effect on the next scan, table full or not: a
    // negative one frees every finished row the scan passes.
    table->Finish(tokens[9], kT0 + 300 * kSec);
    // With keep 3000 nothing expires; row 5 ended only 30 s earlier.
    EXPECT_EQ(table->Insert(request("/x.php"), kT0 + 231 * kSec, 3000), 0u);
    EXPECT_EQ(table->used(5), 2);
    // With keep -1 the test now - end > keep * kSec holds for any finished row whose end is not
    // after now, even row 9, which ended in this same microsecond.
    EXPECT_EQ(table->Insert(request("/x.php"), kT0 + 300 * kSec, -1), 0u);
    EXPECT_EQ(table->used(5), 0);
    EXPECT_EQ(table->used(9), 0);
    // Row 5 is the first free row this scan meets.
    EXPECT_NE(table->Insert(request("/y.php"), kT0 + 300 * kSec, 30), 0u);
    EXPECT_EQ(table->used(5), 1);
}

TEST_F(LiveTableTest, FullTableRefillsAfterAListingFreesRows) {
    std::vector<LiveTable::Token> tokens;
    for (size_t i = 0; i < kLiveRows; ++i) tokens.push_back(table->Insert(request("/a.php"), kT0, 30));
    table->Finish(tokens[3], kT0);
    EXPECT_EQ(table->Insert(request("/x.php"), kT0 + kSec, 3000), 0u);
    // The listing at 40 s with keep 30 frees row 3, so the next insert can take it even with a
    // keep of 3000.
    list(all_rows(), kT0 + 40 * kSec, 30);  // frees row 3
    EXPECT_EQ(table->used(3), 0);
    EXPECT_NE(table->Insert(request("/x.php"), kT0 + 40 * kSec, 3000), 0u);
    EXPECT_EQ(table->used(3), 1);
}

// The table as the rows are defined: every insert scans from row 0, one row at
// a time. The real table finds rows through bitmaps and must act the same.
struct PlainTable {
    struct Row {
        int32_t used = 0;
        int64_t begin = 0, end = 0;
        std::string url;
    };
    // One model row per live row, so model indexes match the row index held in tokens.
    std::vector<Row> rows = std::vector<Row>(kLiveRows);

    // Strictly greater: a row exactly keep seconds past its end is kept.
    static bool expired(int64_t now, int64_t end, int32_t keep) { return now - end > int64_t(keep) * kSec; }

    // Takes the first row that is neither running nor finished; a finished row that expires along
    // the way is freed but not taken, and -1 means the scan found no free row.
    int64_t Insert(const std::string& url, int64_t now, int32_t keep) {
        for (size_t i = 0; i < rows.size(); ++i) {
            Row& r = rows[i];
            if (r.used != 1 && r.used != 2) {
                r = {1, now, now, url};
                return static_cast<int64_t>(i);
            }
            if (r.used == 2 && expired(now, r.end, keep)) r.used = 0;
        }
        return -1;
    }
    // URLs of used rows in row order; the listing stops after shownum + 1 lines, so shownum 0 or
    // below still gives one line, and the row of that last line is not freed even when expired.
    std::vector<std::string> List(int32_t shownum, int64_t now, int32_t keep) {
        std::vector<std::string> urls;
        for (Row& r : rows) {
            if (r.used != 1 && r.used != 2) continue;
            urls.push_back(r.url);
            if (static_cast<int32_t>(urls.size()) > shownum) break;
            if (r.used == 2 && expired(now, r.end, keep)) r.used = 0;
        }
        return urls;
    }
};

// 60000 random steps from a fixed seed: about 55 in 100 insert, 40 finish a running request, 2
// list, 2 change the keep time, and one in 2000 restarts both tables.
TEST_F(LiveTableTest, ActsAsTheRowByRowScanUnderRandomTraffic) {
    PlainTable plain;
    std::mt19937 rng(13);
    std::vector<std::pair<LiveTable::Token, size_t>> running;
    int64_t now = kT0;
    int32_t keep = 1;
    const int32_t keeps[] = {0, 1, 2, 30, -1};
    for (int op = 0; op < 60000; ++op) {
        // Time never goes back, so end times stay at or before now.
        now += rng() % 20000;  // up to 20 ms
        const unsigned kind = rng() % 100;
        if (kind < 55) {
            std::string url = "/r" + std::to_string(op) + ".php";
            LiveTable::Token token = table->Insert(request(url, now), now, keep);
            int64_t row = plain.Insert(url, now, keep);
            // The low 14 bits of a token hold the row index.
            ASSERT_EQ(token == 0 ? -1 : static_cast<int64_t>(token & 0x3fff), row) << "op " << op;
            if (token != 0) running.push_back({token, static_cast<size_t>(row)});
        } else if (kind < 95 && !running.empty()) {
            // Requests end in any order; now and then one stays running.
            size_t pick = rng() % running.size();
            auto [token, row] = running[pick];
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(pick));
            // One picked request in ten is dropped without Finish, so its row stays running in
            // both tables for good.
            if (rng() % 10 == 0) continue;
            ASSERT_TRUE(table->Finish(token, now));
            // The model is updated directly, as Finish marks the row finished at now.
            plain.rows[row].used = 2;
            plain.rows[row].end = now;
        } else if (kind < 97) {
            int32_t shownum = static_cast<int32_t>(rng() % 3000);
            LiveListFilter f = all_rows();
            f.shownum = shownum;
            std::vector<std::string> got;
            for (const std::string& line : list(f, now, keep)) {
                // The URL field is the host followed by the path, and the path starts with "/r";
                // the text up to the next tab is compared with the model's URL.
                size_t url = line.find("/r");
                got.push_back(line.substr(url, line.find('\t', url) - url));
            }
            ASSERT_EQ(got, plain.List(shownum, now, keep)) << "op " << op;
        } else if (kind < 99) {
            keep = keeps[rng() % std::size(keeps)];
        } else if (rng() % 20 == 0) {
            table->Restart();
            plain = PlainTable();
            running.clear();
        }
        // Every 500 steps the state of every row is compared as well, which catches a row freed by
        // one table and not the other.
        if (op % 500 == 0) {
            for (size_t i = 0; i < kLiveRows; ++i) ASSERT_EQ(table->used(i), plain.rows[i].used) << "row " << i;
        }
    }
}

TEST_F(LiveTableTest, ListingFiltersAndCountsLines) {
    // Durations 0, 10, 100 ms on hosts a, B, a.
    const struct {
        const char* url;
        const char* dn;
        int64_t ms;
    } rows[] = {{"/0.php", "a.com", 0}, {"/10.php", "B.com", 10}, {"/100.php", "a.com", 100}};
    for (const auto& r : rows) {
        auto t = table->Insert(request(r.url, kT0, r.dn), kT0, 30);
        table->Stage(t, kT0 + r.ms * 1000);
    }
    const struct {
        const char* name;
        int32_t reftime;
        bool by_host;
        const char* dn;
        int32_t shownum;
        size_t lines;
    } cases[] = {
        {"defaults", 50, false, "all", 100, 1},
        {"reftime 0", 0, false, "all", 100, 3},
        {"reftime negative", -5, false, "all", 100, 3},
        {"reftime 10", 10, false, "all", 100, 2},
        {"shownum 0", 0, false, "all", 0, 1},
        {"shownum negative", 0, false, "all", -7, 1},
        {"shownum 1", 0, false, "all", 1, 2},
        {"host in other case", 0, true, "b.COM", 100, 1},
        {"host with port", 0, true, "b.com:80", 100, 0},
        {"host left out", 0, true, "all", 100, 0},
    };
    // reftime keeps rows whose duration is at least its value, so 10 keeps 10 and 100 ms while 50
    // keeps only 100. shownum 0, negative or 1 gives shownum + 1 lines, never fewer than one. The
    // host filter ignores case but compares any port as text, and with by_host set "all" is an
    // ordinary name that matches no row.
    for (const auto& c : cases) {
        LiveListFilter f;
        f.reftime = c.reftime;
        f.by_host = c.by_host;
        f.dn = c.dn;
        f.shownum = c.shownum;
        EXPECT_EQ(list(f, kT0 + kSec).size(), c.lines) << c.name;
    }
}

TEST_F(LiveTableTest, ExpiredFinishedRowsAreListedOnceMoreExceptTheLastLine) {
    for (const char* url : {"/a.php", "/b.php", "/c.php"}) {
        auto t = table->Insert(request(url), kT0, 30);
        table->Finish(t, kT0 + 60000);
    }
    // Its start is 100 s before kT0, but running rows are never freed, so it stays listed.
    table->Insert(request("/running.php"), kT0 - 100 * kSec, 30);  // long-running, never freed
    LiveListFilter f = all_rows();
    f.shownum = 1;
    // Two lines: a is freed, b ended the listing and stays.
    EXPECT_EQ(list(f, kT0 + 31 * kSec).size(), 2u);
    EXPECT_EQ(table->used(0), 0);
    EXPECT_EQ(table->used(1), 2);
    // Now b, c and the running row are listed, and b and c are freed in passing.
    auto rest = list(all_rows(), kT0 + 31 * kSec);
    EXPECT_EQ(rest.size(), 3u);
    EXPECT_EQ(list(all_rows(), kT0 + 31 * kSec).size(), 1u) << "only the running row is left";
}

TEST_F(LiveTableTest, KeepTimeIsHonouredByListing) {
    auto t = table->Insert(request("/a.php"), kT0, 3000);
    table->Finish(t, kT0);
    EXPECT_EQ(list(all_rows(), kT0 + 2999 * kSec, 3000).size(), 1u);
    EXPECT_EQ(list(all_rows(), kT0 + 2999 * kSec, 3000).size(), 1u);
    // Past the keep time the row is still listed once, is freed by that listing, and is gone from
    // the next one.
    EXPECT_EQ(list(all_rows(), kT0 + 3001 * kSec, 3000).size(), 1u);
    EXPECT_EQ(list(all_rows(), kT0 + 3001 * kSec, 3000).size(), 0u);
}

TEST_F(LiveTableTest, ControlBytesCannotFakeLinesOrFields) {
    LiveRequest r = request("/a.php?x=\t\r\n1\x7f");
    r.dn = "h\tost";
    r.method = "G\nET";
    table->Insert(r, kT0, 30);
    auto got = list(all_rows(), kT0);
    ASSERT_EQ(got.size(), 1u);
    // Tab, CR, LF and DEL in the method, host and URL each become '?', so a value cannot add a
    // field or a line.
    EXPECT_EQ(got[0], "2023-11-14 22:13:20\t127.0.0.1\tG?ET\th?ost/a.php?x=???1?\t0\t" + std::string(gbk::kLiveStarted));
    // Non-ASCII bytes (GBK in a URL) pass unchanged.
    table->Restart();
    table->Insert(request("/\xc4\xe3.php"), kT0, 30);
    EXPECT_NE(list(all_rows(), kT0)[0].find("/\xc4\xe3.php"), std::string::npos);
}

TEST_F(LiveTableTest, LongFieldsAreCutAndIpv6IsKeptWhole) {
    const std::string long_url = "/" + std::string(3000, 'u');
    LiveRequest r = request(long_url);
    r.ip = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";  // 45 bytes
    std::string long_dn(300, 'd');
    r.dn = long_dn;
    table->Insert(r, kT0, 30);
    auto got = list(all_rows(), kT0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("\tffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255\t"), std::string::npos);
    // The host is cut to 255 bytes and the URL to 2047, its slash included; the 45-byte IPv6
    // address is not cut.
    EXPECT_NE(got[0].find("\t" + std::string(255, 'd') + "/" + std::string(2046, 'u') + "\t"), std::string::npos);
}

}  // namespace
}  // namespace kestoval
