// One record / refuse list on its own, as tests look at it: the first entry
// that hits and every entry that hits, over the filters' KeywordPair.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/keywords.h"

namespace kestoval {

class KeywordList {
public:
    explicit KeywordList(const RuleList& entries, const CpuFeatures& cpu = HostCpu(),
                         EntryForms forms = EntryForms::kAsText)
        : pair_(entries, entries, forms, cpu) {}

    bool empty() const noexcept { return pair_.block_empty(); }
    const std::string& entry(int i) const noexcept { return pair_.block_entry(i); }

    // Index of the first entry in list order that hits, -1 for none. The text
    // must be ASCII lower-cased; every byte of it is searched.
    int FirstHit(std::string_view lowered_text) const {
        std::vector<int> none;
        return pair_.Scan(lowered_text, true, false, none);
    }
    // Appends the index of every entry that hits, in list order.
    void AllHits(std::string_view lowered_text, std::vector<int>& out) const {
        pair_.Scan(lowered_text, false, true, out);
    }

private:
    KeywordPair pair_;
};

// The processor's features and, where it has vector code to offer, none:
// tests run both so that the plain code is tested on every machine.
inline std::vector<CpuFeatures> CpuVariants() {
    std::vector<CpuFeatures> v{HostCpu()};
    if (HostCpu().avx512_vbmi2 || HostCpu().avx512_bitalg) {
        CpuFeatures packed = HostCpu();
        packed.avx512_vbmi2 = false;
        packed.avx512_bitalg = false;
        v.push_back(packed);
    }
    if (HostCpu().avx2 || HostCpu().ssse3_popcnt) v.push_back(CpuFeatures{});
    return v;
}

}  // namespace kestoval
