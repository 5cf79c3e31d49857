// The keyword scan of one POST bucket and the masking of a GET response, the
// compiled lists against two per-entry baselines: the plain reference (UTF-8
// forms worked out once, the text lowered once) and the literal per-entry test
// (for every entry the text lowered again, the entry converted with iconv, up
// to two substring searches).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifdef KESTOVAL_HAVE_HYPERSCAN
#include <hs.h>
#endif

#include "bench_text.h"
#include "core/keywords.h"
#include "keyword_reference.h"

namespace {

namespace ref = kestoval::reference;
using kestoval::bench::AsciiWord;
using kestoval::bench::Hanzi;
using kestoval::RuleList;

constexpr size_t kBucket = 8000;  // the scan text of a large POST bucket
constexpr size_t kListSize = 1000;

// Every list the benchmarks build has kListSize (1000) entries; the seed alone decides which
// entries, so one seed always yields the same list.
RuleList KeywordFile(uint32_t seed) { return kestoval::bench::KeywordFile(seed, kListSize); }

// Reads the result out of the 128-byte buffer as a C string, with one byte held back from the
// length passed; a zero return from qiv_covert gives the empty string, which callers treat as "no
// UTF-8 form".
std::string ToUtf8(const std::string& gbk) {
    char out[128];
    return ref::qiv_covert("UTF-8", "GBK", gbk.data(), gbk.size(), out, sizeof(out) - 1) ? out : "";
}

// A form body after URL-unescaping: field names, Latin words and Chinese text.
std::string FormBody(size_t size, bool utf8, uint32_t seed) {
    // Unlike the bench_text form, this text is already unescaped: spaces stay spaces, and with
    // utf8 set each run of Chinese characters is converted on its own. The GBK comma is appended
    // as raw GBK bytes in both modes.
    std::mt19937 rng(seed);
    std::string body;
    int field = 0;
    while (body.size() < size) {
        body += (field ? "&" : "") + AsciiWord(rng, 3, 8) + "=";
        ++field;
        for (int words = 5 + static_cast<int>(rng() % 30); words > 0; --words) {
            if (rng() % 3 == 0) {
                body += AsciiWord(rng, 2, 9) + " ";
            } else {
                std::string zh;
                for (int n = 1 + static_cast<int>(rng() % 12); n > 0; --n) zh += Hanzi(rng);
                body += utf8 ? ToUtf8(zh) : zh;
                body += rng() % 4 == 0 ? "\xa3\xac" : "";  // a GBK comma now and then
            }
        }
    }
    // The cut is made at an exact byte count, so the last character of the body may be left split.
    body.resize(size);
    return body;
}

struct PostLists {
    // Four distinct seeds give four unrelated lists: the ordinary block and record lists, then the
    // smart block and record lists.
    RuleList keycEx = KeywordFile(11), keybEx = KeywordFile(12), keyc = KeywordFile(13),
             keyb = KeywordFile(14);
};

const PostLists& Lists() {
    // Built once, on first use, and shared by every benchmark below, so their hit counts are
    // comparable.
    static const PostLists lists;
    return lists;
}

// The body with three record keywords in it, so the record lists have hits to report.
std::string PostBody(bool utf8) {
    // Seed 7 fixes the body, so every benchmark that calls this with the same flag scans identical
    // bytes.
    std::string body = FormBody(kBucket, utf8, 7);
    const std::string words[] = {Lists().keybEx[10], Lists().keybEx[500], Lists().keyb[900]};
    // The words overwrite bytes at offsets 1000, 3500 and 6000, all well inside the 8000-byte
    // bucket, so the length never changes. Two come from the ordinary record list and one from the
    // smart one, in the form the body uses.
    size_t at = 1000;
    for (const std::string& w : words) {
        const std::string form = utf8 ? ToUtf8(w) : w;
        body.replace(at, form.size(), form);
        at += 2500;
    }
    return body;
}

void BM_PostScan(benchmark::State& state) {
    const PostLists& l = Lists();
    const kestoval::KeywordPair ordinary(l.keycEx, l.keybEx), smart(l.keyc, l.keyb, kestoval::EntryForms::kSmart);
    // Argument 0 builds the GBK body and 1 the UTF-8 body.
    const std::string body = PostBody(state.range(0) != 0);
    char buf[8192];
    char strip[8192];
    std::vector<int> hits;
    hits.reserve(kListSize);
    int found = 0;
    for (auto _ : state) {
        // Lowering works in place, so each iteration copies the untouched body again; otherwise
        // every pass after the first would scan text already lowered.
        std::memcpy(buf, body.data(), body.size());
        const size_t n = body.size();
        kestoval::AsciiLower(buf, n);
        hits.clear();
        // A non-negative result is counted as one block hit, and the record hits gathered in hits
        // are added after it.
        if (ordinary.Scan({buf, n}, true, true, hits) >= 0) ++found;
        found += static_cast<int>(hits.size());
        // The smart pair is scanned on the stripped copy of the lowered text, the ordinary pair on
        // the lowered text itself.
        const size_t m = kestoval::SmartTextStrip(buf, n, strip);
        hits.clear();
        if (smart.Scan({strip, m}, true, true, hits) >= 0) ++found;
        found += static_cast<int>(hits.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBucket));
    // Reports the average hits per iteration, which should match across all the POST benchmarks
    // that scan this body.
    state.counters["hits"] = found / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PostScan)->ArgName("utf8")->Arg(0)->Arg(1);

// The same lists and body, both pairs answered by one pass over the stripped text.
void BM_PostScanCombined(benchmark::State& state) {
    const PostLists& l = Lists();
    const kestoval::CombinedPairs both(l.keycEx, l.keybEx, l.keyc, l.keyb);
    const std::string body = PostBody(state.range(0) != 0);
    char buf[8192];
    char strip[8192];
    std::vector<int> hits;
    // Room for the record hits of both record lists together, since both pairs report into one
    // vector.
    hits.reserve(2 * kListSize);
    int found = 0;
    for (auto _ : state) {
        std::memcpy(buf, body.data(), body.size());
        const size_t n = body.size();
        kestoval::AsciiLower(buf, n);
        const size_t m = kestoval::SmartTextStrip(buf, n, strip);
        hits.clear();
        const auto got = both.Scan({buf, n}, 0, {strip, m}, 0, true, true, hits);
        found += (got.ordinary_block >= 0) + (got.smart_block >= 0) + static_cast<int>(hits.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBucket));
    state.counters["hits"] = found / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PostScanCombined)->ArgName("utf8")->Arg(0)->Arg(1);

// The worst text for the prefilter: both lists hold entries behind one shared
// prefix that the text repeats at every place, so the scan ends in the
// automaton; and the text holds every record entry.
void BM_PostScanCrowded(benchmark::State& state) {
    RuleList block, record;
    for (int i = 0; i < static_cast<int>(kListSize); ++i) {
        // Each entry is "<%<%" followed by b or r and a number, so every entry of both lists
        // shares the five-byte prefix "<%<%" plus one letter of the text.
        block.push_back("<%<%b" + std::to_string(i));
        record.push_back("<%<%r" + std::to_string(i));
    }
    const kestoval::KeywordPair pair(block, record);
    std::string text;
    // Entries are 6 bytes for 0–9, 7 for 10–99 and 8 for 100–999: 60 + 630 + 7200 = 7890 bytes
    // hold all 1000 once, and the remaining 110 bytes repeat from "<%<%r0" until the cut at 8000.
    for (size_t i = 0; text.size() < kBucket; ++i) text += record[i % kListSize];
    text.resize(kBucket);
    std::vector<int> hits;
    hits.reserve(kListSize);
    for (auto _ : state) {
        hits.clear();
        benchmark::DoNotOptimize(pair.Scan(text, true, true, hits));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBucket));
    // Taken after the loop, this is the record count of the last iteration only.
    state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_PostScanCrowded);

