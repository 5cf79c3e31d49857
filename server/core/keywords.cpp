#include "core/keywords.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "core/keywords/automaton.h"
#include "core/keywords/prefilter.h"
#include "core/keywords/scan_util.h"

namespace kestoval {

namespace {
// Each entry brings at most two patterns, so per-call pattern sets fit on the stack.
constexpr size_t kMaxPatterns = 2 * kKeywordListCap;
constexpr size_t kSetWords = (kMaxPatterns + 63) / 64;
// A block and a record list share one pattern set; both pairs of the POST
// filter may share one too.
constexpr size_t kPairSetWords = (2 * kMaxPatterns + 63) / 64;
constexpr size_t kBothSetWords = (4 * kMaxPatterns + 63) / 64;
constexpr size_t kEntryWords = (kKeywordListCap + 63) / 64;

// Appends the entries whose bits are set, in list order.
void AppendEntries(const uint64_t* hit, std::vector<int>& out) noexcept {
    try {
        for (size_t w = 0; w < kEntryWords; ++w)
            for (uint64_t bits = hit[w]; bits != 0; bits &= bits - 1)
                out.push_back(static_cast<int>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    } catch (...) {
        // Out of memory for the caller's vector: the hits found so far stand.
    }
}
}  // namespace

using detail::MakeSearchForms;
using detail::ReadList;
using detail::SearchForms;
using detail::SetBit;
using detail::TestBit;

namespace detail {

// One pass over a text finds every pattern of up to four lists: the patterns
// of both forms of every entry make one automaton, which the prefilter goes
// ahead of where the processor allows; each pattern knows the entries that
// own it.
class Matcher {
public:
    static constexpr size_t kMaxLists = 4;

    Matcher(const std::vector<const SearchForms*>& lists, const CpuFeatures& cpu);

    // Sets the bit of every pattern occurring in t[0, n) that ends past
    // t[from]: the bytes before from were scanned before (a carry), and what
    // they hold alone was reported then.
    void Find(const unsigned char* t, size_t n, size_t from, uint64_t* seen) const noexcept {
        if (prefilter_) {
            if (prefilter_->Find(t, n, from, seen)) return;
            // The automaton's marking relies on a set that only it has filled.
            std::memset(seen, 0, set_words_ * sizeof(uint64_t));
        }
        automaton_->Occurring(t, n, from, seen);
    }

    // True when some pattern occurs.
    bool Any(const uint64_t* seen) const noexcept {
        uint64_t any = 0;
        for (size_t w = 0; w < set_words_; ++w) any |= seen[w];
        return any != 0;
    }

    size_t set_words() const noexcept { return set_words_; }
    std::string_view pattern(uint32_t p) const noexcept { return patterns_[p]; }
    bool Owns(uint32_t list, uint32_t p) const noexcept { return min_entry_[list][p] != INT32_MAX; }

    // Smallest entry of the list owning an occurring pattern, INT32_MAX for none.
    int32_t First(uint32_t list, const uint64_t* seen) const noexcept {
        int32_t r = INT32_MAX;
        ForEach(seen, [&](uint32_t p) { r = std::min(r, min_entry_[list][p]); });
        return r;
    }

    // Sets the bit of every entry of the list that owns an occurring pattern.
    void Mark(uint32_t list, const uint64_t* seen, uint64_t* hit) const noexcept {
        ForEach(seen, [&](uint32_t p) {
            if (min_entry_[list][p] == INT32_MAX) return;
            for (uint32_t k = owner_begin_[p]; k < owner_begin_[p + 1]; ++k) {
                if (owners_[k] >> kListShift == list) SetBit(hit, static_cast<int32_t>(owners_[k] & kEntryMask));
            }
        });
    }

