/*
 * Compiles a rule list into lookups that give the same answers as testing every entry in order
 * with RuleMatch. Entries without wildcards go into a case-blind hash table of whole texts. Each
 * wildcard entry is filed by one literal run it must contain: a run at its start, at its end, or
 * anywhere (found by its first two bytes); the rest are tested on every query. First and Any check
 * the exact table, then hand the wildcard candidates to RuleMatch through EachCandidate.
 */
#include "core/rule_index.h"

#include <algorithm>
#include <cstring>

#include "core/body_filter.h"
#include "core/request_checks.h"
#include "core/rules.h"
#include "core/text.h"

namespace kestoval {

namespace {

constexpr uint64_t kHashBasis = 14695981039346656037ull;

inline uint64_t HashStep(uint64_t h, char c) noexcept {
    // Each byte is lowered before it is mixed in, so texts that differ only in ASCII case hash
    // alike, as Find's EqualsNoCase comparison needs.
    return (h ^ static_cast<unsigned char>(AsciiToLower(c))) * 1099511628211ull;
}

// Hashing backward lets a suffix lookup extend the hash one subject byte at a time from the end;
// suffix keys are built with the same direction.
uint64_t CaseHash(std::string_view text, bool backward) noexcept {
    uint64_t h = kHashBasis;
    if (backward) {
        for (size_t i = text.size(); i > 0; --i) h = HashStep(h, text[i - 1]);
    } else {
        for (char c : text) h = HashStep(h, c);
    }
    return h;
}

// Example: "Ab" gives 0x6162, the first byte in the high half.
inline uint16_t Gram(const char* at) noexcept {
    return static_cast<uint16_t>(static_cast<unsigned char>(AsciiToLower(at[0])) << 8 |
                                 static_cast<unsigned char>(AsciiToLower(at[1])));
}

// Where a gram's bit stands: a request tests one for each byte of its
// subject, so the bits are folded into 512 bytes that stay in the cache.
constexpr size_t kGramBits = 4096;
// Example: gram 0x6162 gives (0x610 ^ 0x6162) & 0xFFF = 0x772, word 29, bit 50. Distinct grams may
// share a bit; a shared bit only costs a search.
inline size_t GramBit(uint16_t gram) noexcept { return ((gram >> 8) << 4 ^ gram) & (kGramBits - 1); }

bool IsWild(char c) { return c == '*' || c == '?'; }

// Where a wildcard entry's literal runs stand: the one it begins with, the
// one it ends with, and its longest.
struct Runs {
    std::string_view prefix, suffix, longest;
};

// Example: "ab*cde?f" gives prefix "ab", suffix "f", longest "cde". Of runs of equal length the
// first stays longest; "*" leaves all three empty.
Runs LiteralRuns(std::string_view entry) {
    Runs runs;
    size_t i = 0;
    while (i < entry.size()) {
        if (IsWild(entry[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < entry.size() && !IsWild(entry[i])) ++i;
        const std::string_view run = entry.substr(start, i - start);
        if (start == 0) runs.prefix = run;
        if (i == entry.size()) runs.suffix = run;
        if (run.size() > runs.longest.size()) runs.longest = run;
    }
    return runs;
}

std::string Lowered(std::string_view text) {
    std::string s(text);
    AsciiLower(s);
    return s;
}

}  // namespace

namespace detail {

// Sorting the pairs groups equal texts and puts each key's values in ascending order, which First
// and EachCandidate rely on to stop early.
void LiteralTable::Build(std::vector<std::pair<std::string, uint32_t>> keys, bool backward) {
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size();) {
        Key key{keys[i].first, CaseHash(keys[i].first, backward), static_cast<uint32_t>(values_.size()), 0};
        for (; i < keys.size() && keys[i].first == key.text; ++i) values_.push_back(keys[i].second);
        key.count = static_cast<uint32_t>(values_.size()) - key.first;
        lengths_.push_back(static_cast<uint32_t>(key.text.size()));
        keys_.push_back(std::move(key));
    }
    // Ascending, so a query's hash grows one byte per length and the loop can stop at the first
    // length longer than the subject.
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
    // At most half full, so a miss ends after a slot or two.
    size_t n = 8;
    while (n < keys_.size() * 2) n *= 2;
    // Slot 0 means free, so a key is stored as its index plus one. Example: 5 keys give 16 slots,
    // and linear probing always reaches a free slot.
    slots_.assign(n, 0);
    for (uint32_t k = 0; k < keys_.size(); ++k) {
        size_t s = keys_[k].hash & (n - 1);
        while (slots_[s] != 0) s = (s + 1) & (n - 1);
        slots_[s] = k + 1;
    }
}

LiteralTable::Values LiteralTable::Find(uint64_t hash, std::string_view text) const noexcept {
    // With no keys slots_ is empty and the mask below would wrap.
    if (keys_.empty()) return {nullptr, nullptr};
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask; slots_[s] != 0; s = (s + 1) & mask) {
        const Key& key = keys_[slots_[s] - 1];
        if (key.hash == hash && EqualsNoCase(key.text, text)) {
            return {values_.data() + key.first, values_.data() + key.first + key.count};
        }
    }
    return {nullptr, nullptr};
}

}  // namespace detail

RuleIndex::RuleIndex(const RuleList& list, size_t cap) {
    // Entries keep their list positions, so an index here is the rule's place in the list.
    for (size_t i = 0; i < std::min(list.size(), cap) && list[i].size() >= 2; ++i) entries_.push_back(list[i]);

    std::vector<std::pair<std::string, uint32_t>> exact, prefix, suffix;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        const std::string& e = entries_[i];
        if (!IsMatchExp(e)) {
            exact.emplace_back(Lowered(e), i);
            continue;
        }
        // A literal run at either end must stand at that end of every subject
        // the entry matches, and any run must stand somewhere: the longest
        // run is the one least likely to be found by chance. An end wins a tie,
        // as one lookup tests it.
        const Runs runs = LiteralRuns(e);
        // Example: "ab*cd" has prefix "ab" and suffix "cd"; the tie goes to the suffix.
        const bool at_end = !runs.suffix.empty() && runs.suffix.size() >= runs.prefix.size();
        const std::string_view end = at_end ? runs.suffix : runs.prefix;
        // An end run is used only when it is also a longest run. Example: "a*bcd*e" floats on
        // "bcd", and "?*?" goes to always_.
        if (!end.empty() && end.size() >= runs.longest.size()) {
            (at_end ? suffix : prefix).emplace_back(Lowered(end), i);
        } else if (runs.longest.size() >= 2) {
            // A floating run has at least two bytes, so Gram stays inside it.
            floating_.push_back({Gram(runs.longest.data()), i, Lowered(runs.longest)});
        } else {
            always_.push_back(i);
        }
    }
    exact_.Build(std::move(exact), false);
    prefix_.Build(std::move(prefix), false);
    suffix_.Build(std::move(suffix), true);
    // Sorted by gram then entry, so each gram's entries ascend and the scan can stop at limit.
    std::sort(floating_.begin(), floating_.end(),
              [](const Floating& a, const Floating& b) { return a.gram != b.gram ? a.gram < b.gram : a.entry < b.entry; });
    if (!floating_.empty()) {
        grams_.assign(kGramBits / 64, 0);
        for (const Floating& f : floating_) grams_[GramBit(f.gram) >> 6] |= uint64_t{1} << (GramBit(f.gram) & 63);
    }
}

