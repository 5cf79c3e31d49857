// Throughput of the whole server, bare Apache against the same Apache with the
// module, driven by wrk over loopback. Every setup is started afresh in each
// round and the setups take turns, so a change in the machine's load hits all
// of them alike; the tables show medians and their ratio to bare Apache.
//
//   whole_server_wrk [rounds] [seconds per run] [connections] [load...] [setup:SETUP...]
//
// Loads named after the connections (a part of their names, "1 MB" say) are
// the only ones measured; every load's answers are still checked. Likewise
// "setup:" and a part of a setup's name ("setup:EnableMMAP On") measures only
// the setups so named, besides the two bare lines.
//
// Servers read the files they send (EnableMMAP Off) unless a setup says
// otherwise. Each line is shown against bare Apache with the same setting and
// against the faster of the two bare lines.
//
// Check mode reads a clean static page once and keeps the verdict while the
// page stays unchanged (after two seconds), as a site's pages mostly are; the
// line with pages changing shows the cost of scanning every answer.
//
// Two tables. Requests per second is what the goals are stated in, and it
// also shows a cost that burns no CPU (a lock, a wait); but it moves with the
// share of the machine the server gets, so on a shared machine it swings by
// tens of percent from run to run. The second table is the server's CPU time
// (user and system, the parent and its children) per request wrk completed:
// it moves with what a request costs rather than with how many cores are free,
// and varies several times less, so compare small differences there. It is
// not immune to load either: busy neighbours slow caches and shared cores.
//
// The full lists hold 1,000 entries each, none of which occurs in the traffic:
// every request pays for every check and none is refused or recorded (each
// setup's answers and firewall log are checked before it is measured).
// Uses the integration tests' runtime root: do not run it beside them.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_text.h"
#include "harness/httpd.h"
#include "wrk_run.h"