    template <class F>
    void ForEach(const uint64_t* seen, F&& f) const noexcept {
        for (size_t w = 0; w < set_words_; ++w)
            for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
                f(static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    }

private:
    static constexpr uint32_t kListShift = 16;
    static constexpr uint32_t kEntryMask = (1u << kListShift) - 1;

    std::vector<std::string> patterns_;
    std::vector<uint32_t> owner_begin_;
    std::vector<uint32_t> owners_;  // list << kListShift | entry
    std::vector<int32_t> min_entry_[kMaxLists];
    size_t set_words_ = 0;
    std::unique_ptr<Automaton> automaton_;
    std::optional<Prefilter> prefilter_;
};

Matcher::Matcher(const std::vector<const SearchForms*>& lists, const CpuFeatures& cpu) {
    // Unique patterns with their owners.
    std::unordered_map<std::string, uint32_t> ids;
    std::vector<std::vector<uint32_t>> owners;
    auto add = [&](const std::string& p, uint32_t owner) {
        auto [it, added] = ids.emplace(p, static_cast<uint32_t>(patterns_.size()));
        if (added) {
            patterns_.push_back(p);
            owners.emplace_back();
        }
        owners[it->second].push_back(owner);
    };
    for (uint32_t l = 0; l < lists.size(); ++l) {
        const SearchForms& forms = *lists[l];
        for (uint32_t e = 0; e < forms.stored.size(); ++e) {
            const uint32_t owner = l << kListShift | e;
            const std::string& stored = forms.stored[e];
            const std::string& utf8 = forms.utf8[e];
            if (!stored.empty()) add(stored, owner);
            if (!utf8.empty() && utf8 != stored) add(utf8, owner);
        }
    }
    for (uint32_t p = 0; p < patterns_.size(); ++p) {
        owner_begin_.push_back(static_cast<uint32_t>(owners_.size()));
        for (uint32_t o : owners[p]) owners_.push_back(o);
        for (uint32_t l = 0; l < kMaxLists; ++l) {
            int32_t best = INT32_MAX;
            for (uint32_t o : owners[p])
                if (o >> kListShift == l) best = std::min(best, static_cast<int32_t>(o & kEntryMask));
            min_entry_[l].push_back(best);
        }
    }
    owner_begin_.push_back(static_cast<uint32_t>(owners_.size()));
    set_words_ = (patterns_.size() + 63) / 64;
    automaton_ = std::make_unique<Automaton>(patterns_);
    if (cpu.avx2) prefilter_.emplace(patterns_, cpu);
}

}  // namespace detail

// ---- KeywordPair ----

KeywordPair::KeywordPair() = default;
KeywordPair::KeywordPair(KeywordPair&&) noexcept = default;
KeywordPair& KeywordPair::operator=(KeywordPair&&) noexcept = default;
KeywordPair::~KeywordPair() = default;

KeywordPair::KeywordPair(const RuleList& block, const RuleList& record, EntryForms forms, const CpuFeatures& cpu)
    : block_(ReadList(block)), record_(ReadList(record)) {
    const SearchForms block_forms = MakeSearchForms(block_, forms);
    const SearchForms record_forms = MakeSearchForms(record_, forms);
    const std::vector<const SearchForms*> lists = {&block_forms, &record_forms};
    for (const SearchForms* list : lists) {
        for (size_t i = 0; i < list->stored.size(); ++i)
            longest_ = std::max({longest_, list->stored[i].size(), list->utf8[i].size()});
    }
    // Without a single form (a smart list of signs only) nothing can hit.
    if (longest_ > 0) matcher_ = std::make_unique<detail::Matcher>(lists, cpu);
    for (auto* list : {&block_, &record_})
        for (std::string& e : *list) AsciiLower(e);
    NumberRecordsAfter(KeywordPair());
}

void KeywordPair::NumberRecordsAfter(const KeywordPair& first) {
    std::unordered_map<std::string_view, uint16_t> keys;
    for (size_t i = 0; i < first.record_.size(); ++i) keys.emplace(first.record_[i], first.record_keys_[i]);
    record_key_end_ = first.record_key_end_;
    record_keys_.clear();
    for (const std::string& e : record_) {
        const auto [it, added] = keys.emplace(e, static_cast<uint16_t>(record_key_end_));
        if (added) ++record_key_end_;
        record_keys_.push_back(it->second);
    }
}

int KeywordPair::Scan(std::string_view text, bool use_block, bool use_record, std::vector<int>& records,
                      size_t carried) const noexcept {
    use_block = use_block && !block_.empty();
    use_record = use_record && !record_.empty();
    if ((!use_block && !use_record) || !matcher_) return -1;
    uint64_t seen[kPairSetWords] = {};
    matcher_->Find(reinterpret_cast<const unsigned char*>(text.data()), text.size(), carried, seen);
    // Nearly every text holds no entry: one look spares both walks over the set.
    if (!matcher_->Any(seen)) return -1;
    if (use_block) {
        const int32_t r = matcher_->First(0, seen);
        if (r != INT32_MAX) return r;
    }
    if (use_record) {
        uint64_t hit[kEntryWords] = {};
        matcher_->Mark(1, seen, hit);
        AppendEntries(hit, records);
    }
    return -1;
}

// ---- CombinedPairs ----

namespace {

// True when every occurrence of form in a lowered text is one in its strip
// too: the strip keeps all its bytes, and they stand in no "&nbsp;" unit
// (whose letters go with it).
bool StripProof(const std::string& form) {
    if (std::string_view("nbsp").find(form) != std::string_view::npos) return false;
    std::string stripped(form.size(), '\0');
    return SmartTextStrip(form.data(), form.size(), stripped.data()) == form.size();
}

// The forms of an ordinary list split by where they are searched.
struct SplitForms {
    SearchForms stripped, lowered;