void BM_PostScanPlain(benchmark::State& state) {
    const PostLists& l = Lists();
    const ref::List keycEx = ref::ReadList(l.keycEx), keybEx = ref::ReadList(l.keybEx),
                    keyc = ref::ReadList(l.keyc), keyb = ref::ReadList(l.keyb);
    const std::string body = PostBody(state.range(0) != 0);
    char buf[8192];
    char strip[8192];
    int found = 0;
    for (auto _ : state) {
        // The reference functions take no length: zeroing the 8192-byte buffer first leaves NUL
        // bytes after the 8000-byte body to end the text.
        std::memset(buf, 0, sizeof(buf));
        std::memcpy(buf, body.data(), body.size());
        kestoval::AsciiLower(buf, body.size());
        if (ref::FirstHit(keycEx, buf) >= 0) ++found;
        found += static_cast<int>(ref::AllHits(keybEx, buf).size());
        // The strip likewise works on NUL-terminated text, so its output buffer is cleared before
        // each pass.
        std::memset(strip, 0, sizeof(strip));
        ref::SmartTextStrip(buf, strip);
        if (ref::FirstHit(keyc, strip) >= 0) ++found;
        found += static_cast<int>(ref::AllHits(keyb, strip).size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBucket));
    state.counters["hits"] = found / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PostScanPlain)->ArgName("utf8")->Arg(0)->Arg(1);

