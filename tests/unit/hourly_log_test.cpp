/*
 * Tests the hourly HTML keyword log. LogHeadSummary renders the configuration as the head that
 * starts each hour's file, and KeywordLogRecord renders one keyword hit. HourlyLogPath names a
 * file after its hour, and AppendHourlyLog writes a message into that file, adding the head first
 * when the file is new or empty; RemoveHourlyLog deletes a file. Output is compared with golden
 * files and parsed by Python's html.parser to show that request values and list entries add no
 * markup. Many threads and processes append and remove at once to show that records are never
 * split, doubled or lost.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/hourly_log.h"
#include "kestoval/build_settings.h"

namespace kestoval {
namespace {

namespace fs = std::filesystem;

const char kGbkChinese[] = "\xd6\xd0\xce\xc4";  // a two-character GBK keyword

// Reads the whole file as raw bytes; a missing file gives an empty string, which Golden reports as
// a failure.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Golden files carry the default product host; follow the build if it differs.
std::string Golden(const std::string& name) {
    std::string bytes = ReadFile(fs::path(KESTOVAL_TESTDATA_DIR) / "golden" / name);
    EXPECT_FALSE(bytes.empty()) << name;
    const std::string from = "www.nuvaro.net", to = KESTOVAL_PRODUCT_HOST;
    // The search resumes after the inserted text, so a replacement that itself contains the
    // default host is not replaced again.
    for (size_t at = 0; (at = bytes.find(from, at)) != std::string::npos; at += to.size()) {
        bytes.replace(at, from.size(), to);
    }
    return bytes;
}

// A fresh directory from mkdtemp that is removed with all its contents on destruction. dir() adds
// the trailing slash that these tests pass as the log directory.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "hourly-log-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string dir() const { return path_.string() + "/"; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// tm_year counts from 1900 and tm_mon from 0: Tm(2024, 3, 5, 7) has tm_year 124 and tm_mon 2. The
// remaining fields, such as tm_isdst, stay zero.
std::tm Tm(int year, int month, int day, int hour, int min = 0, int sec = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

// These configurations and records are mirrored in the golden generator
// (tests/data/golden/make_hourly_log_golden.py).
Config SmallConfig() {
    Config c;
    c.nDisGZip = 1;
    c.nChkGetKeyWord = 1;
    c.nRepGetKeyWord = 2;
    c.nPostSize = 1000;
    c.nBlockPostKeyWord = 1;
    c.nPostIp = 2;
    c.nBlockSql = 1;
    c.arrScriptName = {".php", ".asp"};
    // Non-ASCII bytes and entries carrying <, &, quotes and stars make the golden head show
    // exactly how such entries are written.
    c.arrGetKeyb = {"abc", kGbkChinese};
    c.arrGetKeyc = {"zzz"};
    c.arrGetKeyd = {"bad"};
    c.arrPostKeyb = {"qq"};
    c.arrPostKeyc = {"x<y", "a&b"};
    c.arrPostKeycEx = {"it's"};
    c.arrPostDna = {"a.example"};
    c.arrPostIp = {"10.0.0.1", "10.0.0.2"};
    c.arrSQL = {"*select*", "*\"*"};
    c.arrBlockFilePath = {"*.mdb"};
    return c;
}

// Sets different switches from SmallConfig and turns nBlockSql off, so the two goldens together
// show settings in other states.
Config FlippedConfig() {
    Config c;
    c.nBlockGetKeyWord = 1;
    c.nRepGetKeyWord = 1;
    c.nChkPostKeyWord = 1;
    c.nPostIp = 1;
    c.nBlockSql = 0;
    c.nBlockFilePath = 1;
    c.arrGetKeyb = {"abc"};
    c.arrGetKeyc = {"zzz"};
    c.arrGetDna = {"b.example"};
    c.arrPostKeyb = {"qq", "x", "after-the-end"};
    c.arrPostKeybEx = {"<b>"};
    c.arrPostIp = {"192.168.1.1"};
    c.arrSQL = {"*select*"};
    c.arrBlockFilePath = {"*.mdb", "*/admin/*"};
    return c;
}

// Four records that vary both flags, the time (including a year's last second), IPv6 addresses, an
// empty host and path, and values full of quotes and angle brackets.
std::vector<LogRecordFields> GoldenRecords() {
    return {
        {true, true, Tm(2024, 3, 5, 7, 8, 9), kGbkChinese, "192.0.2.7", "198.51.100.1", "www.example.com",
         "/post.php?a=1&b=2", "/var/www/post.php"},
        {false, true, Tm(2024, 3, 5, 7, 8, 9), "abc", "192.0.2.7", "198.51.100.1", "www.example.com", "/", ""},
        {true, false, Tm(1999, 12, 31, 23, 59, 59), "zzz", "::1", "::1", "", "/x", "/srv/x"},
        {false, false, Tm(2024, 1, 2, 0, 0, 0), "a&b", "10.1.2.3", "10.1.2.4", "h\"o'st",
         "/s?q=<script>alert('x')</script>&\"y\"", "/srv/<b>.html"},
    };
}

TEST(LogHeadSummary, MatchesGoldenHeads) {
    const struct {
        const char* golden;
        Config cfg;
    } cases[] = {
        {"hourly_log_head_small.html", SmallConfig()},
        {"hourly_log_head_flipped.html", FlippedConfig()},
        {"hourly_log_head_defaults.html", Config()},
    };
    // The default Config is compared as well, so a changed default shows up as a changed head.
    for (const auto& c : cases) {
        EXPECT_EQ(LogHeadSummary(c.cfg), Golden(c.golden)) << c.golden;
    }
}

TEST(KeywordLogRecord, MatchesGoldenRecords) {
    std::string all;
    // The records are joined in order and compared with a single golden file.
    for (const auto& r : GoldenRecords()) all += KeywordLogRecord(r);
    EXPECT_EQ(all, Golden("hourly_log_records.html"));
}

TEST(KeywordLogRecord, CapsEachFieldWhateverItsLength) {
    // '<' is used because the record writes each such byte longer than one byte (the four-byte
    // bound below), so the cap has to count raw bytes.
    const std::string cap(kLogFieldCap, '<');
    const std::string huge(20 * kLogFieldCap, '<');
    LogRecordFields capped{true, false, Tm(2024, 1, 1, 0), cap, cap, cap, cap, cap, cap};
    LogRecordFields big{true, false, Tm(2024, 1, 1, 0), huge, huge, huge, huge, huge, huge};
    const std::string record = KeywordLogRecord(big);
    // Equal output shows that a field twenty times the cap is written exactly like one at the cap.
    EXPECT_EQ(record, KeywordLogRecord(capped));
    // Eight field places (host and URI twice), each at most four bytes per raw byte.
    EXPECT_LT(record.size(), 8 * 4 * kLogFieldCap + 1024);
}

// Start tags, and each link's target and text, as a browser's parser sees them.
std::string ParseWithPython(const std::string& html) {
    // Writes the HTML and a short html.parser script into a temporary directory, runs python3, and
    // returns one line per start tag plus href and text lines for each link. Both sides use
    // Latin-1, so every byte maps to one character and back.
    TempDir tmp;
    const fs::path doc = tmp.path() / "doc.html", script = tmp.path() / "scan.py";
    std::ofstream(doc, std::ios::binary) << html;
    std::ofstream(script) << R"(import sys
from html.parser import HTMLParser
class Scan(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out, self.in_a = [], False
    def handle_starttag(self, tag, attrs):
        self.out.append('<' + tag + '>')
        if tag == 'a':
            self.in_a = True
            self.out.append('href=' + dict(attrs).get('href', ''))
    def handle_endtag(self, tag):
        if tag == 'a': self.in_a = False
    def handle_data(self, data):
        if self.in_a: self.out.append('text=' + data)
s = Scan()
s.feed(open(sys.argv[1], encoding='latin-1').read())
s.close()
sys.stdout.buffer.write('\n'.join(s.out).encode('latin-1'))
)";
    // stderr is merged into the output, so a Python error shows up in the returned text; after a
    // non-zero exit that text carries a prefix that no expected tag list can equal.
    const std::string cmd = "python3 " + script.string() + " " + doc.string() + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (::pclose(p) != 0) return "python3 failed: " + out;
    }
    return out;
}

TEST(KeywordLogRecord, RequestValuesCannotAddMarkup) {
    // Skips instead of failing where python3 cannot be run.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    const std::string host = "evil\"'><script>x</script>";
    const std::string uri = "/p?q=<script>alert('x')</script>&\"y\"'&amp;";
    // Every field carries quotes, brackets or tags. Only the record's own tags may appear, and the
    // link's href and text must equal the raw URL. Because the parser decodes character
    // references, the literal "&amp;" in the URI proves that '&' is escaped too.
    LogRecordFields f{true, false, Tm(2024, 5, 6, 7), "<i>", "1.2.3.4\"<b>", "5.6.7.8",
                      host, uri, "<img src=x onerror=alert(1)>"};
    const std::string url = "http://" + host + uri;
    EXPECT_EQ(ParseWithPython(KeywordLogRecord(f)),
              "<br>\n<br>\n<br>\n<font>\n<a>\nhref=" + url + "\ntext=" + url + "\n<br>");
}

TEST(LogHeadSummary, ListEntriesCannotAddMarkup) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    Config c = FlippedConfig();
    // Script names and block paths made of markup. SmallConfig's head is parsed as well, so its
    // entries are covered too.
    c.arrScriptName = {"<script>", "a'b\""};
    c.arrBlockFilePath = {"</td></tr></table><script>"};
    const std::string tags = ParseWithPython(LogHeadSummary(SmallConfig()) + LogHeadSummary(c));
    std::set<std::string> seen;
    std::istringstream lines(tags);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("<", 0) == 0) seen.insert(line);
    }
    // The exact set of tags the two heads may produce; an entry that broke out of its cell would
    // add a tag such as <script>.
    const std::set<std::string> allowed = {"<a>",     "<base>", "<body>", "<br>",  "<font>", "<head>", "<html>",
                                           "<meta>",  "<p>",    "<style>", "<table>", "<td>", "<title>", "<tr>"};
    EXPECT_EQ(seen, allowed) << tags;
}

TEST(HourlyLogPath, NamesTheFileAfterTheLocalHour) {
    const struct {
        std::tm when;
        const char* name;
    } cases[] = {
        {Tm(2024, 1, 2, 3, 59, 59), "2024-01-02-03.html"},
        {Tm(1999, 12, 31, 23), "1999-12-31-23.html"},
        {Tm(2030, 10, 10, 0), "2030-10-10-00.html"},
    };
    // Names use year-month-day-hour with zero-padded fields, and minutes and seconds are left out:
    // 3:59:59 on 2 January 2024 gives 2024-01-02-03.html.
    for (const auto& c : cases) EXPECT_EQ(HourlyLogPath("/var/log/x/", c.when), std::string("/var/log/x/") + c.name);
    // A time no clock gives: the name is cut to its buffer, never read past it.
    std::tm far = Tm(2024, 1, 2, 3);
    // Fields near INT_MIN need far more digits than any real time. The path must stay under the
    // 3-byte directory plus 32 bytes and hold no NUL, and a record built from the same time must
    // hold no NUL either.
    far.tm_year = far.tm_mon = far.tm_mday = far.tm_hour = far.tm_min = far.tm_sec = INT_MIN + 2000;
    const std::string path = HourlyLogPath("/d/", far);
    EXPECT_LT(path.size(), 3 + 32u);
    EXPECT_EQ(path.find('\0'), std::string::npos);
    const std::string record = KeywordLogRecord({true, true, far, "kw", "", "", "", "", ""});
    EXPECT_EQ(record.find('\0'), std::string::npos);
}

TEST(AppendHourlyLog, FirstMessageOfAnHourBringsTheHeadLaterOnesDoNot) {
    TempDir tmp;
    const Config cfg = SmallConfig();
    const std::string head = Golden("hourly_log_head_small.html");
    // Under umask 022 a file created with mode 0666 would end up 0644, so the 0640 checked below
    // must come from AppendHourlyLog itself; the old mask is restored afterwards.
    const mode_t old_mask = ::umask(022);
    // 1 means the message was written. 10:00:00 and 10:59:59 share a file, while 11:00:00 starts a
    // new one with its own head.
    EXPECT_EQ(AppendHourlyLog(tmp.dir(), Tm(2024, 6, 1, 10, 0, 0), "<br>one\r\n", cfg), 1);
    EXPECT_EQ(AppendHourlyLog(tmp.dir(), Tm(2024, 6, 1, 10, 59, 59), "<br>two\r\n", cfg), 1);
    EXPECT_EQ(AppendHourlyLog(tmp.dir(), Tm(2024, 6, 1, 11, 0, 0), "<br>three\r\n", cfg), 1);
    ::umask(old_mask);

    const fs::path ten = tmp.path() / "2024-06-01-10.html", eleven = tmp.path() / "2024-06-01-11.html";
    EXPECT_EQ(ReadFile(ten), head + "<br>one\r\n<br>two\r\n");
    EXPECT_EQ(ReadFile(eleven), head + "<br>three\r\n");
    for (const auto& file : {ten, eleven}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << file;
    }
    // A file that already holds bytes (a restart within the hour) gets no second head.
    const fs::path twelve = tmp.path() / "2024-06-01-12.html";
    std::ofstream(twelve, std::ios::binary) << "<br>before\r\n";
    EXPECT_EQ(AppendHourlyLog(tmp.dir(), Tm(2024, 6, 1, 12), "<br>after\r\n", cfg), 1);
    EXPECT_EQ(ReadFile(twelve), "<br>before\r\n<br>after\r\n");
    // One that the operator emptied starts again with the head, and keeps its mode.
    std::ofstream(twelve, std::ios::binary | std::ios::trunc).close();
    ASSERT_EQ(::chmod(twelve.c_str(), 0600), 0);
    EXPECT_EQ(AppendHourlyLog(tmp.dir(), Tm(2024, 6, 1, 12), "<br>again\r\n", cfg), 1);
    EXPECT_EQ(AppendHourlyLog(tmp.dir(), Tm(2024, 6, 1, 12), "<br>more\r\n", cfg), 1);
    EXPECT_EQ(ReadFile(twelve), head + "<br>again\r\n<br>more\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(twelve.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(AppendHourlyLog, WritesOnlyToARegularFileItOpenedItself) {
    const std::tm when = Tm(2024, 6, 1, 10);
    const std::string name = "2024-06-01-10.html";
    const struct {
        const char* what;
        std::function<void(const fs::path& file, const fs::path& outside)> plant;
    } cases[] = {
        {"symlink to an existing file",
         [](const fs::path& file, const fs::path& outside) {
             std::ofstream(outside) << "precious";
             fs::create_symlink(outside, file);
         }},
        {"dangling symlink", [](const fs::path& file, const fs::path& outside) { fs::create_symlink(outside, file); }},
        {"directory", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }},
    };
    // Each case plants something at the hour's name that is not a regular file the writer opened.
    // AppendHourlyLog must return 0 and leave the outside path untouched: not created through a
    // dangling link, and not written through a link to an existing file.
    for (const auto& c : cases) {
        TempDir logs, elsewhere;
        const fs::path outside = elsewhere.path() / "target";
        c.plant(logs.path() / name, outside);
        const bool existed = fs::exists(outside);
        EXPECT_EQ(AppendHourlyLog(logs.dir(), when, "<br>msg\r\n", Config()), 0) << c.what;
        EXPECT_EQ(fs::exists(outside), existed) << c.what;
        if (existed) {
            EXPECT_EQ(ReadFile(outside), "precious") << c.what;
        }
    }
    // A log directory that does not exist also yields 0.
    EXPECT_EQ(AppendHourlyLog("/nonexistent-hourly-log-dir/", when, "<br>msg\r\n", Config()), 0);
}

// Many processes and threads write at once to an hour's file that does not
// exist yet, or that the operator has just emptied.
TEST(AppendHourlyLog, ConcurrentWritersNeverInterleaveInsideARecord) {
  // Runs twice: once with no file, and once with an empty file already present, where every writer
  // may find it empty and want to add the head.
  for (const bool emptied : {false, true}) {
    SCOPED_TRACE(emptied ? "emptied file" : "no file");
    TempDir tmp;
    const Config cfg = SmallConfig();
    if (emptied) std::ofstream(tmp.path() / "2024-06-01-10.html").close();
    const std::tm when = Tm(2024, 6, 1, 10);
    constexpr int kProcesses = 4, kThreads = 4, kPerThread = 100;
    // Records well above the pipe-atomic size, so a split write would show.
    const std::string uri = "/" + std::string(6000, 'u');
    // The keyword encodes process, thread and index (e.g. k2-3-007), so each record is unique. The
    // two flags alternate, giving records of different lengths.
    auto record = [&](int p, int t, int i) {
        char keyword[32];
        std::snprintf(keyword, sizeof keyword, "k%d-%d-%03d", p, t, i);
        return KeywordLogRecord({(i % 2) == 0, (t % 2) == 0, when, keyword, "192.0.2.1", "192.0.2.2",
                                 "www.example.com", uri, "/srv/index.php"});
    };

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child runs four threads of 100 appends each and reports by exit status; _exit
        // leaves without running the parent's atexit handlers and test teardown.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> threads;
            std::atomic<int> failures{0};
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kPerThread; ++i) {
                        if (AppendHourlyLog(tmp.dir(), when, record(p, t, i), cfg) != 1) ++failures;
                    }
                });
            }
            for (auto& th : threads) th.join();
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Exit status 0 means all 400 appends in that child returned 1.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // 4 processes times 4 threads times 100 messages gives 1600 distinct expected records.
    std::unordered_set<std::string> expected;
    for (int p = 0; p < kProcesses; ++p) {
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kPerThread; ++i) expected.insert(record(p, t, i));
        }
    }
    std::set<size_t> record_sizes;  // one per verdict variant
    for (const auto& r : expected) record_sizes.insert(r.size());
    const std::string head = LogHeadSummary(cfg);
    const std::string log = ReadFile(tmp.path() / "2024-06-01-10.html");

    // Only the writer that made the file wrote a head, and it comes first;
    // the rest is whole records, each exactly once.
    ASSERT_EQ(log.compare(0, head.size(), head), 0);
    EXPECT_EQ(log.find(head, 1), std::string::npos) << "a second head";
    size_t pos = head.size();
    // At each offset the next bytes must be exactly one expected record of one of the known sizes.
    // Each match is erased, so a record written twice cannot match a second time.
    while (pos < log.size()) {
        auto it = expected.end();
        for (size_t size : record_sizes) {
            if ((it = expected.find(log.substr(pos, size))) != expected.end()) break;
        }
        ASSERT_NE(it, expected.end()) << "damaged record at byte " << pos;
        pos += it->size();
        expected.erase(it);
    }
    EXPECT_TRUE(expected.empty()) << expected.size() << " records missing";
    // Only the hour's file may remain in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1) << "files left behind";
  }
}

// What a removal reports: a file already gone (another /del was first)
// counts as removed; only a name that stays is a failure.
TEST(RemoveHourlyLog, GoneIsRemovedOnlyANameThatStaysFails) {
    // A symlink is removed as a name and its target is left alone, as the final check on
    // /etc/passwd confirms; for a directory the name stays and EISDIR is returned.
    const struct {
        const char* what;
        std::function<void(const fs::path& file)> plant;
        int result;
    } cases[] = {
        {"a log file", [](const fs::path& file) { std::ofstream(file) << "<br>x\r\n"; }, 0},
        {"an empty log file", [](const fs::path& file) { std::ofstream(file).close(); }, 0},
        {"already gone", [](const fs::path&) {}, 0},
        {"a link, removed as a name", [](const fs::path& file) { fs::create_symlink("/etc/passwd", file); }, 0},
        {"a directory", [](const fs::path& file) { fs::create_directory(file); }, EISDIR},
    };
    for (const auto& c : cases) {
        TempDir logs;
        const fs::path file = logs.path() / "2024-06-01-10.html";
        c.plant(file);
        EXPECT_EQ(RemoveHourlyLog(file.string()), c.result) << c.what;
        std::error_code ec;
        // symlink_status counts a link itself, live or dangling, as present; a name must remain
        // exactly in the failing cases.
        EXPECT_EQ(fs::exists(fs::symlink_status(file, ec)), c.result != 0) << c.what;
    }
    EXPECT_TRUE(fs::exists("/etc/passwd"));
}

// Two removals of the same files at once: every file is gone and each
// removal reports every file removed.
TEST(RemoveHourlyLog, TwoRemovalsAtOnceBothSucceed) {
    TempDir logs;
    constexpr int kFiles = 400;
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        // i / 24 / 28 is 0 for all 400 files, so they all fall in January 2024; i = 399 gives day
        // 17, hour 15.
        paths.push_back(HourlyLogPath(logs.dir(), Tm(2024, 1 + i / 24 / 28, 1 + i / 24 % 28, i % 24)));
        std::ofstream(paths.back()) << "<br>x\r\n";
    }
    std::atomic<int> ready{0};
    std::vector<int> failures(2, 0);
    std::vector<std::thread> removers;
    for (int& failed : failures) {
        // Each remover bumps ready and spins until both have started, so their removals overlap,
        // and it counts its failures in its own slot.
        removers.emplace_back([&] {
            ++ready;
            while (ready < 2) {
            }
            for (const std::string& path : paths) failed += RemoveHourlyLog(path) != 0;
        });
    }
    for (auto& r : removers) r.join();
    EXPECT_EQ(failures, std::vector<int>(2, 0));
    EXPECT_TRUE(fs::is_empty(logs.path()));
}

// Removals while writers append: a message goes either into a file before its
// removal, or into the new file that it starts with a head; never into a
// removed file, and never nowhere.
TEST(RemoveHourlyLog, WritersNeverLoseAMessageToARemoval) {
    TempDir tmp;
    const Config cfg = SmallConfig();
    const std::tm when = Tm(2024, 6, 1, 10);
    const std::string path = HourlyLogPath(tmp.dir(), when);
    const std::string head = LogHeadSummary(cfg);
    constexpr int kThreads = 4, kRemovals = 300;
    const auto line = [](int t, int i) { return "<br>w" + std::to_string(t) + "-" + std::to_string(i) + "\r\n"; };
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<int> written(kThreads, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // written[t] is the loop counter itself, so after the join it holds how many messages
            // thread t appended.
            for (int& i = written[static_cast<size_t>(t)]; !done; ++i) {
                if (AppendHourlyLog(tmp.dir(), when, line(t, i), cfg) != 1) ++failures;
            }
        });
    }
    // Each removed file stays open here, with its size when its removal returned.
    std::vector<std::pair<int, off_t>> removed;
    while (removed.size() < kRemovals) {
        // Only this loop removes: the name leads to the opened file until then.
        const int fd = ::open(path.c_str(), O_RDONLY);
        // No file at the name yet, so the loop retries until a writer creates one.
        if (fd < 0) continue;
        EXPECT_EQ(RemoveHourlyLog(path), 0);
        struct stat st {};
        ::fstat(fd, &st);
        removed.emplace_back(fd, st.st_size);
    }
    // Writers stop only after all 300 removals, so each message after a removal must go into a new
    // file that starts with a head.
    done = true;
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures, 0);

    std::vector<std::string> files;
    for (const auto& [fd, size] : removed) {
        struct stat st {};
        ::fstat(fd, &st);
        // A removed file that grew after its removal was written through a handle that outlived
        // the removal.
        EXPECT_EQ(st.st_size, size) << "written into a removed file";
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        files.push_back(bytes);
    }
    // The file current at the end, present if a writer created it after the last removal.
    if (fs::exists(path)) files.push_back(ReadFile(path));
    std::string all;
    for (const std::string& bytes : files) {
        ASSERT_EQ(bytes.compare(0, head.size(), head), 0) << "a file without its head";
        all += bytes.substr(head.size());
    }
    std::multiset<std::string> seen, expected;
    // Messages are split at each CRLF; a trailing fragment with no CRLF fails the assertion.
    for (size_t at = 0, next; at < all.size(); at = next + 2) {
        next = all.find("\r\n", at);
        ASSERT_NE(next, std::string::npos);
        seen.insert(all.substr(at, next + 2 - at));
    }
    // Built from the written counters, so every appended message must appear exactly once, neither
    // lost nor doubled.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < written[static_cast<size_t>(t)]; ++i) expected.insert(line(t, i));
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_TRUE(seen == expected) << "messages lost or doubled";
}

}  // namespace
}  // namespace kestoval