// limit is read through a reference after each test, so a match that lowers First's best at once
// narrows the remaining candidates.
template <class Test>
bool RuleIndex::EachCandidate(std::string_view subject, const uint32_t& limit, Test&& test) const noexcept {
    // Prefixes: the hash of each length the table holds, in one pass.
    uint64_t h = kHashBasis;
    size_t hashed = 0;
    for (uint32_t len : prefix_.lengths()) {
        if (len > subject.size()) break;
        for (; hashed < len; ++hashed) h = HashStep(h, subject[hashed]);
        const auto [first, last] = prefix_.Find(h, subject.substr(0, len));
        // Values ascend, so the first one at or past limit ends this key.
        for (const uint32_t* p = first; p != last && *p < limit; ++p) {
            if (test(*p)) return true;
        }
    }
    h = kHashBasis;
    hashed = 0;
    for (uint32_t len : suffix_.lengths()) {
        if (len > subject.size()) break;
        for (; hashed < len; ++hashed) h = HashStep(h, subject[subject.size() - 1 - hashed]);
        const auto [first, last] = suffix_.Find(h, subject.substr(subject.size() - len));
        for (const uint32_t* p = first; p != last && *p < limit; ++p) {
            if (test(*p)) return true;
        }
    }
    for (uint32_t i : always_) {
        if (i >= limit) break;
        if (test(i)) return true;
    }
    // Every floating literal has two bytes or more, so a shorter subject cannot contain one.
    if (floating_.empty() || subject.size() < 2) return false;
    uint64_t tested[16] = {};  // the lists are far shorter than these bits
    for (size_t at = 0; at + 1 < subject.size(); ++at) {
        const uint16_t gram = Gram(subject.data() + at);
        // The bitmap turns away most grams without a binary search.
        if ((grams_[GramBit(gram) >> 6] >> (GramBit(gram) & 63) & 1) == 0) continue;
        auto f = std::lower_bound(floating_.begin(), floating_.end(), gram,
                                  [](const Floating& x, uint16_t g) { return x.gram < g; });
        for (; f != floating_.end() && f->gram == gram && f->entry < limit; ++f) {
            // An entry whose literal recurs in the subject is tested once.
            uint64_t* const word = f->entry < 16 * 64 ? &tested[f->entry >> 6] : nullptr;
            const uint64_t bit = uint64_t{1} << (f->entry & 63);
            if ((word != nullptr && (*word & bit) != 0) || f->literal.size() > subject.size() - at ||
                !EqualsNoCase(subject.substr(at, f->literal.size()), f->literal)) {
                continue;
            }
            // Marked only once the literal has matched, so a failed position does not hide a later
            // one.
            if (word != nullptr) *word |= bit;
            if (test(f->entry)) return true;
        }
    }
    return false;
}

