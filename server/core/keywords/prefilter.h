// The hashed prefilter of the keyword scans, for processors with AVX2.
//
// Almost no position of a text begins a keyword, so the scan asks a small bit
// table (two bits a key), indexed by a hash of the four bytes at each
// position, eight positions at once, whether some pattern may hold them, and
// only then looks the four bytes up exactly and compares the few patterns
// keyed by them. Each pattern is keyed by its most telling four-byte window
// rather than its first one: the first bytes of UTF-8 Chinese are lead bytes
// that nearly every character shares. Patterns of two or three bytes get a
// second table of two-byte windows. A text whose checks take too long (many
// patterns sharing a key that the text repeats) is left to the automaton, so
// the cost stays linear in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestoval::detail {

class Prefilter {
public:
    // patterns: unique, at least two bytes each, none holding a NUL.
    explicit Prefilter(const std::vector<std::string>& patterns);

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
    std::vector<uint32_t> filter4_;
    std::vector<uint32_t> filter2_;
    std::vector<Probe> probes_;
    std::vector<Slot> long_;
    std::vector<Slot> short_;
};

}  // namespace kestoval::detail