namespace {

using kestoval::test::Httpd;
using kestoval::test::HttpdOptions;
namespace gen = kestoval::bench;

constexpr size_t kListEntries = 1000;
constexpr size_t kPatternEntries = 100;  // the request checks read no more

// One kind of request that every setup answers. Add a line to measure another.
struct Load {
    const char* name;
    std::string path;
    std::string body;  // a POST form when not empty
};

struct Setup {
    const char* name;
    bool module;
    bool full_lists;
    bool mmap;             // EnableMMAP On
    const char* switches;  // kestoval.ini lines besides the ones every setup has
    const char* conf;      // httpd.conf lines: the body filters
    // Pages touched twice a second while measured: the filter keeps the
    // verdict on a clean page only once it is unchanged for two seconds, so
    // this line shows what a page costs when every answer is scanned anew.
    bool changing_pages = false;
};

constexpr char kBothFilters[] = "<Location />\n  SetInputFilter i-qiv-resource-1\n"
                                "  SetOutputFilter o-qiv-resource-1\n</Location>\n";
constexpr char kCheckAll[] = "ChkGetKeyWord=1\nBlockGetKeyWord=1\nRepGetKeyWord=0\n";
constexpr char kMaskGet[] = "ChkGetKeyWord=1\nBlockGetKeyWord=1\nRepGetKeyWord=1\n";

// The first two lines are the bare ones the others are held against.
const Setup kSetups[] = {
    {"bare Apache", false, false, false, "", ""},
    // httpd maps a static file to send it, and unmapping flushes the TLB of
    // every processor the process ran on: on some machines the largest cost
    // of a page. Debian's default, so it has a bare line of its own.
    {"bare Apache, EnableMMAP On", false, false, true, "", ""},
    {"module, no filter, full lists", true, true, false, kCheckAll, ""},
    {"filters, empty lists", true, false, false, kCheckAll, kBothFilters},
    {"filters, full lists", true, true, false, kCheckAll, kBothFilters},
    {"filters, full lists, EnableMMAP On", true, true, true, kCheckAll, kBothFilters},
    {"filters, full lists, GET masking", true, true, false, kMaskGet, kBothFilters},
    {"filters, full lists, pages changing", true, true, false, kCheckAll, kBothFilters, true},
    {"filters, full lists, pages changing, EnableMMAP On", true, true, true, kCheckAll, kBothFilters, true},
};
constexpr size_t kBareReading = 0, kBareMapping = 1;

std::string HtmlPage(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string page = "<html><head><title>bench</title></head><body>\n";
    while (page.size() < size) {
        page += "<p class=\"" + gen::AsciiWord(rng, 3, 6) + "\">";
        for (int words = 3 + static_cast<int>(rng() % 20); words > 0; --words) {
            if (rng() % 3 == 0) {
                page += gen::AsciiWord(rng, 2, 9) + " ";
            } else {
                for (int n = 1 + static_cast<int>(rng() % 12); n > 0; --n) page += gen::Hanzi(rng);
                page += "\xa3\xac";  // a GBK comma
            }
        }
        page += "</p>\n";
    }
    const std::string end = "</body></html>\n";
    page.resize(size - end.size(), ' ');
    return page + end;
}

std::string NumberedLines(size_t n, const std::string& before, const std::string& after) {
    std::string file;
    for (size_t i = 0; i < n; ++i) file += before + std::to_string(i) + after + "\n";
    return file;
}

std::map<std::string, std::string> FullLists(const std::vector<std::string>& searched) {
    std::map<std::string, std::string> files;
    uint32_t seed = 100;
    for (const char* name : {"postkeyb.txt", "postkeyc.txt", "postkeybex.txt", "postkeycex.txt", "getkeyb.txt",
                             "getkeyc.txt", "getkeyd.txt"}) {
        files[name] = gen::AbsentKeywords(seed++, searched, kListEntries);
    }
    files["postip.txt"] = NumberedLines(kListEntries, "10.9.", ".*");
    files["postdna.txt"] = NumberedLines(kListEntries, "www.site", ".example.net");
    files["getdna.txt"] = NumberedLines(kListEntries, "*.site", ".example.org");
    files["blocksql.txt"] = NumberedLines(kPatternEntries, "*union*select*", "*from*");
    files["keyfilepath.txt"] = NumberedLines(kPatternEntries, "*/backup", "/*.sql");
    return files;
}

std::string Ini(const Setup& s) {
    return std::string(s.switches) +
           "ChkPostKeyWord=1\nBlockPostKeyWord=1\npostip=1\nblockmuma=1\nblockguama=1\n"
           "chkreqmet=1\nblockfilepath=1\nblocksql=1\nurllen=4096\npostsize=1048576\ndisgzip=1\n";
}

// The wrk script of a load: a POST carries its form.
std::string WrkScript(const Load& load) {
    if (load.body.empty()) return "";
    std::string path = Httpd::server_dir() + "post.lua";
    std::ofstream(path) << "wrk.method = \"POST\"\nwrk.body = \"" << load.body << "\"\n"
                        << "wrk.headers[\"Content-Type\"] = \"application/x-www-form-urlencoded\"\n";
    return " -s " + path;
}

// CPU time of a server: its parent and every child, user and system, in clock
// ticks. A child the parent has reaped is in the parent's cutime and cstime,
// so one that exits during a run still counts, and one that starts during it
// counts from zero.
struct ServerCpu {
    long ticks = 0;
    std::set<int> children;
};

// The times of /proc/<pid>/stat (utime, stime, cutime, cstime) and its ppid;
// false when the process is gone.
bool ReadStat(int pid, long& ppid, long& ticks) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    ticks = 0;
    // Fields 3 to 17: state, ppid, ..., utime, stime, cutime, cstime.
    for (int n = 3; n <= 17 && fields >> field; ++n) {
        if (n == 4) ppid = std::stol(field);
        if (n >= 14) ticks += std::stol(field);
    }
    return true;
}

