/*
 * Exercises the log reader commands under "/qivReadApacheLog/" plus the day's digest: "/dir/"
 * lists hourly log files, "/file/NAME" returns one file's bytes and "/del" removes them, each
 * answered as a GBK page. The fixture starts a one-process server, makes one request so that
 * process writes its own hour's file, then empties the log directory and lays out a known set of
 * names: dated .html files, a dated symlink pointing outside the directory, and names the commands
 * must pass over. page() rebuilds an expected answer from the head of the password-error page, a
 * GBK text and PageEnd, so most tests compare whole bodies.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Md5Digest.h"
#include "core/commands.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

namespace fs = std::filesystem;

// The password written into the server's ini; today's digest is built from it.
const std::string kPassword = "5f933566e6a228758725650790720349";


// Uses the local date of the moment of the call, like the server's own check.
std::string today_digest(const std::string& password = kPassword) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return ApacheCmdDigest(password, {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, velomin::Md5Digest);
}

// Binary and truncating, so bytes such as NUL and 0xff arrive unchanged and an existing file is
// replaced.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class LogCommands : public ::testing::Test {
protected:
    LogCommands() {
        HttpdOptions o;
        o.ini = "password=" + kPassword + "\n";
        // Each process writes this hour's file when it loads its configuration
        // at its first request: one process, loaded before the directory is
        // laid out, keeps the directory as the test made it.
        o.one_process = true;
        httpd = std::make_unique<Httpd>(o);
        // This request makes the process load its configuration and write this hour's file; only
        // after that can the directory be cleared for good.
        httpd->get("/");
        // Removes every file the server left, so listings show only what the test writes below.
        for (const auto& name : Httpd::log_files()) fs::remove(fs::path(Httpd::log_dir()) / name);
        // Names of the form YYYY-MM-DD-HH.html count as logs; the next three break that form in
        // content, digits or extension.
        write(log("2024-01-02-03.html"), log_bytes);
        write(log("1999-12-31-23.html"), "<html>old</html>");
        write(log("notes.txt"), "not a log");
        write(log("abcd-01-01-01.html"), "not dated");
        write(log("2024-01-02-04.htm"), "wrong extension");
        write(fs::path(Httpd::root()) / "secret.html", "SECRET-BYTES");
        // A dated name that is a link to a file outside the log directory.
        fs::create_symlink(fs::path(Httpd::root()) / "secret.html", log("2025-01-01-01.html"));
    }

    static fs::path log(const std::string& name) { return fs::path(Httpd::log_dir()) / name; }
    // The command follows the digest directly, so it must start with "/".
    std::string cmd(const std::string& command) const { return "/qivReadApacheLog/" + digest + command; }

    std::string page(const std::string& text) const {
        return std::string(gbk_head()) + gbk(text) + std::string(PageEnd);
    }
    static std::string gbk_head() {
        std::string head = PasswordErrorPage(false);
        // Cuts just after "<body>\r\n" (8 bytes); the password-error page and every log page share
        // this head.
        return head.substr(0, head.find("<body>\r\n") + 8);
    }

    std::unique_ptr<Httpd> httpd;
    const std::string digest = today_digest();
    // The length form of the constructor is needed because the literal holds a NUL:
    // "\r\n\0binary\xff</html>" is 17 bytes, and without the count the string would stop at the
    // NUL.
    const std::string log_bytes = "<html>\r\n" + gbk("关键字") + std::string("\r\n\0binary\xff</html>", 17);
};

TEST_F(LogCommands, ListsOnlyDatedHtmlFilesWithUpperCaseDigestLinks) {
    auto response = httpd->get(cmd("/dir/"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "text/html; charset=gb2312");
    EXPECT_EQ(response.header("referrer-policy"), "no-referrer");
    // The symlink's name is listed like the real files; each link repeats the name as its text.
    for (const char* name : {"2024-01-02-03.html", "1999-12-31-23.html", "2025-01-01-01.html"}) {
        std::string link = "<br><a href='/qivReadApacheLog/" + digest + "/file/" + name + "'>" + name + "</a>";
        EXPECT_NE(response.body.find(link), std::string::npos) << name;
    }
    for (const char* name : {"notes.txt", "abcd-01-01-01.html", "2024-01-02-04.htm"}) {
        EXPECT_EQ(response.body.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(response.body.find("qiv_"), std::string::npos) << "log pages carry no markers";
    // The page starts with the shared head and ends with PageEnd.
    EXPECT_EQ(response.body.compare(0, gbk_head().size(), gbk_head()), 0);
    EXPECT_EQ(response.body.substr(response.body.size() - PageEnd.size()), PageEnd);
}

TEST_F(LogCommands, FileLinkReturnsTheExactBytes) {
    auto response = httpd->get(cmd("/file/2024-01-02-03.html"));
    EXPECT_EQ(response.status, 200);
    // The whole file, NUL and 0xff included, comes back unchanged.
    EXPECT_EQ(response.body, log_bytes);
    EXPECT_EQ(response.header("content-type"), "text/html; charset=gb2312");
    EXPECT_EQ(response.header("referrer-policy"), "no-referrer");
}

TEST_F(LogCommands, BadNamesGetTheirPagesAndReadNothingOutside) {
    fs::create_directory(log("2026-01-01-01.html"));
    // 50 covers the 18-byte prefix and a 32-character digest, and 6 is "/file/", so the path is
    // 256 bytes.
    std::string long_name = "/file/" + std::string(256 - 50 - 6, 'a');  // a path of exactly 256 bytes
    const struct {
        const char* name;
        std::string command;
        std::string text;
    } cases[] = {
        {"symlink", "/file/2025-01-01-01.html", "\r\n<p>文件未找到！</p>"},
        {"directory", "/file/2026-01-01-01.html", "\r\n<p>文件未找到！</p>"},
        {"slash", "/file/sub/2024-01-02-03.html", "\r\n<p>文件未找到！</p>"},
        {"backslash", "/file/..\\secret.html", "\r\n<p>文件未找到！</p>"},
        {"empty", "/file/", "\r\n<p>文件未找到！</p>"},
        {"missing", "/file/2000-01-01-01.html", "\r\n<p>查询文件时发生错误（apr_stat err）！</p>"},
        {"256 bytes is no file command", long_name, "\r\n<p>未知命令！</p>"},
        {"unknown", "/di", "\r\n<p>未知命令！</p>"},
    };
    // Each bad name gets a whole page with status 200: links, directories, separators and empty
    // names read as not found, a missing dated file gets the stat error text, and too long or
    // unknown paths get the unknown-command text.
    for (const auto& c : cases) {
        auto response = httpd->get(cmd(c.command));
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(response.body, page(c.text)) << c.name;
    }
    // The server folds "/.." before any handler sees the path; whatever it
    // makes of it, nothing outside the log directory comes back.
    for (const char* sneaky : {"/file/../secret.html", "/file/%2e%2e/secret.html", "/file/..%2fsecret.html"}) {
        // Sent raw so no client-side step alters the path before the server sees it.
        std::string answer = httpd->raw("GET " + cmd(sneaky) + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.find("SECRET-BYTES"), std::string::npos) << sneaky;
        // The server must still answer with a status line of its own.
        EXPECT_NE(answer.find("HTTP/1.1 "), std::string::npos) << sneaky;
    }
}

TEST_F(LogCommands, DeleteReportsEachFileAndLeavesNone) {
    auto response = httpd->get(cmd("/del/"));
    EXPECT_EQ(response.status, 200);
    // The link is removed as well, which symlink_status confirms without following it.
    for (const char* name : {"2024-01-02-03.html", "1999-12-31-23.html", "2025-01-01-01.html"}) {
        std::string line = gbk("<br>文件 ") + Httpd::log_dir() + name + gbk(" 删除成功！");
        EXPECT_NE(response.body.find(line), std::string::npos) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(log(name)))) << name;
    }
    EXPECT_NE(response.body.find(gbk("\r\n<br><br><br>--------- 操作完成 ---------") + std::string(PageEnd)),
              std::string::npos);
    // Files with names outside the log form are left in place.
    EXPECT_TRUE(fs::exists(log("notes.txt")));
    EXPECT_TRUE(fs::exists(fs::path(Httpd::root()) / "secret.html")) << "a link is removed, not its target";

    // "/dir" without its last slash and "/delete" are also taken, each answered with its
    // nothing-found page.
    EXPECT_EQ(httpd->get(cmd("/dir")).body, page("\r\n<br><br><br>--------- 未找到日志文件 ---------"));
    EXPECT_EQ(httpd->get(cmd("/delete")).body,
              page("\r\n<br><br><br>--------- 未找到日志文件，或日志文件已经被删除 ---------"));
}

TEST_F(LogCommands, DeleteReportsAFileItCannotRemove) {
    // A directory with a dated name cannot be removed as a file, so it is reported as failed.
    fs::create_directory(log("2026-01-01-01.html"));
    auto response = httpd->get(cmd("/del"));
    EXPECT_NE(response.body.find(gbk("<br>文件 ") + Httpd::log_dir() + "2026-01-01-01.html" + gbk(" 删除失败！")),
              std::string::npos);
    // The failure does not stop the other files from being removed.
    EXPECT_FALSE(fs::exists(log("2024-01-02-03.html")));
}

// Two operators delete at once: a file that the other removed first counts as
// removed, so neither answer reports a failure and the error log stays quiet.
TEST_F(LogCommands, TwoDeletesAtOnceReportNoFailure) {
    // 300 files removed by two requests at once, 20 times over.
    constexpr int kRounds = 20, kFiles = 300;
    const std::string ok = gbk(" 删除成功！"), file_line = gbk("<br>文件 ") + Httpd::log_dir();
    int both = 0;  // files that both answers report: the two removals met on them
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            // Names run from 1000-01-01-00.html to 1299-01-01-00.html, all in the hourly form.
            std::snprintf(name, sizeof name, "%04d-01-01-00.html", 1000 + i);
            write(log(name), "<br>x\r\n");
        }
        // Each thread waits until both are ready, so the two requests start as close together as
        // the threads allow.
        std::atomic<int> ready{0};
        std::string answers[2];
        std::vector<std::thread> operators;
        for (std::string& answer : answers) {
            operators.emplace_back([&] {
                ++ready;
                while (ready < 2) std::this_thread::yield();
                answer = httpd->get(cmd("/del")).body;
            });
        }
        for (auto& t : operators) t.join();
        std::set<std::string> reported[2];
        for (int a = 0; a < 2; ++a) {
            const std::string& answer = answers[a];
            EXPECT_EQ(answer.find(gbk(" 删除失败！")), std::string::npos) << "round " << round;
            // Every line naming a file must end with the success text; the name between is
            // collected.
            for (size_t at = answer.find(file_line); at != std::string::npos; at = answer.find(file_line, at + 1)) {
                const size_t name_at = at + file_line.size();
                const size_t end = answer.find(ok, name_at);
                ASSERT_NE(end, std::string::npos) << answer.substr(at, 200);
                reported[a].insert(answer.substr(name_at, end - name_at));
            }
        }
        // Adds one for each name that both answers report.
        for (const std::string& name : reported[0]) both += static_cast<int>(reported[1].count(name));
        // After each round no file of the hourly form may remain.
        for (const auto& name : Httpd::log_files()) EXPECT_FALSE(kestoval::IsHourlyLogName(name)) << name;
    }
    // Without any overlap the removals never raced on a file, and the test would prove nothing.
    EXPECT_GT(both, 0) << "the two removals never met on a file";
    EXPECT_EQ(httpd->error_log().find("cannot remove"), std::string::npos) << httpd->error_log();
}

TEST_F(LogCommands, RefusesWrongDigestAndOtherMethods) {
    const std::string hint =
        "\r\n<br><br><br><p>密码错误，请核对<br>①kestoval.ini 里的密码设置<br>②服务器日期与当前计算机日期是否一致"
        "<br>③如果仍然提示密码错误，请重新修改一个新密码或联系我们的客服人员！</p>";
    // A date one day back gives a digest that must no longer be accepted.
    std::time_t yesterday = std::time(nullptr) - 86400;
    std::tm t{};
    localtime_r(&yesterday, &t);
    const LocalDate day_before{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
    std::string old_digest = ApacheCmdDigest(kPassword, day_before, velomin::Md5Digest);
    // Yesterday's digest, a digest of another password, and no digest at all each get the same
    // hint page.
    for (const std::string& path : {"/qivReadApacheLog/" + old_digest + "/file/2024-01-02-03.html",
                                    "/qivReadApacheLog/" + today_digest("other") + "/dir/",
                                    std::string("/qivReadApacheLog/dir/")}) {
        auto response = httpd->get(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, page(hint)) << path;
        EXPECT_EQ(response.header("referrer-policy"), "no-referrer") << path;
    }
    // A POST is refused even with a valid digest.
    auto post = httpd->request("POST", cmd("/del/"), "x=1");
    EXPECT_NE(post.body.find(gbk("当前服务器不允许此HTTP方法(POST)")), std::string::npos);
    EXPECT_TRUE(fs::exists(log("2024-01-02-03.html"))) << "a refused command deletes nothing";
    // Lower-case digest and prefix in other case are the same command.
    std::string lower = digest;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Both the digest and the prefix are read in any case.
    EXPECT_EQ(httpd->get("/QIVREADAPACHELOG/" + lower + "/file/1999-12-31-23.html").body, "<html>old</html>");
}

// With an empty password even the digest made from it is refused.
TEST(LogCommandsPassword, EmptyPasswordRefusesEveryCommand) {
    HttpdOptions o;
    o.ini = "password=\n";
    Httpd httpd(o);
    auto response = httpd.get("/qivReadApacheLog/" + today_digest("") + "/dir/");
    EXPECT_NE(response.body.find(gbk("密码错误，请核对")), std::string::npos);
    // A refused listing holds no links to log files.
    EXPECT_EQ(response.body.find("<a href"), std::string::npos);
}

// The answers show request URLs and keywords as they came, and their own URL
// holds the day's digest: a browser that opens one must run no script in it,
// nor read it as anything but what it is sent as. Both handlers, every answer.
TEST_F(LogCommands, AnswersRunNoScriptAndAreNotSniffed) {
    const std::string monitor = "/qivShowApacheLog/" + digest;
    // Covers both handlers, with valid and all-zero digests, so error answers carry the headers
    // too.
    const std::string paths[] = {cmd("/dir/"), cmd("/file/2024-01-02-03.html"), cmd("/nothing"),
                                 "/qivReadApacheLog/00000000000000000000000000000000/dir/", monitor + "/dir/",
                                 monitor + "/status/1/", "/qivShowApacheLog/00000000000000000000000000000000/dir/"};
    for (const std::string& path : paths) {
        auto response = httpd->get(path);
        EXPECT_EQ(response.header("x-content-type-options"), "nosniff") << path;
        EXPECT_EQ(response.header("content-security-policy"), "script-src 'none'") << path;
        EXPECT_EQ(response.header("referrer-policy"), "no-referrer") << path;
    }
    // The headers leave the file's bytes as they are.
    EXPECT_EQ(httpd->get(cmd("/file/2024-01-02-03.html")).body, log_bytes) << "the bytes stay as they are";
}

}  // namespace
}  // namespace kestoval::test