    explicit SplitForms(const SearchForms& forms) : stripped(forms), lowered(forms) {
        const auto split = [](std::vector<std::string>& in_stripped, std::vector<std::string>& in_lowered) {
            for (size_t i = 0; i < in_stripped.size(); ++i)
                (StripProof(in_stripped[i]) ? in_lowered[i] : in_stripped[i]).clear();
        };
        split(stripped.stored, lowered.stored);
        split(stripped.utf8, lowered.utf8);
    }
};

size_t Longest(const std::vector<const SearchForms*>& lists) {
    size_t longest = 0;
    for (const SearchForms* list : lists)
        for (size_t i = 0; i < list->stored.size(); ++i)
            longest = std::max({longest, list->stored[i].size(), list->utf8[i].size()});
    return longest;
}

bool Occurs(std::string_view text, size_t carried, std::string_view form) noexcept {
    const size_t from = carried >= form.size() ? carried + 1 - form.size() : 0;
    return from < text.size() &&
           memmem(text.data() + from, text.size() - from, form.data(), form.size()) != nullptr;
}

}  // namespace

CombinedPairs::CombinedPairs() = default;
CombinedPairs::CombinedPairs(CombinedPairs&&) noexcept = default;
CombinedPairs& CombinedPairs::operator=(CombinedPairs&&) noexcept = default;
CombinedPairs::~CombinedPairs() = default;

CombinedPairs::CombinedPairs(const RuleList& ordinary_block, const RuleList& ordinary_record,
                             const RuleList& smart_block, const RuleList& smart_record, const CpuFeatures& cpu) {
    const SplitForms block(MakeSearchForms(ReadList(ordinary_block), EntryForms::kAsText));
    const SplitForms record(MakeSearchForms(ReadList(ordinary_record), EntryForms::kAsText));
    const SearchForms smart_block_forms = MakeSearchForms(ReadList(smart_block), EntryForms::kSmart);
    const SearchForms smart_record_forms = MakeSearchForms(ReadList(smart_record), EntryForms::kSmart);
    const std::vector<const SearchForms*> stripped = {&block.stripped, &record.stripped, &smart_block_forms,
                                                      &smart_record_forms};
    const std::vector<const SearchForms*> lowered = {&block.lowered, &record.lowered};
    stripped_longest_ = Longest(stripped);
    if (stripped_longest_ > 0) stripped_ = std::make_unique<detail::Matcher>(stripped, cpu);
    if (Longest(lowered) > 0) lowered_ = std::make_unique<detail::Matcher>(lowered, cpu);
}

CombinedPairs::Hits CombinedPairs::Scan(std::string_view lowered, size_t lowered_carried, std::string_view stripped,
                                        size_t stripped_carried, bool use_block, bool use_record,
                                        std::vector<int>& records) const noexcept {
    Hits out;
    if (!use_block && !use_record) return out;
    // Only the words of a matcher's own set are read, so only they are
    // cleared: the room for the largest lists is kilobytes per piece.
    uint64_t seen[kBothSetWords];
    uint64_t rest[kPairSetWords];
    bool any = false;
    if (stripped_) {
        std::fill_n(seen, stripped_->set_words(), uint64_t{0});
        stripped_->Find(reinterpret_cast<const unsigned char*>(stripped.data()), stripped.size(), stripped_carried,
                        seen);
        any = stripped_->Any(seen);
    }
    if (lowered_) {
        std::fill_n(rest, lowered_->set_words(), uint64_t{0});
        lowered_->Find(reinterpret_cast<const unsigned char*>(lowered.data()), lowered.size(), lowered_carried, rest);
        any = any || lowered_->Any(rest);
    }
    // Nearly every text holds no entry: one look spares every walk over the sets.
    if (!any) return out;

    // An ordinary form found in the stripped text may span a dropped byte
    // there: it hits only where the lowered text holds it too.
    uint64_t ordinary[kBothSetWords];
    if (stripped_) {
        std::fill_n(ordinary, stripped_->set_words(), uint64_t{0});
        stripped_->ForEach(seen, [&](uint32_t p) {
            if ((stripped_->Owns(kOrdinaryBlock, p) || stripped_->Owns(kOrdinaryRecord, p)) &&
                Occurs(lowered, lowered_carried, stripped_->pattern(p)))
                detail::SetBit(ordinary, static_cast<int32_t>(p));
        });
    }
    const auto first = [](const std::unique_ptr<detail::Matcher>& m, uint32_t list, const uint64_t* set) {
        return m ? m->First(list, set) : INT32_MAX;
    };
    if (use_block) {
        const int32_t r = std::min(first(stripped_, kOrdinaryBlock, ordinary), first(lowered_, kOrdinaryBlock, rest));
        if (r != INT32_MAX) {
            out.ordinary_block = r;
            return out;
        }
    }
    if (use_record) {
        uint64_t hit[kEntryWords] = {};
        if (stripped_) stripped_->Mark(kOrdinaryRecord, ordinary, hit);
        if (lowered_) lowered_->Mark(kOrdinaryRecord, rest, hit);
        const size_t before = records.size();
        AppendEntries(hit, records);
        out.ordinary_records = records.size() - before;
    }
    if (!stripped_) return out;
    if (use_block) {
        const int32_t r = stripped_->First(kSmartBlock, seen);
        if (r != INT32_MAX) {
            out.smart_block = r;
            return out;
        }
    }
    if (use_record) {
        uint64_t hit[kEntryWords] = {};
        stripped_->Mark(kSmartRecord, seen, hit);
        AppendEntries(hit, records);
    }
    return out;
}

// ---- MaskList ----

MaskList::MaskList() = default;
MaskList::MaskList(MaskList&&) noexcept = default;
MaskList& MaskList::operator=(MaskList&&) noexcept = default;
MaskList::~MaskList() = default;

MaskList::MaskList(const RuleList& entries) {
    SearchForms forms = MakeSearchForms(ReadList(entries), EntryForms::kAsText);
    if (forms.stored.empty()) return;
    detail::PatternSet set;
    set.Build(forms);
    entries_ = std::move(forms.stored);
    utf8_ = std::move(forms.utf8);
    stored_pattern_ = std::move(set.stored);
    utf8_pattern_ = std::move(set.utf8);
    for (const std::string& p : set.patterns) {
        longest_ = std::max(longest_, p.size());
        for (char c : p) SetBit(pattern_bytes_, static_cast<unsigned char>(AsciiToLower(c)));
    }
    automaton_ = std::make_unique<detail::Automaton>(set.patterns, true);
}

// The concept: marks never hold a pattern byte in the common case, so marking
// can only destroy occurrences, never create them. When no two occurrences in
// the text overlap, an occurrence disappears only when an earlier entry chose
// the very same pattern, so the choice of each entry (stored form if it still
// occurs, else the UTF-8 form) follows from the set of patterns present, and
// the occurrences of the chosen ones are marked. Overlaps, or a mark byte
// inside some pattern, take the exact entry-by-entry path.
void MaskList::Mask(char* data, size_t len, char mark) const noexcept {
    if (!automaton_ || len == 0) return;
    const size_t n = len;
    const auto* text = reinterpret_cast<const unsigned char*>(data);
    const detail::Automaton& ac = *automaton_;

    // Occurrences are few in nearly every bucket; they are kept on the stack
    // and a text with more takes the slower ordered passes.
    struct Occurrence {
        size_t end;
        int32_t pattern;
        bool operator<(const Occurrence& o) const {
            return end != o.end ? end < o.end : pattern < o.pattern;
        }
        bool operator==(const Occurrence& o) const { return end == o.end && pattern == o.pattern; }
    };
    constexpr size_t kKept = 256;
    Occurrence occ[kKept];
    size_t count = 0;
    bool spilled = false;
    uint64_t seen[kSetWords] = {};
    ac.RunInterleaved(text, n, [&](uint32_t s, size_t i) {
        for (int32_t t = ac.FirstTerminal(s); t != detail::Automaton::kNone; t = ac.NextTerminal(t)) {
            const int32_t p = ac.Pattern(t);
            SetBit(seen, p);
            if (count < kKept)
                occ[count++] = {i, p};
            else
                spilled = true;
        }
        return false;
    });
    if (count == 0) return;
    const bool mark_in_patterns = TestBit(pattern_bytes_, static_cast<unsigned char>(AsciiToLower(mark)));
    if (spilled) {
        MaskInOrder(data, n, mark, seen, mark_in_patterns);
        return;
    }

    // The stretches of the scan report out of order, some twice.
    std::sort(occ, occ + count);
    count = static_cast<size_t>(std::unique(occ, occ + count) - occ);
    bool overlap = false;
    size_t covered_to = 0;
    for (size_t k = 0; k < count; ++k) {
        if (occ[k].end + 1 - ac.Length(occ[k].pattern) < covered_to) overlap = true;
        covered_to = occ[k].end + 1;
    }
    if (overlap || mark_in_patterns) {
        MaskOneByOne(data, n, mark, seen);
        return;
    }
    uint64_t chosen[kSetWords] = {};
    Choose(seen, chosen);
    for (size_t k = 0; k < count; ++k) {
        if (!TestBit(chosen, occ[k].pattern)) continue;
        const size_t l = ac.Length(occ[k].pattern);
        std::memset(data + occ[k].end + 1 - l, mark, l);
    }
}

void MaskList::Choose(const uint64_t* seen, uint64_t* chosen) const noexcept {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const int32_t sp = stored_pattern_[i];
        const int32_t up = utf8_pattern_[i];
        // A chosen pattern is gone from the text for every later entry.
        if (TestBit(seen, sp) && !TestBit(chosen, sp))
            SetBit(chosen, sp);
        else if (up >= 0 && TestBit(seen, up) && !TestBit(chosen, up))
            SetBit(chosen, up);
    }
}

// Same rules with one pass to find overlaps and one to mark, for texts with
// many occurrences.
void MaskList::MaskInOrder(char* data, size_t n, char mark, const uint64_t* seen,
                           bool mark_in_patterns) const noexcept {
    const auto* text = reinterpret_cast<const unsigned char*>(data);
    const detail::Automaton& ac = *automaton_;
    bool overlap = mark_in_patterns;
    size_t covered_to = 0;
    if (!overlap) {
        ac.Run(text, n, [&](uint32_t s, size_t i) {
            for (int32_t t = ac.FirstTerminal(s); t != detail::Automaton::kNone; t = ac.NextTerminal(t)) {
                overlap = overlap || i + 1 - ac.Length(ac.Pattern(t)) < covered_to;
                covered_to = i + 1;
            }
            return overlap;
        });
    }
    if (overlap) {
        MaskOneByOne(data, n, mark, seen);
        return;
    }
    uint64_t chosen[kSetWords] = {};
    Choose(seen, chosen);
    // Marks land behind the automaton, on bytes it has read already.
    ac.Run(text, n, [&](uint32_t s, size_t i) {
        const int32_t p = ac.Pattern(ac.FirstTerminal(s));
        if (TestBit(chosen, p)) {
            const size_t l = ac.Length(p);
            std::memset(data + i + 1 - l, mark, l);
        }
        return false;
    });
}

namespace {

// memmem with the ASCII letters of hay in either case; needle is lower-cased.
char* FindNoCase(char* hay, size_t n, const std::string& needle) noexcept {
    const size_t l = needle.size();
    if (l == 0 || l > n) return nullptr;
    for (size_t i = 0; i + l <= n; ++i) {
        size_t k = 0;
        while (k < l && AsciiToLower(hay[i + k]) == needle[k]) ++k;
        if (k == l) return hay + i;
    }
    return nullptr;
}

}  // namespace

void MaskList::MaskOneByOne(char* data, size_t n, char mark, const uint64_t* seen) const noexcept {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const std::string& stored = entries_[i];
        const std::string& utf8 = utf8_[i];
        const int32_t up = utf8_pattern_[i];
        // Only a pattern holding the mark byte can appear where it was absent.
        const bool may_occur = TestBit(seen, stored_pattern_[i]) || (up >= 0 && TestBit(seen, up)) ||
                               stored.find(mark) != std::string::npos ||
                               utf8.find(mark) != std::string::npos;
        if (!may_occur) continue;
        const std::string* form = &stored;
        char* at = FindNoCase(data, n, stored);
        if (!at && !utf8.empty()) {
            form = &utf8;
            at = FindNoCase(data, n, utf8);
        }
        const size_t l = form->size();
        while (at) {
            std::memset(at, mark, l);
            at += l;
            at = FindNoCase(at, n - static_cast<size_t>(at - data), *form);
        }
    }
}

KeywordIndex BuildKeywordIndex(const Config& cfg) {
    KeywordIndex index;
    const Config::WrittenKeywords& w = cfg.written;
    index.postOrdinary =
        KeywordPair(AsWritten(cfg.arrPostKeycEx, w.postKeycEx), AsWritten(cfg.arrPostKeybEx, w.postKeybEx));
    index.postSmart = KeywordPair(AsWritten(cfg.arrPostKeyc, w.postKeyc), AsWritten(cfg.arrPostKeyb, w.postKeyb),
                                  EntryForms::kSmart);
    // A body's record lists write one record per keyword between them.
    index.postSmart.NumberRecordsAfter(index.postOrdinary);
    const auto holds = [](const KeywordPair& p) { return !p.block_empty() || !p.record_empty(); };
    if (holds(index.postOrdinary) && holds(index.postSmart)) {
        index.postCombined =
            CombinedPairs(AsWritten(cfg.arrPostKeycEx, w.postKeycEx), AsWritten(cfg.arrPostKeybEx, w.postKeybEx),
                          AsWritten(cfg.arrPostKeyc, w.postKeyc), AsWritten(cfg.arrPostKeyb, w.postKeyb));
    }
    index.getCheck = KeywordPair(AsWritten(cfg.arrGetKeyc, w.getKeyc), AsWritten(cfg.arrGetKeyb, w.getKeyb),
                                 EntryForms::kSmart);
    index.getKeyd = MaskList(AsWritten(cfg.arrGetKeyd, w.getKeyd));
    return index;
}

}  // namespace kestoval
