/*
 * Integration tests of the hourly HTML firewall log, each run against a private Apache started
 * through the Httpd harness. Each test writes keyword lists and an ini, sends requests that match
 * them, and then reads the hour files from the log directory, either after stopping the server or
 * while it runs. HourFileName gives the name a file must carry for an instant, LogRecords cuts
 * files into records at their timestamp lines, and RequestFrom sends from a chosen loopback
 * address. The last two tests race many client threads against each other or against /del, and
 * check that each file starts with one head and that no record is lost or written twice.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "core/Md5Digest.h"
#include "core/commands.h"
#include "core/gbk_texts.h"
#include "core/hourly_log.h"
#include "harness/httpd.h"
#include "kestoval/build_settings.h"

namespace kestoval::test {
namespace {

// Uses local time, so at 14:05 the name ends in "-14.html". localtime_r does not share a static
// buffer, so the writer threads below can call it too.
std::string HourFileName(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d-%H.html", &t);
    return name;
}

// The same settings as the unit test's small configuration, as files.
HttpdOptions SmallConfiguration() {
    HttpdOptions o;
    // Lines end in CRLF, like the rule lists below.
    o.ini = "disgzip = 1\r\nChkGetKeyWord=1\r\nRepGetKeyWord=2\r\nBlockPostKeyWord=1\r\npostip=2\r\npostsize=1000\r\n";
    o.conf_files = {
        {"scriptname.txt", ".php\r\n.ASP\r\n"},
        {"getkeyb.txt", "abc\r\n\xd6\xd0\xce\xc4\r\n"},
        {"getkeyc.txt", "zzz\r\n"},
        {"getkeyd.txt", "bad\r\n"},
        {"postkeyb.txt", "qq\r\n"},
        {"postkeyc.txt", "x<y\r\na&b\r\n"},
        {"postkeycex.txt", "it's\r\n"},
        {"postdna.txt", "a.example\r\n"},
        {"postip.txt", "10.0.0.1\r\n10.0.0.2\r\n"},
        {"blocksql.txt", "*select*\r\n*\"*\r\n"},
        {"keyfilepath.txt", "*.mdb\r\n"},
    };
    return o;
}

TEST(HourlyLog, ConfigurationLoadOpensTheHourFileWithTheSummary) {
    // Taking the time before and after the server's run lets the name check accept either hour if
    // the hour turns during the test.
    const std::time_t before = std::time(nullptr);
    Httpd httpd(SmallConfiguration());
    ASSERT_EQ(httpd.get("/").status, 200);
    // The server is stopped before its files are read, so no process is still writing to them.
    httpd.stop();
    const std::time_t after = std::time(nullptr);

    std::string head = testdata("golden/hourly_log_head_small.html");
    const std::string from = "www.nuvaro.net", to = KESTOVAL_PRODUCT_HOST;
    // The search moves on by to.size() after each replacement, so it never searches inside the
    // host it has just put in.
    for (size_t at = 0; (at = head.find(from, at)) != std::string::npos; at += to.size()) {
        head.replace(at, from.size(), to);
    }

    const auto files = Httpd::log_files();
    ASSERT_FALSE(files.empty()) << httpd.error_log();
    for (const std::string& name : files) {
        // Only the hour of the start or the hour of the stop is allowed.
        EXPECT_TRUE(name == HourFileName(before) || name == HourFileName(after)) << name;
        const std::string path = Httpd::log_dir() + name;
        const std::string log = Httpd::read_file(path);
        // Each process that loaded its configuration adds one separator.
        ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
        // Whatever follows the golden head must be whole 9-byte separators; a shorter leftover
        // piece fails the compare.
        std::string rest = log.substr(head.size());
        ASSERT_FALSE(rest.empty());
        for (size_t at = 0; at < rest.size(); at += 9) EXPECT_EQ(rest.compare(at, 9, "<br>---\r\n"), 0) << rest;

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Only the permission bits are compared, which must be owner read/write and group read.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // Ownership is checked only when the test runs as root, and then the owner must be
        // www-data.
        if (::geteuid() == 0) {
            const passwd* worker = ::getpwnam("www-data");
            ASSERT_NE(worker, nullptr);
            EXPECT_EQ(st.st_uid, worker->pw_uid);
        }
    }
}

// Sends one request from the loopback address `from`, so that the client and
// the server address of the connection differ; returns what comes back.
std::string RequestFrom(const char* from, int port, const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    std::string out;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buf[65536];
        pollfd pfd{fd, POLLIN, 0};
        // Reading stops when the server closes the connection, on an error, or after 3 s without
        // data.
        while (::poll(&pfd, 1, 3000) > 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

// The records of the log, each with the local time that its first line shows.
std::vector<std::pair<std::tm, std::string>> LogRecords() {
    // This matches the first line of a record, "<br>" then the date, the time and " - ---" with
    // CRLF.
    static const std::regex kRecordStart(R"(<br>(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) - ---\r\n)");
    std::vector<std::pair<std::tm, std::string>> records;
    for (const std::string& name : Httpd::log_files()) {
        const std::string log = Httpd::read_file(Httpd::log_dir() + name);
        std::vector<std::pair<size_t, std::tm>> starts;
        for (std::sregex_iterator it(log.begin(), log.end(), kRecordStart), end; it != end; ++it) {
            std::tm t{};
            // tm counts years from 1900 and months from 0, so a date in March 2024 becomes 124 and
            // 2.
            t.tm_year = std::stoi((*it)[1]) - 1900;
            t.tm_mon = std::stoi((*it)[2]) - 1;
            t.tm_mday = std::stoi((*it)[3]);
            t.tm_hour = std::stoi((*it)[4]);
            t.tm_min = std::stoi((*it)[5]);
            t.tm_sec = std::stoi((*it)[6]);
            starts.emplace_back(static_cast<size_t>(it->position()), t);
        }
        for (size_t i = 0; i < starts.size(); ++i) {
            // Each record runs up to the next record's start or to the end of the file. The head
            // and the separators before the first record are dropped, and text between two records
            // stays with the earlier one.
            size_t end = i + 1 < starts.size() ? starts[i + 1].first : log.size();
            records.emplace_back(starts[i].second, log.substr(starts[i].first, end - starts[i].first));
        }
    }
    return records;
}

// Each body filter fills a record's request fields from the right place: the
// connection's two addresses, the host name without its port, the request
// target as received and the mapped file.
TEST(HourlyLog, KeywordRecordsCarryTheRequestsFields) {
    HttpdOptions options;
    options.ini = "ChkPostKeyWord=1\nBlockGetKeyWord=1\n";
    options.conf_files = {{"postkeybex.txt", "recme\n"}, {"getkeyc.txt", "blockme\n"}};
    options.site_files["page.html"] = "<p>blockme</p>";
    // The input filter checks the POST body and the output filter checks the page that is served.
    options.extra_conf = "SetInputFilter i-qiv-resource-1\nSetOutputFilter o-qiv-resource-1\n";
    // One process: its one separator comes before both records.
    options.one_process = true;
    Httpd httpd(options);

    // The target keeps %41 and <x> as sent, so the record must show the target as received and not
    // decoded.
    const std::string post_target = "/t/echo?a=%41&b=<x>";
    const std::string body = "text=recme";
    std::string post = RequestFrom("127.0.0.2", httpd.port(),
                                   "POST " + post_target + " HTTP/1.1\r\nHost: post.test:8080\r\n"
                                   "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\n\r\n" + body);
    // The echo handler sends the body back, so finding it shows that the POST was answered and not
    // blocked.
    ASSERT_NE(post.find("\r\n\r\n" + body), std::string::npos) << post;
    const std::string get_target = "/page.html?q='1'";
    // The Host header carries a port; the expected record has the host without it.
    ASSERT_EQ(httpd.get(get_target, {"Host: get.test:81"}).status, 200);
    httpd.stop();

    LogRecordFields want_post;
    want_post.post = true;
    want_post.keyword = "recme";
    want_post.client_ip = "127.0.0.2";
    want_post.server_ip = "127.0.0.1";
    want_post.host = "post.test";
    want_post.uri = post_target;
    // No such file: the server maps the path to its first missing part.
    const std::string echo_file = Httpd::doc_root() + "t";
    want_post.filename = echo_file;

    LogRecordFields want_get;
    want_get.blocked = true;
    want_get.keyword = "blockme";
    want_get.client_ip = "127.0.0.1";
    want_get.server_ip = "127.0.0.1";
    want_get.host = "get.test";
    want_get.uri = get_target;
    const std::string page_file = Httpd::doc_root() + "page.html";
    want_get.filename = page_file;

    const auto records = LogRecords();
    // The records come in order of the file: the POST first, then the GET.
    ASSERT_EQ(records.size(), 2u);
    const LogRecordFields* wants[] = {&want_post, &want_get};
    for (size_t i = 0; i < 2; ++i) {
        LogRecordFields want = *wants[i];
        // The hit time cannot be known in advance, so it is taken from the record and the rest of
        // the record is compared exactly.
        want.hit_time = records[i].first;
        EXPECT_EQ(records[i].second, KeywordLogRecord(want)) << (want.post ? "POST" : "GET");
    }
}

// The operator empties the hour's file: the records that concurrent requests
// to both server processes write next start it again with one head.
TEST(HourlyLog, EmptiedHourFileStartsAgainWithOneHead) {
    HttpdOptions options;
    options.ini = "ChkPostKeyWord=1\n";
    options.conf_files = {{"postkeybex.txt", "recme\n"}};
    options.extra_conf = "SetInputFilter i-qiv-resource-1\n";
    Httpd httpd(options);
    ASSERT_EQ(httpd.request("POST", "/t/echo", "text=recme").body, "text=recme");
    const std::string end_of_head = "</table>\r\n<br>\r\n";
    std::string name = HourFileName(std::time(nullptr));
    std::string first = Httpd::read_file(Httpd::log_dir() + name);
    // An empty read means the hour turned between the request and naming the file, so the request
    // is sent again for the new hour.
    if (first.empty()) {  // the hour turned
        name = HourFileName(std::time(nullptr));
        ASSERT_EQ(httpd.request("POST", "/t/echo", "text=recme").body, "text=recme");
        first = Httpd::read_file(Httpd::log_dir() + name);
    }
    // If the marker is missing, npos plus 16 wraps round to 15, which the next assertion rejects
    // because it is not greater than 16.
    const size_t head_size = first.find(end_of_head) + end_of_head.size();
    ASSERT_GT(head_size, end_of_head.size()) << first;
    const std::string head = first.substr(0, head_size);

    constexpr int kRounds = 10, kRequests = 32;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = Httpd::log_dir() + HourFileName(std::time(nullptr));
        // Truncating the file to zero plays the operator emptying it while the server keeps
        // running.
        ASSERT_EQ(::truncate(path.c_str(), 0), 0) << path;
        std::atomic<int> ready{0};
        std::atomic<int> passed{0};
        std::vector<std::thread> senders;
        for (int i = 0; i < kRequests; ++i) {
            senders.emplace_back([&] {
                // A barrier: each thread waits until all 32 have started, so the requests reach
                // both processes at once.
                ++ready;
                while (ready < kRequests) std::this_thread::yield();
                passed += httpd.request("POST", "/t/echo", "text=recme").body == "text=recme";
            });
        }
        for (auto& t : senders) t.join();
        ASSERT_EQ(passed, kRequests);
        // If the hour turned during the round, the records went to another file, so the round
        // proves nothing and is skipped.
        if (path != Httpd::log_dir() + HourFileName(std::time(nullptr))) continue;  // the hour turned
        const std::string log = Httpd::read_file(path);
        ASSERT_EQ(log.compare(0, head.size(), head), 0) << "round " << round << ": " << log.substr(0, 200);
        // The search starts at offset 1 so that it skips the head's own <html> at offset 0.
        EXPECT_EQ(log.find("<html>", 1), std::string::npos) << "round " << round << ": a second head";
        size_t records = 0;
        // Each record contains the GBK text for a recorded keyword once, so counting that text
        // counts the records.
        for (size_t at = log.find(gbk::kLogKeywordRecorded); at != std::string::npos;
             at = log.find(gbk::kLogKeywordRecorded, at + 1))
            ++records;
        EXPECT_EQ(records, static_cast<size_t>(kRequests)) << "round " << round;
    }
    // Any "firewall log" message in the error log means the module failed to write a record.
    EXPECT_EQ(httpd.error_log().find("firewall log"), std::string::npos) << httpd.error_log();
}

bool IsHourFile(const std::string& name) {
    static const std::regex kHourFile(R"(\d{4}-\d{2}-\d{2}-\d{2}\.html)");
    return std::regex_match(name, kHourFile);
}

// /del while POSTs with a record keyword come in: each record lands in a file
// before /del removes it, or starts a new file with its head; none goes into
// a removed file or nowhere, and the error log has nothing to report.
TEST(HourlyLog, DeleteWhileRecordsAreWrittenLosesNone) {
    // The ini's password and today's date go into ApacheCmdDigest to build the /del path.
    const std::string password = "5f933566e6a228758725650790720349";
    HttpdOptions options;
    options.ini = "ChkPostKeyWord=1\npassword=" + password + "\n";
    options.conf_files = {{"postkeybex.txt", "recme\n"}};
    options.extra_conf = "SetInputFilter i-qiv-resource-1\n";
    Httpd httpd(options);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const std::string del = "/qivReadApacheLog/" +
                            ApacheCmdDigest(password, {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, velomin::Md5Digest) +
                            "/del";

    constexpr int kWriters = 6, kDeletes = 60;
    std::atomic<bool> done{false};
    std::vector<std::vector<std::string>> sent(kWriters);  // the URI of each answered POST
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Each writer keeps posting with a unique URI, "n=w-i", and keeps only the URIs whose
            // POST was answered.
            for (int i = 0; !done; ++i) {
                const std::string uri = "/t/echo?n=" + std::to_string(w) + "-" + std::to_string(i);
                if (httpd.request("POST", uri, "text=recme").body == "text=recme") sent[w].push_back(uri);
            }
        });
    }
    // Each file that /del removes stays open here, with its size when /del answered.
    std::map<std::string, int> open_files;
    std::vector<std::pair<int, off_t>> removed;
    bool unaccounted = false;
    for (int d = 0; d < kDeletes; ++d) {
        // The writers make the file anew; only /del removes it, so the name
        // leads to the opened file until /del.
        open_files.clear();
        // Polls for about a second. Each hour file is opened so that its bytes can still be read
        // after /del unlinks it.
        for (int wait = 0; wait < 1000 && open_files.empty(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const auto& name : Httpd::log_files()) {
                // A new file's bytes pass through a hidden name first.
                if (!IsHourFile(name)) continue;
                const int fd = ::open((Httpd::log_dir() + name).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) open_files[name] = fd;
            }
        }
        ASSERT_FALSE(open_files.empty()) << "the writers made no file";
        // /del answers with a line for each file it removed.
        const std::string answer = httpd.get(del).body;
        // The size is recorded as /del answers; if a removed file grows later, a record went into
        // it.
        for (auto& [name, fd] : open_files) {
            struct stat st {};
            ::fstat(fd, &st);
            removed.emplace_back(fd, st.st_size);
        }
        // Only a new hour's file, made after the listing, goes unseen.
        const std::string file_line = std::string(gbk::kLogDelFile) + Httpd::log_dir();
        // Each file that /del reports must be one opened above. If any is not, that file's records
        // cannot be read, so the exact per-URI count is skipped.
        for (size_t at = answer.find(file_line); at != std::string::npos; at = answer.find(file_line, at + 1)) {
            // Every hour file name has the same length, so the length of one made from now is used
            // to cut the name out of the answer.
            const std::string name = answer.substr(at + file_line.size(), HourFileName(now).size());
            unaccounted |= open_files.count(name) == 0;
        }
    }
    done = true;
    for (auto& w : writers) w.join();
    httpd.stop();

    std::string all;
    const auto take = [&](const std::string& bytes) {
        // rfind at position 0 tests for a prefix: each file, removed or not, must begin with its
        // head.
        EXPECT_EQ(bytes.rfind("<html>", 0), 0u) << "a file without its head";
        all += bytes;
    };
    for (const auto& [fd, size] : removed) {
        struct stat st {};
        ::fstat(fd, &st);
        EXPECT_EQ(st.st_size, size) << "a record went into a removed file";
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        // The bytes of a removed file are read through the descriptor kept open earlier.
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        take(bytes);
    }
    for (const auto& name : Httpd::log_files())
        if (IsHourFile(name)) take(Httpd::read_file(Httpd::log_dir() + name));
    EXPECT_EQ(httpd.error_log().find("firewall log"), std::string::npos) << httpd.error_log();

    size_t answered = 0;
    for (const auto& uris : sent) {
        answered += uris.size();
        for (const auto& uri : uris) {
            // Line 3 of a record names the URI twice.
            const std::string link = "'>http://127.0.0.1" + uri + "</a>";
            size_t count = 0;
            for (size_t at = all.find(link); at != std::string::npos; at = all.find(link, at + 1)) ++count;
            // The exact count is only checked when every file that /del removed was also read.
            if (!unaccounted) {
                EXPECT_EQ(count, 1u) << uri;
            }
        }
    }
    // With fewer than 200 answered POSTs, the writes could have missed the deletes, so the test
    // would prove little.
    EXPECT_GT(answered, 200u) << "too few records to meet the deletes";
}

}  // namespace
}  // namespace kestoval::test
