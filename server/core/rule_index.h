// Rule lists compiled for the requests: the host, address and pattern lists
// are asked about every request, a thousand entries at a time. Built once at
// configuration load, a list answers with a hash lookup for its plain entries
// and a few candidate matches for its wildcard entries, and gives the same
// verdicts as testing every entry in order with RuleMatch.
//
// Construction may throw std::bad_alloc; the caller catches it. The queries
// never allocate and are safe to call from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.h"

namespace kestoval {

namespace detail {

// Texts with a list of values each, found by a hash that the caller computes
// (CaseHash over the text, or over its bytes backwards for suffixes), so one
// pass over a subject hashes all of its prefixes. ASCII case is ignored.
class LiteralTable {
public:
    using Values = std::pair<const uint32_t*, const uint32_t*>;

    // keys: lowered texts with their value, hashed forward or backward.
    void Build(std::vector<std::pair<std::string, uint32_t>> keys, bool backward);
    Values Find(uint64_t hash, std::string_view text) const noexcept;
    bool empty() const noexcept { return keys_.empty(); }
    // The distinct key lengths, shortest first.
    const std::vector<uint32_t>& lengths() const noexcept { return lengths_; }

private:
    struct Key {
        std::string text;
        uint64_t hash;
        uint32_t first, count;  // into values_
    };
    std::vector<Key> keys_;
    std::vector<uint32_t> values_;  // ascending within a key
    std::vector<uint32_t> slots_;   // key index + 1, 0 free
    std::vector<uint32_t> lengths_;
};

}  // namespace detail

class RuleIndex {
public:
    RuleIndex() = default;
    // The entries of list from the first on, at most cap of them; a list ends
    // at its first entry shorter than two bytes.
    RuleIndex(const RuleList& list, size_t cap);

    // The index of the first entry in list order that matches subject, or -1.
    int First(std::string_view subject) const noexcept;
    // True when some entry matches subject.
    bool Any(std::string_view subject) const noexcept;

    const std::string& entry(int i) const noexcept { return entries_[static_cast<size_t>(i)]; }
    size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

private:
    // A wildcard entry whose longest literal run floats: it must occur
    // somewhere in a subject the entry matches.
    struct Floating {
        uint16_t gram;  // its first two bytes, lowered
        uint32_t entry;
        std::string literal;
    };

    // Calls test(i) for the wildcard entries that may match subject, with an
    // index below limit (which test may lower); test answers true to stop.
    // Returns true when stopped.
    template <class Test>
    bool EachCandidate(std::string_view subject, const uint32_t& limit, Test&& test) const noexcept;

    std::vector<std::string> entries_;
    detail::LiteralTable exact_;   // entries without '*' or '?'
    detail::LiteralTable prefix_;  // wildcard entries that begin with a literal run
    detail::LiteralTable suffix_;  // ... that end with one
    std::vector<Floating> floating_;  // by gram
    std::vector<uint64_t> grams_;     // the grams of floating_, folded (a few share a bit)
    std::vector<uint32_t> always_;    // no literal run to go by
};

// The lists the requests are checked against, compiled.
struct RuleIndexes {
    RuleIndex postDna;   // postdna.txt
    RuleIndex getDna;    // getdna.txt
    RuleIndex postIp;    // postip.txt
    RuleIndex sql;       // blocksql.txt
    RuleIndex filePath;  // keyfilepath.txt
};

// Once per process at configuration load. May throw std::bad_alloc.
RuleIndexes BuildRuleIndexes(const Config& cfg);

}  // namespace kestoval
