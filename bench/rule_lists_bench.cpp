// What the host, address and pattern lists cost one request: the exempt
// hosts of both filters, the POST address rule, the URL and file-path
// patterns, full as the whole-server bench fills them, none matching. Each
// list compiled, against testing every entry in order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "core/rule_index.h"
#include "core/rules.h"

namespace {

using kestoval::RuleIndex;
using kestoval::RuleList;

RuleList Numbered(size_t n, const std::string& before, const std::string& after) {
    RuleList list;
    for (size_t i = 0; i < n; ++i) list.push_back(before + std::to_string(i) + after);
    return list;
}

struct Lists {
    RuleList postDna = Numbered(1000, "www.site", ".example.net");
    RuleList getDna = Numbered(1000, "*.site", ".example.org");
    RuleList postIp = Numbered(1000, "10.9.", ".*");
    RuleList sql = Numbered(100, "*union*select*", "*from*");
    RuleList filePath = Numbered(100, "*/backup", "/*.sql");
};

struct Request {
    const char* host = "www.example.com";
    const char* ip = "192.168.20.31";
    const char* target = "/news/show.php?id=1024&page=2";
    const char* filename = "/var/www/example/news/show.php";
};

int Walk(const RuleList& list, std::string_view subject) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (kestoval::RuleMatch(subject, list[i])) return static_cast<int>(i);
    }
    return -1;
}

void BM_EveryEntry(benchmark::State& state) {
    const Lists lists;
    const Request r;
    for (auto _ : state) {
        int hits = Walk(lists.postDna, r.host) + Walk(lists.getDna, r.host) + Walk(lists.postIp, r.ip) +
                   Walk(lists.sql, r.target) + Walk(lists.filePath, r.filename);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_EveryEntry);

void BM_Compiled(benchmark::State& state) {
    const Lists lists;
    const RuleIndex postDna(lists.postDna, 1000), getDna(lists.getDna, 1000), postIp(lists.postIp, 1000),
        sql(lists.sql, 101), filePath(lists.filePath, 101);
    const Request r;
    for (auto _ : state) {
        int hits = postDna.Any(r.host) + getDna.Any(r.host) + postIp.Any(r.ip) + sql.First(r.target) +
                   filePath.First(r.filename);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_Compiled);

}  // namespace

BENCHMARK_MAIN();
