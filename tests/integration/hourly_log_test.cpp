#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "harness/httpd.h"
#include "kestoval/build_settings.h"

namespace kestoval::test {
namespace {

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
    const std::time_t before = std::time(nullptr);
    Httpd httpd(SmallConfiguration());
    ASSERT_EQ(httpd.get("/").status, 200);
    httpd.stop();
    const std::time_t after = std::time(nullptr);

    std::string head = testdata("golden/hourly_log_head_small.html");
    const std::string from = "www.nuvaro.net", to = KESTOVAL_PRODUCT_HOST;
    for (size_t at = 0; (at = head.find(from, at)) != std::string::npos; at += to.size()) {
        head.replace(at, from.size(), to);
    }

    const auto files = Httpd::log_files();
    ASSERT_FALSE(files.empty()) << httpd.error_log();
    for (const std::string& name : files) {
        EXPECT_TRUE(name == HourFileName(before) || name == HourFileName(after)) << name;
        const std::string path = Httpd::log_dir() + name;
        const std::string log = Httpd::read_file(path);
        // Each process that loaded its configuration adds one separator.
        ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
        std::string rest = log.substr(head.size());
        ASSERT_FALSE(rest.empty());
        for (size_t at = 0; at < rest.size(); at += 9) EXPECT_EQ(rest.compare(at, 9, "<br>---\r\n"), 0) << rest;

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        if (::geteuid() == 0) {
            const passwd* worker = ::getpwnam("www-data");
            ASSERT_NE(worker, nullptr);
            EXPECT_EQ(st.st_uid, worker->pw_uid);
        }
    }
}

}  // namespace
}  // namespace kestoval::test
