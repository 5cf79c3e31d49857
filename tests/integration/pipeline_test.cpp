// How the module lives in the server: one configuration load per server
// process, and no input of the configuration directory that takes it down.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/pages.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

const char* kConfFiles[] = {
    "scriptname.txt", "postdna.txt",    "postkeyb.txt", "postkeyc.txt", "postkeybex.txt", "postkeycex.txt",
    "postip.txt",     "postipshow.txt", "postshow.txt", "getdna.txt",   "getkeyb.txt",    "getkeyc.txt",
    "getkeyd.txt",    "getshow.txt",    "blocksql.txt", "keyfilepath.txt",
};


// Fires n requests at once on fresh connections; returns them in order.
std::vector<HttpResponse> concurrently(const Httpd& httpd, const std::vector<std::string>& targets) {
    std::vector<HttpResponse> responses(targets.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < targets.size(); ++i) {
        threads.emplace_back([&, i] { responses[i] = httpd.get(targets[i]); });
    }
    for (auto& t : threads) t.join();
    return responses;
}

TEST(Pipeline, OneConfigurationLoadPerServerProcess) {
    curl_global_init(CURL_GLOBAL_ALL);
    struct Case {
        const char* name;
        bool one_process;
        int servers;
    } cases[] = {{"one process", true, 1}, {"two processes", false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpdOptions options;
        options.one_process = c.one_process;
        options.servers = c.servers;
        options.conf_files["blocksql.txt"] = "*select*from*\n";
        // The access log names the process that served each request.
        options.extra_conf = "LogFormat \"%P\" pid\nCustomLog " + Httpd::server_dir() + "pids.log pid\n";
        Httpd httpd(options);

        // Every first request waits for the load: none slips past the patterns.
        std::vector<std::string> targets;
        for (int i = 0; i < 50; ++i) {
            targets.push_back(i % 2 ? "/t/sleep?ms=200" : "/t/sleep?ms=200&select+a+from+b");
        }
        auto responses = concurrently(httpd, targets);
        for (size_t i = 0; i < responses.size(); ++i) {
            EXPECT_EQ(responses[i].body, i % 2 ? "slept" : BlockSqlPage("*select*from*")) << i;
        }
        httpd.stop();  // flushes the access log

        std::set<std::string> pids;
        std::istringstream log(Httpd::read_file(Httpd::server_dir() + "pids.log"));
        for (std::string line; std::getline(log, line);) {
            if (!line.empty()) pids.insert(line);
        }
        ASSERT_FALSE(pids.empty());
        if (c.one_process) {
            EXPECT_EQ(pids.size(), 1u);
        }
        EXPECT_EQ(count_of(firewall_log(), "<br>---"), pids.size());
    }
}

TEST(Pipeline, SettingsStayAsLoadedForTheLifeOfTheProcess) {
    HttpdOptions options;
    options.one_process = true;
    Httpd httpd(options);
    EXPECT_EQ(httpd.request("PUT", "/t/echo").body, ReqMetPage("PUT"));
    {
        std::ofstream ini(Httpd::conf_dir() + "kestoval.ini", std::ios::trunc);
        ini << "chkreqmet=0\nurllen=10\n";
    }
    EXPECT_EQ(httpd.request("PUT", "/t/echo").body, ReqMetPage("PUT"));
    EXPECT_NE(httpd.get("/t/echo?long-enough").header("x-echo-status"), "");
}

// Files saved by an editor that starts UTF-8 with a byte-order mark: the
// mark is no part of the first key, the first entry or the page.
TEST(Pipeline, ByteOrderMarksAreNoPartOfTheSettings) {
    const std::string bom = "\xEF\xBB\xBF";
    HttpdOptions options;
    options.ini = bom + "BlockPostKeyWord=1\r\nBlockGetKeyWord=1\r\n";
    options.conf_files = {
        {"postkeyc.txt", bom + "forbiddenword\r\nsecondword\r\n"},
        {"getkeyc.txt", bom + "forbiddenword\r\n"},
        {"postshow.txt", bom + "<p>{!postkey!}</p>"},
        {"getshow.txt", bom + "<b>{!getkey!}</b>"},
    };
    options.site_files["page.html"] = "<p>a forbiddenword here</p>\n";
    options.extra_conf = "SetInputFilter i-qiv-resource-1\nSetOutputFilter o-qiv-resource-1\n";
    Httpd httpd(options);
    EXPECT_EQ(httpd.request("POST", "/t/echo", "a=forbiddenword").body, "<p>forbiddenword</p>");
    EXPECT_EQ(httpd.request("POST", "/t/echo", "a=secondword").body, "<p>secondword</p>");
    EXPECT_EQ(httpd.request("POST", "/t/echo", "a=fine").body, "a=fine");
    EXPECT_EQ(httpd.get("/page.html").body, "<b>forbiddenword</b>");
}

// Bytes of every kind, with line ends, '=', wildcards and NULs among them.
std::string junk(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng() & 0xff);
    return bytes;
}