#ifdef KESTOVAL_HAVE_HYPERSCAN
// The same work done by Hyperscan: the two pairs of lists compiled as two
// literal databases (every entry as stored and in its UTF-8 form), the same
// lowering and strip, one pass over each text. Only a yardstick: the module
// does not use it.
class HyperscanPair {
public:
    HyperscanPair(const RuleList& block, const RuleList& record) {
        std::vector<std::string> literals;
        std::vector<unsigned> ids;
        unsigned id = 0;
        // Block entries get ids 0 to 999 and record entries 1000 to 1999; an entry's UTF-8 form
        // shares its id, so a match in either form reports the same entry.
        for (const RuleList* list : {&block, &record}) {
            for (const std::string& e : *list) {
                literals.push_back(e);
                ids.push_back(id);
                if (std::string u = ToUtf8(e); !u.empty()) {
                    literals.push_back(u);
                    ids.push_back(id);
                }
                ++id;
            }
        }
        std::vector<const char*> exprs;
        std::vector<size_t> lens;
        for (const std::string& l : literals) {
            exprs.push_back(l.data());
            lens.push_back(l.size());
        }
        // With HS_FLAG_SINGLEMATCH each id is reported at most once per scan, so Scan returns the
        // number of distinct entries found, block and record together.
        std::vector<unsigned> flags(literals.size(), HS_FLAG_SINGLEMATCH);
        hs_compile_error_t* error = nullptr;
        if (hs_compile_lit_multi(exprs.data(), flags.data(), ids.data(), lens.data(),
                                 static_cast<unsigned>(exprs.size()), HS_MODE_BLOCK, nullptr, &db_,
                                 &error) != HS_SUCCESS) {
            std::fprintf(stderr, "hyperscan: %s\n", error->message);
            std::abort();
        }
        // The scratch space is allocated once here and reused by every Scan.
        hs_alloc_scratch(db_, &scratch_);
    }
    ~HyperscanPair() {
        hs_free_scratch(scratch_);
        hs_free_database(db_);
    }
    int Scan(std::string_view text) const {
        int hits = 0;
        hs_scan(db_, text.data(), static_cast<unsigned>(text.size()), 0, scratch_,
                [](unsigned, unsigned long long, unsigned long long, unsigned, void* ctx) {
                    // Returning zero lets the scan run on to the end of the text.
                    ++*static_cast<int*>(ctx);
                    return 0;
                },
                &hits);
        return hits;
    }

private:
    hs_database_t* db_ = nullptr;
    hs_scratch_t* scratch_ = nullptr;
};

void BM_PostScanHyperscan(benchmark::State& state) {
    const PostLists& l = Lists();
    const HyperscanPair ordinary(l.keycEx, l.keybEx), smart(l.keyc, l.keyb);
    const std::string body = PostBody(state.range(0) != 0);
    char buf[8192];
    char strip[8192];
    int found = 0;
    for (auto _ : state) {
        std::memcpy(buf, body.data(), body.size());
        const size_t n = body.size();
        kestoval::AsciiLower(buf, n);
        // Block and record hits are not told apart here: every entry found adds one.
        found += ordinary.Scan({buf, n});
        const size_t m = kestoval::SmartTextStrip(buf, n, strip);
        found += smart.Scan({strip, m});
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBucket));
    state.counters["hits"] = found / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PostScanHyperscan)->ArgName("utf8")->Arg(0)->Arg(1);
