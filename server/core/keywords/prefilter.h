// The hashed prefilter of the keyword scans, for processors with AVX2.
//
// Almost no position of a text begins a keyword, so the scan asks a small bit
// table, indexed by a hash of the four bytes at a position, whether some
// pattern may hold them, and only then looks the four bytes up exactly and
// compares the few patterns keyed by them. Keys are the most telling windows
// of a pattern rather than its first: the first bytes of UTF-8 Chinese are
// lead bytes that nearly every character shares. The AVX2 body asks at every
// position for one window of each pattern. The AVX-512 body asks only at even
// positions: a pattern of five bytes or more is keyed by two neighbouring
// windows, one of which starts at an even position of any occurrence, and a
// four-byte pattern is asked for at an odd position in the table word of the
// window before it. Patterns of two or three bytes get a second table of
// two-byte windows, asked at every position. A text whose checks take too
// long (many patterns sharing a key that the text repeats) is left to the
// automaton, so the cost stays linear in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/keywords/cpu_features.h"

namespace kestoval::detail {

class Prefilter {
public:
    // patterns: unique, at least two bytes each, none holding a NUL; cpu: has AVX2.
    Prefilter(const std::vector<std::string>& patterns, const CpuFeatures& cpu);

    // Sets the bit of every pattern occurring in t[0, n) that ends past
    // t[from] and returns true; false when the text crowded the checks, seen
    // then being partial.
    bool Find(const unsigned char* t, size_t n, size_t from, uint64_t* seen) const noexcept;

private:
    // A pattern keyed by the window that starts offset bytes into it.
    struct Probe {
        uint32_t pattern;
        uint32_t offset;
    };
    // The probes of one key, neighbours in the probe table.
    struct Slot {
        uint32_t key;  // 0: free (patterns hold no NUL)
        uint32_t begin;
        uint32_t end;
    };

    bool Probes(const unsigned char* t, size_t n, size_t from, size_t i, const Slot* s, uint64_t* seen,
                size_t& budget) const noexcept;
    bool Verify(const unsigned char* t, size_t n, size_t from, size_t i, uint64_t* seen,
                size_t& budget) const noexcept;
    bool Passes(const unsigned char* t, size_t n, size_t i) const noexcept;

    std::string bytes_;  // every pattern, one after another
    std::vector<uint32_t> offset_;
    std::vector<uint32_t> length_;
    bool has_short_ = false;
    bool wide_ = false;      // the AVX-512 body and its table
    bool has_four_ = false;  // some four-byte pattern, asked for at odd positions
    uint32_t word_bits_ = 0;
    std::vector<uint32_t> filter4_;
    std::vector<uint64_t> wide_filter_;
    std::vector<uint32_t> filter2_;
    std::vector<Probe> probes_;
    std::vector<Slot> long_;
    std::vector<Slot> short_;
};

}  // namespace kestoval::detail