TEST(Pipeline, BadConfigurationNeverTakesTheServerDown) {
    struct Case {
        const char* name;
        bool has_ini;
        std::string ini;
        std::map<std::string, std::string> conf_files;
    };
    std::vector<Case> cases;
    {
        Case c{"binary junk", true, junk(20000, 1), {}};
        unsigned seed = 2;
        for (const char* name : kConfFiles) c.conf_files[name] = junk(20000, seed++);
        cases.push_back(c);
    }
    {
        std::string huge_line(3 << 20, 'a');
        std::string many_lines;
        for (int i = 0; i < 20000; ++i) many_lines += "*a*a*a*a*a*a*a*a*a*a*a*b=" + std::to_string(i) + "\n";
        Case c{"huge lines", true, "urllen=" + huge_line + "\n" + many_lines + "blocksql" + huge_line, {}};
        for (const char* name : kConfFiles) c.conf_files[name] = huge_line + "\n" + many_lines + huge_line;
        cases.push_back(c);
    }
    cases.push_back({"no files at all", false, "", {}});

    const std::vector<std::pair<std::string, std::string>> requests = {
        {"GET", "/"},
        {"GET", "/t/echo?" + std::string(20000, 'a')},
        {"POST", "/t/echo?select+from"},
        {"PUT", "/t/echo"},
        {"GET", "/missing/%00%ff*?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpdOptions options;
        options.has_ini = c.has_ini;
        options.ini = c.ini;
        options.conf_files = c.conf_files;
        options.extra_conf = "SetInputFilter i-qiv-resource-1\nSetOutputFilter o-qiv-resource-1\n";
        Httpd httpd(options);
        for (int round = 0; round < 2; ++round) {
            for (const auto& [method, target] : requests) {
                auto started = std::chrono::steady_clock::now();
                auto response = httpd.request(method, target, method == "POST" ? junk(5000, 99) : "");
                EXPECT_GT(response.status, 0) << method << " " << target.substr(0, 40);
                EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
            }
        }
        httpd.stop();
        EXPECT_EQ(httpd.error_log().find("exit signal"), std::string::npos) << httpd.error_log();
    }
}

// Files the load cannot take as they stand start a server that keeps serving
// and say so: one error-log line per cause, from the one process that loads.
TEST(Pipeline, LoadProblemsAreToldOnceAndTheServerServes) {
    const std::string fifo = Httpd::conf_dir() + "postkeycex.txt";
    std::string long_list;
    for (int i = 0; i < 1500; ++i) long_list += "kw" + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string line;  // what the error log tells, once
    } cases[] = {
        {"a FIFO as a list", [&] { ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0); },
         fifo + " skipped: it is not a regular file"},
        {"a directory as a list", [&] { std::filesystem::create_directory(fifo); },
         fifo + " skipped: it is a directory"},
        {"no configuration directory", [] { std::filesystem::remove_all(Httpd::conf_dir()); },
         "configuration directory " + Httpd::conf_dir() + " is missing"},
        {"a list over its capacity", [&] { std::ofstream(fifo) << long_list; },
         fifo + " holds more entries than fit: the first 1001 were kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpdOptions options;
        options.one_process = true;
        options.ini = "BlockPostKeyWord=1\n";
        options.extra_conf = "SetInputFilter i-qiv-resource-1\n";
        Httpd httpd(options);
        c.arrange();  // the load comes with the first request
        for (int i = 0; i < 3; ++i) {
            auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(httpd.request("POST", "/t/echo", "a=kw1").status, 200);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        }
        httpd.stop();
        EXPECT_EQ(count_of(httpd.error_log(), c.line), 1u) << httpd.error_log();
    }
}

// Blocks still happen when the firewall log cannot be written, but every
// record is lost: the error log says so once an hour, not once a record.
TEST(Pipeline, UnwritableFirewallLogIsToldOnce) {
    HttpdOptions options;
    options.one_process = true;
    options.ini = "BlockPostKeyWord=1\n";
    options.conf_files["postkeycex.txt"] = "badword\n";
    options.extra_conf = "SetInputFilter i-qiv-resource-1\n";
    Httpd httpd(options);
    ASSERT_EQ(::chmod(Httpd::log_dir().c_str(), 0555), 0);
    for (int i = 0; i < 5; ++i) EXPECT_NE(httpd.request("POST", "/t/echo", "badword").body, "badword");
    httpd.stop();
    ::chmod(Httpd::log_dir().c_str(), 0755);
    EXPECT_TRUE(Httpd::log_files().empty());
    EXPECT_EQ(count_of(httpd.error_log(), "keyword records are lost"), 1u) << httpd.error_log();
}

}  // namespace
}  // namespace kestoval::test
