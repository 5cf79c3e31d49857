// The cost of one recorded request under the live table's lock: insert, then
// finish, with a number of requests running before it (they hold the rows
// from row 0 on, as under load) and finished rows freed by the next scan.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/live_table.h"

namespace {

void BM_InsertFinish(benchmark::State& state) {
    auto table = std::make_unique<kestoval::LiveTable>();
    kestoval::LiveRequest req;
    req.ip = "127.0.0.1";
    req.dn = "www.example.com";
    req.method = "GET";
    req.url = "/index.php?id=1";
    req.date_time = "2026-12-14 12:00:00";
    int64_t now = 1700000000000000;
    for (int64_t i = 0; i < state.range(0); ++i) table->Insert(req, now, 0);
    for (auto _ : state) {
        ++now;
        req.begin_us = now;
        auto token = table->Insert(req, now, 0);
        table->Stage(token, now);
        table->Finish(token, now);
        benchmark::DoNotOptimize(token);
    }
}
BENCHMARK(BM_InsertFinish)->ArgName("running")->Arg(0)->Arg(64)->Arg(256)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
