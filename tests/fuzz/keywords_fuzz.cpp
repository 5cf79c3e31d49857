// The compiled keyword lists against the plain per-entry reference: any
// difference in a hit, a record list, a strip or a masked text is a fault.
// Input: list lines ('!' first marks a block entry), a NUL, then the text.
#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/keywords.h"
#include "fuzz_input.h"
#include "keyword_reference.h"

using namespace kestoval;
namespace ref = kestoval::reference;

namespace {

// An entry as the list reader keeps it written: no blanks, at most 32 bytes.
std::string AsLoaded(std::string_view line) {
    std::string e;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        e += c;
    }
    return e.substr(0, 32);
}

void CheckScan(const KeywordPair& pair, const ref::List& block, const ref::List& record, const std::string& text,
               bool use_block, bool use_record) {
    std::vector<int> hits;
    int hit = pair.Scan(text, use_block, use_record, hits);
    int want = use_block ? ref::FirstHit(block, text) : -1;
    FUZZ_CHECK(hit == want);
    std::vector<int> want_hits;
    if (want < 0 && use_record) want_hits = ref::AllHits(record, text);
    FUZZ_CHECK(hits == want_hits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::Split(data, size, '\0', 2);
    RuleList block, record, all;
    std::string_view lists = parts[0];
    while (!lists.empty() && all.size() < 64) {
        size_t nl = lists.find('\n');
        std::string_view line = lists.substr(0, nl);
        lists = nl == std::string_view::npos ? std::string_view() : lists.substr(nl + 1);
        bool is_block = !line.empty() && line[0] == '!';
        std::string e = AsLoaded(is_block ? line.substr(1) : line);
        (is_block ? block : record).push_back(e);
        all.push_back(e);
    }
    const ref::List ref_block = ref::ReadList(block), ref_record = ref::ReadList(record), ref_all = ref::ReadList(all);
    const ref::List smart_block = ref::ReadList(block, true), smart_record = ref::ReadList(record, true);

    // The filters hand over the text lowered, NUL bytes and all.
    std::string raw(parts[1]);
    std::string text = raw;
    AsciiLower(text.data(), text.size());

    // The vector code where the processor has it, and the plain code.
    std::vector<char> want_strip(text.size() + 1, 0);
    const size_t want_n = ref::SmartTextStrip(text, want_strip.data());
    CpuFeatures avx2 = HostCpu();
    avx2.avx512_bitalg = false;  // the prefilter's AVX2 body
    for (const CpuFeatures& cpu : {HostCpu(), avx2, CpuFeatures{}}) {
        const KeywordPair pair(block, record, EntryForms::kAsText, cpu);
        for (int mode = 0; mode < 4; ++mode) CheckScan(pair, ref_block, ref_record, text, mode & 1, mode & 2);

        std::vector<char> strip(text.size() + 1, 0);
        size_t n = SmartTextStrip(text.data(), text.size(), strip.data(), cpu);
        FUZZ_CHECK(n == want_n);
        FUZZ_CHECK(std::memcmp(strip.data(), want_strip.data(), n) == 0);

        const KeywordPair smart(block, record, EntryForms::kSmart, cpu);
        const std::string stripped(strip.data(), n);
        for (int mode = 0; mode < 4; ++mode) CheckScan(smart, smart_block, smart_record, stripped, mode & 1, mode & 2);
    }

    // Masking works on the text as produced, NUL bytes and all.
    const MaskList mask(all);
    std::string masked = raw, want = raw;
    mask.Mask(masked.data(), masked.size(), '*');
    ref::Mask(ref_all, want.data(), want.size(), '*');
    FUZZ_CHECK(masked == want);
    return 0;
}