#endif

// The literal per-entry test of one entry on a NUL-terminated scan text.
bool LiteralMatch(char* text, const std::string& entry) {
    // The text is lowered again on every call, that is once per entry tested, which is the
    // repeated work this baseline measures.
    for (char* p = text; *p != 0; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    char utf8[128];
    // A failed conversion leaves the entry with only its stored form to search for.
    const bool has_utf8 = ref::qiv_covert("UTF-8", "GBK", entry.c_str(), entry.size(), utf8, 127) != 0;
    return std::strstr(text, entry.c_str()) != nullptr || (has_utf8 && std::strstr(text, utf8) != nullptr);
}

bool LiteralBlock(char* text, const ref::List& list) {
    for (const std::string& e : list.stored)
        if (LiteralMatch(text, e)) return true;
    return false;
}

int LiteralRecords(char* text, const ref::List& list) {
    int hits = 0;
    // Counts every entry that matches; each true adds one.
    for (const std::string& e : list.stored) hits += LiteralMatch(text, e);
    return hits;
}

void BM_PostScanLiteral(benchmark::State& state) {
    const PostLists& l = Lists();
    // Only the list reading; the UTF-8 forms that ReadList keeps are not used.
    const ref::List keycEx = ref::ReadList(l.keycEx), keybEx = ref::ReadList(l.keybEx),
                    keyc = ref::ReadList(l.keyc), keyb = ref::ReadList(l.keyb);
    const std::string body = PostBody(state.range(0) != 0);
    char buf[8192];
    char strip[8192];
    int found = 0;
    for (auto _ : state) {
        std::memset(buf, 0, sizeof(buf));
        std::memcpy(buf, body.data(), body.size());
        if (LiteralBlock(buf, keycEx)) ++found;
        found += LiteralRecords(buf, keybEx);
        std::memset(strip, 0, sizeof(strip));
        ref::SmartTextStrip(buf, strip);
        // Copies the whole 8192-byte strip buffer, zero tail included, so the record and block
        // tests below see a NUL-terminated stripped text.
        std::memcpy(buf, strip, sizeof(buf));
        if (LiteralBlock(buf, keyc)) ++found;
        found += LiteralRecords(buf, keyb);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBucket));
    state.counters["hits"] = found / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PostScanLiteral)->ArgName("utf8")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 1 MB UTF-8 page holding a few of the masking words.
std::string Page(const RuleList& words) {
    // A 1 MiB UTF-8 body from seed 9; a second generator seeded with 5 picks which words go where.
    std::string page = FormBody(1 << 20, true, 9);
    std::mt19937 rng(5);
    for (int i = 0; i < 50; ++i) {
        const std::string w = ToUtf8(words[rng() % words.size()]);
        // Starting at least 64 bytes before the end keeps each word inside the page: a UTF-8 entry
        // is at most 12 bytes (four characters) and a Latin one at most 10, so the size never
        // changes. A later word may overwrite an earlier one.
        page.replace(rng() % (page.size() - 64), w.size(), w);
    }
    return page;
}

void BM_GetMask(benchmark::State& state) {
    const RuleList words = KeywordFile(21);
    const kestoval::MaskList list(words);
    const std::string page = Page(words);
    std::string buf;
    for (auto _ : state) {
        // Masking writes '*' into the buffer in place, so each iteration restores the unmasked
        // page first.
        buf = page;
        list.Mask(buf.data(), buf.size(), '*');
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GetMask)->Unit(benchmark::kMicrosecond);

void BM_GetMaskPlain(benchmark::State& state) {
    const RuleList words = KeywordFile(21);
    // The same seed as BM_GetMask, so both mask the same list on the same page.
    const ref::List list = ref::ReadList(words);
    const std::string page = Page(words);
    std::string buf;
    for (auto _ : state) {
        buf = page;
        ref::Mask(list, buf.data(), buf.size(), '*');
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GetMaskPlain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