ServerCpu ReadServerCpu(int parent) {
    namespace fs = std::filesystem;
    for (;;) {
        long ppid = 0, before = 0, after = 0;
        if (!ReadStat(parent, ppid, before)) throw std::runtime_error("the server is gone");
        ServerCpu cpu;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            long ticks = 0;
            if (ReadStat(std::stoi(name), ppid, ticks) && ppid == parent) {
                cpu.ticks += ticks;
                cpu.children.insert(std::stoi(name));
            }
        }
        ReadStat(parent, ppid, after);
        // A child reaped while the children were read is in neither or both.
        if (after == before) {
            cpu.ticks += after;
            return cpu;
        }
    }
}

struct Run {
    double rps = 0;
    double cpu_us = 0;  // the server's CPU time per completed request
};

// wrk and httpd on cores of their own. Sharing all cores, lines of one run
// that serve POST alike differed by 12 % in CPU per request (the scheduler
// moving busy threads between cores); apart, by 3 %. httpd inherits the
// bench's cores; wrk is started on the first two.
std::string g_wrk_launcher;
std::string g_cores_line = "wrk and httpd share every core";

void SplitCores() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 4) return;
    cpu_set_t server;
    CPU_ZERO(&server);
    for (long c = 2; c < n; ++c) CPU_SET(static_cast<int>(c), &server);
    if (sched_setaffinity(0, sizeof server, &server) != 0) return;
    g_wrk_launcher = "taskset -c 0,1 ";
    g_cores_line = "wrk on cores 0-1, httpd on cores 2-" + std::to_string(n - 1);
}

// One wrk run as wrk reports it, and what the server spent on it; throws when
// wrk fails.
Run RunWrk(const Httpd& httpd, const Load& load, int seconds, int connections) {
    const ServerCpu before = ReadServerCpu(httpd.pid());
    auto r = gen::RunWrk("-t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s" +
                             WrkScript(load) + " " + httpd.url(load.path),
                         g_wrk_launcher);
    const ServerCpu after = ReadServerCpu(httpd.pid());
    // A connection that the server closes now and then (the event MPM does so
    // while its workers are all busy) costs a reconnect; more means trouble.
    if (r.socket_errors * 100 > r.requests) throw std::runtime_error("wrk: " + r.errors_line);
    if (!r.errors_line.empty()) std::printf("  (%s)\n", r.errors_line.c_str());
    // Counted right either way, but a child replaced mid-run is worth knowing.
    if (after.children != before.children) std::printf("  (the server's children changed during the run)\n");
    return {r.rps, (after.ticks - before.ticks) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                       static_cast<double>(std::max(r.requests, 1L))};
}

// The answer every setup must give: the page as it is, or the form's length.
void CheckAnswers(const Httpd& httpd, const Setup& setup, const std::vector<Load>& loads,
                  const std::map<std::string, std::string>& site) {
    for (const Load& load : loads) {
        auto r = load.body.empty() ? httpd.get(load.path) : httpd.request("POST", load.path, load.body);
        std::string expected = load.body.empty() ? site.at(load.path.substr(1)) : std::to_string(load.body.size()) + "\n";
        if (r.status != 200 || r.body != expected) {
            throw std::runtime_error(std::string(setup.name) + ": " + load.name + " answered " +
                                     std::to_string(r.status) + " with other bytes");
        }
    }
    for (const std::string& name : Httpd::log_files()) {
        if (Httpd::read_file(Httpd::log_dir() + name).find("] To [") != std::string::npos) {
            throw std::runtime_error(std::string(setup.name) + ": a keyword of the lists occurs in the traffic");
        }
    }
}

// Touches the site's pages twice a second while it lives, which moves their
// change times as a write would.
class PageToucher {
public:
    explicit PageToucher(const std::map<std::string, std::string>& site) {
        if (site.empty()) return;
        for (const auto& [name, bytes] : site) paths_.push_back(Httpd::doc_root() + name);
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            do {
                for (const std::string& path : paths_) utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
            } while (!stop_cv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; }));
        });
    }
    ~PageToucher() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stop_cv_.notify_one();
        thread_.join();
    }
    PageToucher(const PageToucher&) = delete;
    PageToucher& operator=(const PageToucher&) = delete;

