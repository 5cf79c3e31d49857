// Throughput of the test server with live-table recording off and on, measured
// with wrk over loopback. Modes are interleaved round by round and compared by
// their medians, since run-to-run noise is about as large as the effect.
//
//   live_table_wrk [rounds] [seconds per run] [connections]
//
// Uses the integration tests' runtime root: do not run it beside them.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Md5Digest.h"
#include "core/commands.h"
#include "harness/httpd.h"
#include "wrk_run.h"

namespace {

using kestoval::test::Httpd;
using kestoval::test::HttpdOptions;

const std::string kPassword = "5F4DCC3B5AA765D61D8327DEB882CF99";

std::string monitor(const std::string& command) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const kestoval::LocalDate today{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
    return std::string(kestoval::kMonitorCmdPrefix) + kestoval::ApacheCmdDigest(kPassword, today, velomin::Md5Digest) +
           command;
}

// Requests per second as wrk reports them; throws when wrk fails.
double run_wrk(const std::string& url, int seconds, int connections) {
    auto r = kestoval::bench::RunWrk("-t4 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s " +
                                     url);
    if (!r.errors_line.empty()) std::printf("  (%s)\n", r.errors_line.c_str());
    return r.rps;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 50) : 5;
    int seconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 60) : 5;
    int connections = argc > 3 ? std::clamp(std::atoi(argv[3]), 4, 1024) : 64;
    try {
        // One process holds one table and one lock: the case where recording
        // costs the most.
        HttpdOptions o;
        o.ini = "password=" + kPassword + "\n";
        o.servers = 1;
        // More workers than connections: an event MPM process with every
        // worker busy closes idle keep-alive connections, which wrk counts as
        // read errors.
        o.threads_per_child = connections + 32;
        o.test_module = false;
        o.site_files["x.php"] = std::string(1024, 'x');
        Httpd httpd(o);
        const std::string url = httpd.url("/x.php");

        // Each mode is a command sequence that sets the switches before its run.
        const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {
            {"off", {"/status/0/"}},
            // Finished rows kept 30 s: the table fills within a second and
            // later requests find it full.
            {"on, keep 30 s", {"/restart/1/", "/dir/?logreftime=30&shownum=0", "/status/1/"}},
            // Finished rows freed by the next scan: every request takes a row.
            {"on, keep 0 s", {"/restart/1/", "/dir/?logreftime=0&shownum=0", "/status/1/"}},
        };
        std::map<std::string, std::vector<double>> results;
        run_wrk(url, 1, connections);  // warm-up
        for (int round = 0; round < rounds; ++round) {
            for (const auto& [name, commands] : modes) {
                for (const auto& command : commands) {
                    if (httpd.get(monitor(command)).status != 200) throw std::runtime_error("command " + command);
                }
                double rps = run_wrk(url, seconds, connections);
                results[name].push_back(rps);
                std::printf("round %d  %-14s %10.0f req/s\n", round + 1, name.c_str(), rps);
                std::fflush(stdout);
            }
        }
        double off = kestoval::bench::Median(results["off"]);
        std::printf("\nmedians over %d rounds of %d s, %d connections, one process:\n", rounds, seconds, connections);
        for (const auto& [name, commands] : modes) {
            double m = kestoval::bench::Median(results[name]);
            std::printf("  %-14s %10.0f req/s  (%.3f of off)\n", name.c_str(), m, m / off);
        }
        if (httpd.error_log().find("AH00052") != std::string::npos) throw std::runtime_error("a child crashed");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
