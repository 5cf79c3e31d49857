// The POST filter's own work on whole_server_wrk's 8 KB form with every
// keyword list full, cut into reads as httpd hands the body over: the work
// of one request, warm, and after other work walked through so many KB
// before each (in a busy server the kernel and httpd move through the
// caches between two bodies: 256 KB leaves little of L1, 8 MB little of L2).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_text.h"
#include "core/config.h"
#include "core/keywords.h"
#include "core/post_filter.h"

namespace {

namespace gen = kestoval::bench;

constexpr size_t kListEntries = 1000;
// httpd's first read holds the request head too, so the body comes in two.
constexpr size_t kFirstRead = 7800;

struct Fixture {
    std::string body = gen::FormBody(8192, 2);
    kestoval::Config cfg;
    kestoval::KeywordIndex kw;

    Fixture() {
        char dir[] = "/tmp/kestoval-post-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        const std::string d = std::string(dir) + "/";
        const auto searched = gen::Searched({gen::Unescaped(body)});
        uint32_t seed = 100;
        for (const char* name : {"postkeyb.txt", "postkeyc.txt", "postkeybex.txt", "postkeycex.txt"})
            std::ofstream(d + name) << gen::AbsentKeywords(seed++, searched, kListEntries);
        std::ofstream(d + "kestoval.ini") << "ChkPostKeyWord=1\nBlockPostKeyWord=1\nblockmuma=1\nblockguama=1\n"
                                             "postsize=1048576\n";
        cfg = kestoval::qivReadConfig(d);
        kw = kestoval::BuildKeywordIndex(cfg);
        std::filesystem::remove_all(d);
    }
};

const Fixture& Fix() {
    static const Fixture f;
    return f;
}

// One request's body through the filter; false when it was refused.
bool JudgeBody(const Fixture& f, kestoval::PostScanBuffers& buf, kestoval::ScanHits& hits) {
    kestoval::PostBodyState body;
    const std::string_view all(f.body);
    for (std::string_view read : {all.substr(0, kFirstRead), all.substr(kFirstRead)}) {
        hits.clear();
        if (kestoval::JudgePostBucket(f.cfg, f.kw, read, body, buf, hits)) return false;
    }
    hits.clear();
    return !kestoval::JudgePostEnd(f.cfg, f.kw, body, buf, hits);
}

void BM_PostBody(benchmark::State& state) {
    const Fixture& f = Fix();
    const size_t walk = static_cast<size_t>(state.range(0)) << 10;
    auto buf = std::make_unique<kestoval::PostScanBuffers>();
    kestoval::ScanHits hits;
    std::vector<char> other(walk, 1);
    if (!JudgeBody(f, *buf, hits) || !hits.recorded.empty()) state.SkipWithError("a list entry occurs in the form");
    long sum = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < other.size(); i += 64) sum += ++other[i];
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(JudgeBody(f, *buf, hits));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.body.size()));
}
BENCHMARK(BM_PostBody)->ArgName("walked_kb")->Arg(0)->Arg(256)->Arg(8192)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