private:
    std::vector<std::string> paths_;
    std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    std::thread thread_;
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Samples of one measure, by setup and load.
using Samples = std::vector<std::vector<std::vector<double>>>;

// A Markdown table of medians. Each cell: the median, how it stands against
// bare Apache with the same EnableMMAP setting (above 1 is better than bare)
// and, in brackets, against the better bare line. "41230/s 0.951 (0.190)".
void PrintTable(const std::vector<Load>& loads, const std::vector<bool>& measured, const std::vector<size_t>& setups,
                const Samples& samples, int decimals, const char* unit, bool lower_is_better) {
    auto ratio = [&](double median, double bare) { return lower_is_better ? bare / median : median / bare; };
    std::printf("| setup |");
    for (size_t l = 0; l < loads.size(); ++l) {
        if (measured[l]) std::printf(" %s |", loads[l].name);
    }
    std::printf("\n|---|");
    for (size_t l = 0; l < loads.size(); ++l) {
        if (measured[l]) std::printf("---|");
    }
    std::printf("\n");
    for (size_t s : setups) {
        std::printf("| %s |", kSetups[s].name);
        for (size_t l = 0; l < loads.size(); ++l) {
            if (!measured[l]) continue;
            const double median = gen::Median(samples[s][l]);
            const double reading = gen::Median(samples[kBareReading][l]);
            const double mapping = gen::Median(samples[kBareMapping][l]);
            std::printf(" %.*f%s %.3f (%.3f) |", decimals, median, unit,
                        ratio(median, kSetups[s].mmap ? mapping : reading),
                        std::min(ratio(median, reading), ratio(median, mapping)));
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 50) : 5;
    const int seconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 60) : 5;
    const int connections = argc > 3 ? std::clamp(std::atoi(argv[3]), 2, 1024) : 32;
    try {
        std::map<std::string, std::string> site;
        std::vector<Load> loads;
        const struct {
            const char* name;
            size_t size;
            uint32_t seed;
        } kPages[] = {{"GET 4 KB", 4 << 10, 1},     {"GET 16 KB", 16 << 10, 6},   {"GET 32 KB", 32 << 10, 7},
                      {"GET 64 KB", 64 << 10, 4},   {"GET 128 KB", 128 << 10, 8}, {"GET 256 KB", 256 << 10, 5},
                      {"GET 512 KB", 512 << 10, 9}, {"GET 1 MB", 1 << 20, 3}};
        for (const auto& page : kPages) {
            std::string file = "page" + std::to_string(page.size >> 10) + "k.html";
            site[file] = HtmlPage(page.size, page.seed);
            loads.push_back({page.name, "/" + file, ""});
        }
        loads.push_back({"POST 8 KB", "/t/drain", gen::FormBody(8192, 2)});

        std::vector<bool> measured(loads.size(), true);
        std::vector<bool> chosen(std::size(kSetups), true);
        bool loads_named = false, setups_named = false;
        for (int a = 4; a < argc; ++a) {
            constexpr char kSetupArg[] = "setup:";
            const bool setup = std::strncmp(argv[a], kSetupArg, std::strlen(kSetupArg)) == 0;
            const char* part = setup ? argv[a] + std::strlen(kSetupArg) : argv[a];
            bool& named = setup ? setups_named : loads_named;
            std::vector<bool>& picked = setup ? chosen : measured;
            if (!named) picked.assign(picked.size(), false);
            named = true;
            // A whole name picks that one alone: setup names begin like others.
            bool known = false;
            for (size_t i = 0; i < picked.size() && !known; ++i) {
                if (std::strcmp(setup ? kSetups[i].name : loads[i].name, part) == 0) picked[i] = known = true;
            }
            const bool whole = known;
            for (size_t i = 0; i < picked.size() && !whole; ++i) {
                if (std::strstr(setup ? kSetups[i].name : loads[i].name, part) != nullptr) picked[i] = known = true;
            }
            if (!known) {
                throw std::runtime_error(std::string("no ") + (setup ? "setup" : "load") + " is named like \"" + part + "\"");
            }
        }
        chosen[kBareReading] = chosen[kBareMapping] = true;
        std::vector<size_t> setups;
        for (size_t s = 0; s < chosen.size(); ++s) {
            if (chosen[s]) setups.push_back(s);
        }

        std::vector<std::string> traffic;
        for (const auto& [name, bytes] : site) traffic.push_back(bytes);
        for (const Load& load : loads) traffic.push_back(gen::Unescaped(load.body));
        const auto full = FullLists(gen::Searched(traffic));

        SplitCores();
        const std::string load_before = LoadAverage();
        Samples rps(std::size(kSetups), std::vector<std::vector<double>>(loads.size()));
        Samples cpu = rps;
        bool warm = false;
        for (int round = 0; round < rounds; ++round) {
            // Each round begins one setup later, so no line always follows the same one.
            for (size_t turn = 0; turn < setups.size(); ++turn) {
                const size_t s = setups[(turn + static_cast<size_t>(round)) % setups.size()];
                const Setup& setup = kSetups[s];
                HttpdOptions o;
                o.kestoval_module = setup.module;
                o.ini = Ini(setup);
                if (setup.full_lists) o.conf_files = full;
                o.site_files = site;
                o.extra_conf = std::string(setup.mmap ? "" : "EnableMMAP Off\n") + setup.conf;
                // More workers than connections: an event MPM process with
                // every worker busy closes idle keep-alive connections.
                o.servers = 2;
                o.threads_per_child = connections + 16;
                Httpd httpd(o);
                CheckAnswers(httpd, setup, loads, site);
                // A site's pages are older than the two seconds after which the
                // filter keeps its verdict on a clean one; these were just written.
                if (setup.module) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
                for (size_t l = 0; l < loads.size(); ++l) {
                    if (!measured[l]) continue;
                    if (!warm) RunWrk(httpd, loads[l], 1, connections);
                    warm = true;
                    PageToucher toucher(setup.changing_pages ? site : std::map<std::string, std::string>{});
                    const Run run = RunWrk(httpd, loads[l], seconds, connections);
                    rps[s][l].push_back(run.rps);
                    cpu[s][l].push_back(run.cpu_us);
                    std::printf("round %d  %-50s %-10s %9.0f req/s %8.1f µs/request\n", round + 1, setup.name,
                                loads[l].name, run.rps, run.cpu_us);
                    std::fflush(stdout);
                }
                if (httpd.error_log().find("AH00052") != std::string::npos) {
                    throw std::runtime_error(std::string(setup.name) + ": a child crashed");
                }
            }
        }

        std::printf("\n%ld cores; load average %s before, %s after\n", sysconf(_SC_NPROCESSORS_ONLN),
                    load_before.c_str(), LoadAverage().c_str());
        std::printf("medians of %d rounds of %d s; wrk -t2 -c%d; httpd event MPM, 2 processes x %d threads; %s\n",
                    rounds, seconds, connections, connections + 16, g_cores_line.c_str());
        std::printf("each cell: requests per second, ratio to bare Apache with the same EnableMMAP setting "
                    "(ratio to the faster bare line)\n\n");
        PrintTable(loads, measured, setups, rps, 0, "/s", false);
        std::printf("\neach cell: the server's CPU time per request (user and system, parent and children), "
                    "bare Apache's with the same EnableMMAP setting over it (the cheaper bare line's over it)\n\n");
        PrintTable(loads, measured, setups, cpu, 1, " µs", true);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
