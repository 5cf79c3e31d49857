/*
 * Drives the module's live request monitor through a real server. A command is a GET path made of
 * a prefix, the day's digest of the password and a command such as "/status/1/", and the data page
 * lists one tab-separated row per recorded request. The fixture starts one server process with 150
 * threads for each test. monitor() builds command paths, list() and rows_for() fetch and parse
 * listings through parse_data_page(), and eventually() polls, because a row's finish is written
 * after the client already has its answer. KeepAlive keeps one raw socket open so that several
 * requests share a connection. Tests switch recording on with "/status/1/" before making the
 * requests they check.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/Md5Digest.h"
#include "core/commands.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

// The password written into the server's ini and hashed into every command digest; a digest built
// from any other value is refused.
const std::string kPassword = "5F9706BFAF87B74CDA08AE7B830DC6D0";


// The digest depends on the local calendar date, so passing a time one day earlier gives
// yesterday's digest, which the server refuses.
LocalDate date_of(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets: tm_year 124 and tm_mon 0
    // become year 2024, month 1.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

// The parts are joined as they are, so the command must start with "/". The default time is taken
// at each call.
std::string monitor(const std::string& command, const std::string& password = kPassword,
                    std::time_t when = std::time(nullptr)) {
    return std::string(kMonitorCmdPrefix) + ApacheCmdDigest(password, date_of(when), velomin::Md5Digest) + command;
}

// Splits on CRLF. A last piece without CRLF gets "<unterminated>" appended, so it cannot match the
// row pattern and is reported as malformed rather than read as a cut-off row. A body ending in
// CRLF yields no empty last line, and an empty body yields no lines.
std::vector<std::string> split_lines(const std::string& body) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find("\r\n", at);
        lines.push_back(end == std::string::npos ? body.substr(at) + "<unterminated>" : body.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return lines;
}

// One keep-alive connection: Apache 2.4 builds each request of a connection in
// a fresh pool of that connection, so consecutive requests tend to get the
// same request_rec address.
class KeepAlive {
public:
    // Connects to the loopback address and throws if the server does not accept.
    explicit KeepAlive(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
        // A 10-second receive timeout makes a stalled server end recv with an error, so get()
        // returns "" instead of blocking the test.
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~KeepAlive() { ::close(fd_); }

    // The body of a response that carries Content-Length; "" on any failure.
    std::string get(const std::string& path) {
        // HTTP/1.1 without "Connection: close" leaves the connection open for the next call.
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return "";
        size_t head_end;
        // buffer_ may already hold bytes read past the previous response, so it is searched before
        // any new read.
        while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return "";
        }
        std::string head = buffer_.substr(0, head_end);
        // Only this copy of the head is lowered, so the header name matches in any case while the
        // body stays untouched.
        for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t cl = head.find("content-length:");
        if (cl == std::string::npos) return "";
        // 15 is the length of "content-length:"; stoul skips the spaces before the number.
        size_t length = std::stoul(head.substr(cl + 15));
        // head_end + 4 skips the blank line, so the loop waits until the whole body is buffered.
        while (buffer_.size() < head_end + 4 + length) {
            if (!fill()) return "";
        }
        std::string body = buffer_.substr(head_end + 4, length);
        // Dropping exactly the consumed response keeps any later bytes for the next get().
        buffer_.erase(0, head_end + 4 + length);
        return body;
    }

private:
    // Returns false when the peer closes (0), on an error, or when the receive timeout runs out.
    bool fill() {
        char chunk[8192];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, size_t(n));
        return true;
    }
    int fd_;
    std::string buffer_;
};

// Columns of one listing line. ms stays -1 until a parsed row sets it.
struct Row {
    std::string start, ip, method, target, stage;
    long long ms = -1;
};

// Every line of a data page must be a whole row; a malformed line fails the test.
std::vector<Row> parse_data_page(const std::string& body) {
    std::vector<Row> rows;
    // A page without the data marker records one failure and gives no rows, so callers see an
    // empty list rather than rows made of error text.
    EXPECT_EQ(body.compare(0, kDataMarker.size(), kDataMarker), 0) << body.substr(0, 200);
    if (body.compare(0, kDataMarker.size(), kDataMarker) != 0) return rows;
    // Columns in order: start time, client IP, method, target, duration in ms (may be negative),
    // stage. Being static, the pattern is compiled once.
    static const std::regex kLine(
        "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\t([0-9.]+)\t([A-Z]+)\t([^\t]+)\t(-?\\d+)\t([^\t]+)");
    for (const auto& line : split_lines(body.substr(kDataMarker.size()))) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) {
            ADD_FAILURE() << "malformed line: " << line;
            continue;
        }
        // The stage is the sixth group and the duration the fifth; they are swapped here because
        // ms is Row's last field.
        rows.push_back({m[1], m[2], m[3], m[4], m[6], std::stoll(m[5])});
    }
    return rows;
}

class LiveMonitor : public ::testing::Test {
protected:
    // One server process with many threads, as the module's live table needs.
    static HttpdOptions options() {
        HttpdOptions o;
        o.ini = "password=" + kPassword + "\n";
        o.servers = 1;
        o.threads_per_child = 150;
        // The .php name is what lets this file count as a script when recording is limited to
        // scripts.
        o.site_files["x.php"] = "<?php // served as a plain file ?>\n";
        o.site_files["img/a.gif"] = "GIF89a";
        o.site_files["dir/index.html"] = "<html>dir</html>\n";
        return o;
    }

    // reftime is a lower bound on a row's duration in ms (50 when the query has none), so
    // reftime=0 lists every row. shownum limits how many are shown. A listing is itself a command,
    // so it can switch recording on.
    std::vector<Row> list(const std::string& query = "reftime=0&shownum=10000") {
        auto response = httpd->get(monitor("/dir/?" + query));
        EXPECT_EQ(response.status, 200);
        return parse_data_page(response.body);
    }

    std::vector<Row> rows_for(const std::string& target, const std::string& query = "reftime=0&shownum=10000") {
        std::vector<Row> found;
        for (auto& row : list(query)) {
            if (row.target == target) found.push_back(row);
        }
        return found;
    }

    // The finish is written after the answer has gone out: wait for it.
    bool eventually(const std::function<bool()>& done, int timeout_ms = 5000) {
        // Polls every 20 ms. The last check after the deadline still counts a condition that
        // became true just as time ran out.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    // A failing ASSERT here ends only this helper, not the calling test. Error answers carry
    // markers starting with "qiv_", so their absence means the command was taken.
    void command_ok(const std::string& command) {
        auto response = httpd->get(monitor(command));
        ASSERT_EQ(response.status, 200) << command;
        ASSERT_EQ(response.body.find("qiv_"), std::string::npos) << command << ": " << response.body;
    }

    // A fresh server for each test, so no recorded rows or switch states carry over between tests.
    std::unique_ptr<Httpd> httpd = std::make_unique<Httpd>(options());
    const std::string host = "127.0.0.1";
    // Stage texts in GBK, as the data page sends them: `done` for a finished row and `sending` for
    // one still running.
    const std::string done = gbk("完成");
    const std::string sending = gbk("发送数据...");
};

TEST_F(LiveMonitor, RecordsAScriptRequestUntilItIsDone) {
    // The first listing runs before any status command, so the table must still be empty.
    EXPECT_TRUE(list().empty()) << "recording is off until a command arrives";
    auto on = httpd->get(monitor("/status/1/"));
    EXPECT_EQ(on.status, 200);
    EXPECT_NE(on.body.find(gbk("启用成功；请刷新页面！")), std::string::npos);
    EXPECT_EQ(on.header("content-type"), "text/html; charset=gb2312");
    EXPECT_EQ(on.header("referrer-policy"), "no-referrer");

    ASSERT_EQ(httpd->get("/x.php?a=1").status, 200);
    // Exactly one row, and it must have reached the finished stage; a row still running does not
    // count.
    ASSERT_TRUE(eventually([&] {
        auto rows = rows_for(host + "/x.php?a=1");
        return rows.size() == 1 && rows[0].stage == done;
    }));
    auto row = rows_for(host + "/x.php?a=1").at(0);
    EXPECT_EQ(row.ip, "127.0.0.1");
    EXPECT_EQ(row.method, "GET");
    EXPECT_GE(row.ms, 0);

    auto page = httpd->get(monitor("/dir/"));
    EXPECT_EQ(page.header("content-type"), "text/html; charset=gb2312");
    EXPECT_EQ(page.header("referrer-policy"), "no-referrer");
}

TEST_F(LiveMonitor, SlowRequestIsListedWhileRunningAndThenWithItsDuration) {
    command_ok("/status/1/");
    // The request runs on its own thread so listings can watch it while it sleeps for 1200 ms.
    std::thread slow([&] { httpd->get("/t/sleep/x.php?ms=1200"); });
    const std::string target = host + "/t/sleep/x.php?ms=1200";
    bool running = eventually([&] {
        auto rows = rows_for(target);
        return rows.size() == 1 && rows[0].stage == sending;
    });
    // Joined before `running` is checked, so the thread is joined even when the poll failed.
    slow.join();
    EXPECT_TRUE(running);
    ASSERT_TRUE(eventually([&] {
        auto rows = rows_for(target);
        return rows.size() == 1 && rows[0].stage == done;
    }));
    // A finished row carries the whole duration, so it cannot be less than the 1200 ms slept.
    EXPECT_GE(rows_for(target).at(0).ms, 1200);
}

// The ErrorDocument makes the server answer /missing.php by an internal request for /err.php;
// "/script/0/" records every request, not just scripts.
TEST(LiveMonitorRedirect, AnInternalRedirectEndsWithTheRequestItServes) {
    HttpdOptions o;
    o.ini = "password=" + kPassword + "\n";
    o.servers = 1;
    o.site_files["err.php"] = "error page\n";
    o.extra_conf = "ErrorDocument 404 /err.php\n";
    Httpd httpd(o);
    ASSERT_EQ(httpd.get(monitor("/status/1/")).status, 200);
    ASSERT_EQ(httpd.get(monitor("/script/0/")).status, 200);
    auto missing = httpd.get("/missing.php");
    ASSERT_EQ(missing.status, 404);
    ASSERT_EQ(missing.body, "error page\n");
    const std::string done = gbk("完成");
    std::vector<Row> rows;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // do-while makes at least one listing even if the deadline has already passed.
    do {
        rows = parse_data_page(httpd.get(monitor("/dir/?reftime=0")).body);
        if (rows.size() == 1 && rows[0].stage == done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    // The internal request for /err.php must neither add a row of its own nor leave the client's
    // row unfinished.
    ASSERT_EQ(rows.size(), 1u) << "one row for the client's request, none left running for the redirect";
    EXPECT_EQ(rows[0].target, "127.0.0.1/missing.php");
    EXPECT_EQ(rows[0].stage, done);
}

TEST_F(LiveMonitor, ScriptsOnlyOrEveryRequestButNeverTheMonitor) {
    command_ok("/status/1/");
    // "/script/1/" limits recording to scripts, so of the four paths only /x.php may appear.
    command_ok("/script/1/");
    for (const char* path : {"/x.php", "/img/a.gif", "/dir/", "/"}) httpd->get(path);
    ASSERT_TRUE(eventually([&] { return !rows_for(host + "/x.php").empty(); }));
    for (const auto& row : list()) {
        EXPECT_EQ(row.target, host + "/x.php") << "scripts only";
    }

    auto all = httpd->get(monitor("/script/0/"));
    EXPECT_NE(all.body.find(gbk("设置成功，当前记录所有脚本")), std::string::npos);
    // The upper-case monitor prefix with no digest still counts as a monitor path and must not be
    // recorded.
    for (const char* path : {"/img/a.gif", "/dir/", "/QIVSHOWAPACHELOG/other"}) httpd->get(path);
    ASSERT_TRUE(eventually([&] {
        return !rows_for(host + "/img/a.gif").empty() && !rows_for(host + "/dir/").empty();
    }));
    for (const auto& row : list()) {
        EXPECT_EQ(row.target.find("/qivShowApacheLog/"), std::string::npos) << row.target;
        EXPECT_EQ(row.target.find("/QIVSHOWAPACHELOG/"), std::string::npos) << row.target;
    }
}

TEST_F(LiveMonitor, QueryKeysFilterAndCount) {
    command_ok("/status/1/");
    command_ok("/script/0/");
    // One 300 ms request and three fast ones give the four rows counted below.
    httpd->get("/t/sleep/x.php?ms=300");
    for (int i = 0; i < 3; ++i) httpd->get("/x.php?n=" + std::to_string(i));
    ASSERT_TRUE(eventually([&] { return rows_for(host + "/x.php?n=2").size() == 1; }));
    ASSERT_EQ(list().size(), 4u);

    const struct {
        const char* query;
        size_t lines;
    } cases[] = {
        {"reftime=-1&shownum=10000", 4},
        {"reftime=0&shownum=0", 1},
        {"reftime=0&shownum=-5", 1},
        {"reftime=0&shownum=2", 3},
        {"reftime=0&shownum=99999999999999999999", 4},
        {"reftime=0&showtype=3&dn=127.0.0.1", 4},
        {"reftime=0&showtype=3&DN=127.0.0.1", 4},
        {"reftime=0&showtype=3&dn=127.0.0.1:80", 0},
        {"reftime=0&showtype=3&dn=other.host", 0},
        {"reftime=0&showtype=3", 0},
        {"reftime=0&showtype=1&dn=other.host", 4},
    };
    // The counts the table is held to: shownum=2 gives 3 lines, 0 or a negative gives 1, an
    // overflowing number gives all 4; with showtype=3 a row is listed only when dn, a key read in
    // any case, equals the host exactly (no port), while showtype=1 ignores dn.
    for (const auto& c : cases) EXPECT_EQ(list(c.query).size(), c.lines) << c.query;

    // Thresholds: 50 ms without a query. The fast rows usually fall below it,
    // but a loaded machine may stretch them, so only the bound is checked.
    const std::pair<const char*, long long> thresholds[] = {{"reftime=250", 250}, {"", 50}};
    for (const auto& [query, least] : thresholds) {
        // An empty query gives "/dir/" with no "?", so the default 50 ms bound applies.
        auto response = httpd->get(monitor(std::string("/dir/") + (*query ? "?" : "") + query));
        auto rows = parse_data_page(response.body);
        bool slow_listed = false;
        for (const auto& row : rows) {
            EXPECT_GE(row.ms, least) << query;
            // The 300 ms row is above both bounds (250 and 50), so every listing must include it.
            slow_listed |= row.target == host + "/t/sleep/x.php?ms=300";
        }
        EXPECT_TRUE(slow_listed) << query;
    }
}

TEST_F(LiveMonitor, KeepTimeLetsFinishedRowsGoAfterOneLastListing) {
    command_ok("/status/1/");
    httpd->get("/x.php?keep");
    // logreftime is in seconds; 3000 keeps a finished row far longer than the test runs.
    ASSERT_TRUE(eventually([&] { return rows_for(host + "/x.php?keep", "reftime=0&logreftime=3000").size() == 1; }));
    // After 1.1 s the finished row is older than one second, so a listing with logreftime=1 may
    // let it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(rows_for(host + "/x.php?keep", "reftime=0&logreftime=3000").size(), 1u) << "kept for 3000 s";
    EXPECT_EQ(rows_for(host + "/x.php?keep", "reftime=0&logreftime=1").size(), 1u) << "listed once more";
    EXPECT_TRUE(rows_for(host + "/x.php?keep", "reftime=0&logreftime=1").empty()) << "then gone";
}

TEST_F(LiveMonitor, RestartClearsTheTable) {
    command_ok("/status/1/");
    httpd->get("/x.php?before");
    ASSERT_TRUE(eventually([&] { return rows_for(host + "/x.php?before").size() == 1; }));
    // The restart answer is compared in full against a stored page. The row recorded afterwards
    // shows recording is still on.
    auto restart = httpd->get(monitor("/restart/1/"));
    EXPECT_EQ(restart.body, testdata("commands/restart.html"));
    httpd->get("/x.php?after");
    ASSERT_TRUE(eventually([&] { return rows_for(host + "/x.php?after").size() == 1; }));
    EXPECT_TRUE(rows_for(host + "/x.php?before").empty());
}

TEST_F(LiveMonitor, StatusOffStopsRecordingUntilTheNextCommand) {
    auto off = httpd->get(monitor("/status/0/"));
    EXPECT_NE(off.body.find(gbk("停止成功！")), std::string::npos);
    httpd->get("/x.php?off");
    // Gives the server time to write a row for /x.php?off if it still recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The listing itself is a command: it switches recording back on.
    EXPECT_TRUE(rows_for(host + "/x.php?off").empty());
    httpd->get("/x.php?on");
    EXPECT_TRUE(eventually([&] { return rows_for(host + "/x.php?on").size() == 1; }));
}

// Every refusal here is an ordinary 200 page with a marker, not an HTTP error.
TEST_F(LiveMonitor, DigestPasswordAndCommandChecks) {
    const std::string password_marker = "qiv_password_error_s9y09sady0hwewerlwer09swroiwer09werh988";
    const std::string unknown_marker = "qiv_err_cmd_9asf9lksau09asdgfoiht3ashdfiasdfisoifyasoifya9s8foisafyioasdy98wio";
    std::string digest = ApacheCmdDigest(kPassword, date_of(std::time(nullptr)), velomin::Md5Digest);
    std::string lower = digest;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string long_path = "/qivShowApacheLog/" + digest + "/dir/";
    // Pads the /dir/ command with 'x' to 257 bytes; cut to 256 it must still be taken as a
    // command.
    long_path.resize(257, 'x');
    std::string edge_path = long_path.substr(0, 256);

    const struct {
        const char* name;
        std::string method;
        std::string path;
        std::string expect;  // a text the answer holds
    } cases[] = {
        {"lower-case digest, upper-case prefix", "GET", "/QIVSHOWAPACHELOG/" + lower + "/dir/", std::string(kDataMarker)},
        {"yesterday", "GET", monitor("/dir/", kPassword, std::time(nullptr) - 86400), password_marker},
        {"wrong password", "GET", monitor("/dir/", "0123456789ABCDEF0123456789ABCDEF"), password_marker},
        {"no digest", "GET", "/qivShowApacheLog/dir/", password_marker},
        {"post", "POST", monitor("/dir/"), gbk("当前服务器不允许此HTTP方法(POST)")},
        {"unknown command", "GET", monitor("/list/"), unknown_marker},
        {"switch without its last slash", "GET", monitor("/status/1"), unknown_marker},
        {"256 bytes is still a command", "GET", edge_path, std::string(kDataMarker)},
    };
    for (const auto& c : cases) {
        // Only the POST case sends a body.
        auto response = httpd->request(c.method, c.path, c.method == "POST" ? "a=1" : "");
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_NE(response.body.find(c.expect), std::string::npos) << c.name << ": " << response.body;
        EXPECT_EQ(response.header("referrer-policy"), "no-referrer") << c.name;
    }
    // Whole-page comparisons for the unknown-command and password-error answers.
    EXPECT_EQ(httpd->get(monitor("/list/")).body, testdata("commands/unknown_command.html"));
    EXPECT_EQ(httpd->get(monitor("/dir/", "bad")).body, testdata("commands/password_error.html"));
    // Over 256 bytes the server serves the path like any other: no such file.
    auto declined = httpd->get(long_path);
    // Treated as a plain path, it gets the server's own 404, not a monitor page.
    EXPECT_EQ(declined.status, 404);
    EXPECT_EQ(declined.body.find("qiv_"), std::string::npos);
}

TEST_F(LiveMonitor, ManyConnectionsAtOnceGiveOneTableThatListingsAgreeOn) {
    command_ok("/status/1/");
    // All 64 connections are opened before any request is sent, so the requests run at once.
    constexpr int kConnections = 64;
    std::vector<std::unique_ptr<KeepAlive>> connections;
    for (int i = 0; i < kConnections; ++i) connections.push_back(std::make_unique<KeepAlive>(httpd->port()));
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < kConnections; ++i) {
        clients.emplace_back([&, i] {
            // The bool adds 1 only when the body is "slept".
            answered += connections[i]->get("/t/sleep/x.php?ms=300&c=" + std::to_string(i)) == "slept";
        });
    }
    for (auto& client : clients) client.join();
    ASSERT_EQ(answered, kConnections);

    // The connections stay open while the monitor lists: every listing, on a
    // connection of its own, must see the same rows.
    const std::string query = "/dir/?reftime=0&shownum=10000&logreftime=3000";
    ASSERT_TRUE(eventually([&] {
        auto rows = parse_data_page(httpd->get(monitor(query)).body);
        return rows.size() == size_t(kConnections) &&
               std::all_of(rows.begin(), rows.end(), [&](const Row& row) { return row.stage == done; });
    }));
    const std::string first = httpd->get(monitor(query)).body;
    // Once all rows are finished, each listing must equal the first byte for byte.
    for (int i = 1; i < 20; ++i) ASSERT_EQ(httpd->get(monitor(query)).body, first) << "listing " << i;
}

TEST(LiveMonitorPassword, EmptyPasswordRefusesEveryCommand) {
    HttpdOptions o;
    o.ini = "password=\n";
    Httpd httpd(o);
    // The digest is built from the same empty password, yet each command still gets the
    // password-error page.
    for (const char* command : {"/status/1/", "/dir/", "/restart/1/"}) {
        auto response = httpd.get(monitor(command, ""));
        EXPECT_NE(response.body.find("qiv_password_error_"), std::string::npos) << command;
    }
}

TEST_F(LiveMonitor, StaleRowDoesNotCaptureLaterRequests) {
    command_ok("/status/1/");
    // Every request of this test uses this one connection, so the fast requests follow the slow
    // one on it.
    KeepAlive connection(httpd->port());
    // Held until recording is off, however slow the machine: its row must stay running.
    const std::string release = "/tmp/kestoval-release-" + std::to_string(::getpid());
    ::unlink(release.c_str());
    // The toggler creates the release file kHeldMs after switching recording off, which lets the
    // request return well before its 20000 ms.
    const std::string slow_path = "/t/sleep/x.php?ms=20000&until=" + release;
    const std::string slow_target = host + slow_path;
    constexpr int kHeldMs = 300;
    std::thread toggler([&] {
        // Off only once the row has its last stage: switched off between the
        // insert and the stage change, the row would stay at its first stage.
        if (eventually([&] {
                const auto rows = rows_for(slow_target);
                return rows.size() == 1 && rows[0].stage == sending;
            })) {
            command_ok("/status/0/");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kHeldMs));
        std::FILE* f = std::fopen(release.c_str(), "w");
        if (f != nullptr) std::fclose(f);
    });
    // Blocks until the toggler has created the file.
    ASSERT_EQ(connection.get(slow_path), "slept");
    toggler.join();
    ::unlink(release.c_str());
    // Recording goes on again only after the slow request has returned, so its row is never
    // finished.
    command_ok("/status/1/");
    // Each fast request must get a non-empty body; they follow the slow one on the same
    // connection.
    for (int i = 0; i < 20; ++i) ASSERT_FALSE(connection.get("/x.php?fast=" + std::to_string(i)).empty());
    EXPECT_TRUE(eventually([&] {
        int finished = 0;
        for (const auto& row : list()) {
            if (row.target.find("/x.php?fast=") != std::string::npos && row.stage == done) ++finished;
        }
        return finished == 20;
    }));
    auto stale = rows_for(slow_target);
    ASSERT_EQ(stale.size(), 1u);
    // The stale row must still show `sending`: none of the later requests on the connection
    // finished it.
    EXPECT_EQ(stale[0].stage, sending);
    EXPECT_LT(stale[0].ms, kHeldMs) << "frozen at its last stage change";
}

TEST_F(LiveMonitor, ParallelRequestsAllEndFinished) {
    command_ok("/status/1/");
    constexpr int kRequests = 200;
    std::atomic<int> ok{0};
    std::atomic<bool> stop{false};
    // Listings run alongside the requests to exercise reading the table while it is written;
    // `stop` ends them early once all requests are answered.
    std::thread lister([&] {
        for (int i = 0; i < 200 && !stop; ++i) list();
    });
    std::vector<std::thread> clients;
    for (int i = 0; i < kRequests; ++i) {
        clients.emplace_back([&, i] {
            if (httpd->get("/x.php?p=" + std::to_string(i)).status == 200) ++ok;
        });
    }
    for (auto& t : clients) t.join();
    stop = true;
    lister.join();
    EXPECT_EQ(ok.load(), kRequests);
    ASSERT_TRUE(eventually([&] {
        auto rows = list();
        int finished = 0;
        for (const auto& row : rows) {
            if (row.target.find("/x.php?p=") != std::string::npos && row.stage == done) ++finished;
        }
        // Exactly 200 rows: each request has one finished row and the lister's own commands are
        // not recorded.
        return finished == kRequests && rows.size() == size_t(kRequests);
    }));
    // The error log must not contain that code, which the message ties to a crashed child.
    EXPECT_EQ(httpd->error_log().find("AH00052"), std::string::npos) << "a child crashed";
}

}  // namespace
}  // namespace kestoval::test