int RuleIndex::First(std::string_view subject) const noexcept {
    constexpr uint32_t kNone = UINT32_MAX;
    uint32_t best = kNone;
    // A subject longer than every exact key cannot equal one.
    if (!exact_.empty() && subject.size() <= exact_.lengths().back()) {
        const auto [first, last] = exact_.Find(CaseHash(subject, false), subject);
        // The first value is the lowest index among duplicate entries.
        if (first != last) best = *first;
    }
    EachCandidate(subject, best, [&](uint32_t i) {
        if (RuleMatch(subject, entries_[i])) best = i;
        // Only indices below best are offered, so best only falls; at 0 nothing lower can exist.
        return best == 0;
    });
    return best == kNone ? -1 : static_cast<int>(best);
}

bool RuleIndex::Any(std::string_view subject) const noexcept {
    if (!exact_.empty() && subject.size() <= exact_.lengths().back()) {
        const auto [first, last] = exact_.Find(CaseHash(subject, false), subject);
        if (first != last) return true;
    }
    const uint32_t all = UINT32_MAX;
    return EachCandidate(subject, all, [&](uint32_t i) { return RuleMatch(subject, entries_[i]); });
}

RuleIndexes BuildRuleIndexes(const Config& cfg) {
    RuleIndexes r;
    r.postDna = RuleIndex(cfg.arrPostDna, kFilterListCap);
    r.getDna = RuleIndex(cfg.arrGetDna, kFilterListCap);
    r.postIp = RuleIndex(cfg.arrPostIp, kFilterListCap);
    // The pattern lists are capped at the rows the request checks read, the others at the filter
    // lists' cap.
    r.sql = RuleIndex(cfg.arrSQL, kPatternRowsUsed);
    r.filePath = RuleIndex(cfg.arrBlockFilePath, kPatternRowsUsed);
    return r;
}

}  // namespace kestoval
