#include "core/keywords.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace kestoval {

namespace {

// Each entry brings at most two patterns, so per-call pattern sets fit on the stack.
constexpr size_t kMaxPatterns = 2 * kKeywordListCap;
constexpr size_t kSetWords = (kMaxPatterns + 63) / 64;

inline bool TestBit(const uint64_t* set, int32_t i) {
    return (set[static_cast<uint32_t>(i) >> 6] >> (static_cast<uint32_t>(i) & 63)) & 1;
}
inline void SetBit(uint64_t* set, int32_t i) {
    set[static_cast<uint32_t>(i) >> 6] |= uint64_t{1} << (static_cast<uint32_t>(i) & 63);
}

// The text ends at its first NUL.
inline size_t SearchLength(const char* p, size_t n) {
    const void* z = std::memchr(p, 0, n);
    return z ? static_cast<size_t>(static_cast<const char*>(z) - p) : n;
}

// The list as the filters read it: entries as C texts, up to the first one
// shorter than two bytes, at most kKeywordListCap of them.
std::vector<std::string> ReadList(const RuleList& entries) {
    std::vector<std::string> out;
    for (const std::string& raw : entries) {
        if (out.size() == kKeywordListCap) break;
        std::string e(raw.c_str());
        if (e.size() < 2) break;
        out.push_back(std::move(e));
    }
    return out;
}

// GBK to UTF-8 the way the filters always did it: the whole entry into at most
// 127 bytes, or no UTF-8 form at all.
class Utf8Converter {
public:
    Utf8Converter() : cd_(iconv_open("UTF-8", "GBK")) {}
    ~Utf8Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;

    // Empty when the entry has no UTF-8 form.
    std::string Convert(const std::string& entry) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return {};
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[128] = {};
        char* in = const_cast<char*>(entry.data());
        size_t in_left = entry.size();
        char* out = buf;
        size_t out_left = sizeof(buf) - 1;
        if (iconv(cd_, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) || in_left != 0)
            return {};
        return std::string(buf);
    }

private:
    iconv_t cd_;
};

// Unique patterns of a list and, per entry, the ids of its two forms.
struct PatternSet {
    std::vector<std::string> patterns;
    std::vector<int32_t> first_entry;  // smallest entry index using the pattern
    std::vector<int32_t> stored;
    std::vector<int32_t> utf8;  // -1: no UTF-8 form other than the stored one

    void Build(const std::vector<std::string>& entries, const std::vector<std::string>& utf8_forms) {
        std::unordered_map<std::string, int32_t> ids;
        auto id_of = [&](const std::string& p, int32_t entry) {
            auto [it, added] = ids.emplace(p, static_cast<int32_t>(patterns.size()));
            if (added) {
                patterns.push_back(p);
                first_entry.push_back(entry);
            }
            return it->second;
        };
        for (size_t i = 0; i < entries.size(); ++i) {
            const int32_t e = static_cast<int32_t>(i);
            stored.push_back(id_of(entries[i], e));
            const std::string& u = utf8_forms[i];
            utf8.push_back(u.empty() || u == entries[i] ? -1 : id_of(u, e));
        }
    }
};

std::vector<std::string> Utf8Forms(const std::vector<std::string>& entries) {
    Utf8Converter conv;
    std::vector<std::string> forms;
    forms.reserve(entries.size());
    for (const std::string& e : entries) forms.push_back(conv.Convert(e));
    return forms;
}

}  // namespace

void AsciiLower(char* p, size_t n) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    // Shifted so that 'A'..'Z' become the 26 lowest signed bytes.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(0x80 + 26));
    const __m128i gap = _mm_set1_epi8(32);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(v, bias), limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm_add_epi8(v, _mm_and_si128(upper, gap)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        p[i] = static_cast<char>(static_cast<unsigned char>(c - 'A') < 26 ? c + 32 : c);
    }
}

namespace {

// 0: dropped, 1: kept, 2: NUL or '&' (looked at closer).
struct StripTable {
    uint8_t cls[256];
    constexpr StripTable() : cls() {
        for (int c = 0; c < 256; ++c) {
            const bool dropped = c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                                 (c >= 33 && c <= 47) || (c >= 58 && c <= 64) ||
                                 (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
            cls[c] = dropped ? 0 : 1;
        }
        cls[0] = 2;
        cls[static_cast<unsigned char>('&')] = 2;
    }
};
constexpr StripTable kStrip;

}  // namespace

size_t SmartTextStrip(const char* in, size_t n, char* out) noexcept {
    size_t j = 0;
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of kept bytes only (Chinese text) are copied 16 at a time.
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            // Printable ASCII, blanks and NUL need a closer look.
            // Shifted so that 0x21..0x7e become the lowest signed bytes.
            __m128i look = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x80 - 0x21)),
                                          _mm_set1_epi8(static_cast<char>(0x80 + 0x7e - 0x21 + 1)));
            look = _mm_or_si128(look, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
            look = _mm_or_si128(look, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
            look = _mm_or_si128(look, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
            look = _mm_or_si128(look, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
            look = _mm_or_si128(look, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
            if (_mm_movemask_epi8(look) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), v);
                i += 16;
                j += 16;
                continue;
            }
        }
#endif
        for (const size_t stop = std::min(n, i + 16); i < stop;) {
            const unsigned char c = static_cast<unsigned char>(in[i]);
            const uint8_t k = kStrip.cls[c];
            if (k <= 1) {
                // Written either way; j only moves on for kept bytes (j <= i < n).
                out[j] = static_cast<char>(c);
                j += k;
                ++i;
            } else if (c == 0) {
                return j;
            } else {
                i += n - i >= 6 && std::memcmp(in + i, "&nbsp;", 6) == 0 ? 6 : 1;
            }
        }
    }
    return j;
}

namespace detail {

// Aho-Corasick automaton over bytes. The shallow states (in breadth-first
// order, so closed under failure links) get full transition rows over byte
// classes; deeper states, rarely visited by text that holds no keyword, keep
// their trie edges and fall back along failure links until a shallow state.
class Automaton {
public:
    static constexpr int32_t kNone = -1;

    Automaton(const std::vector<std::string>& patterns, const std::vector<int32_t>& first_entry);

    // Runs over t[0, n); calls on(state, i) after byte i when the state ends a
    // pattern occurrence; stops when on returns true.
    template <class On>
    void Run(const unsigned char* t, size_t n, On&& on) const noexcept {
        uint32_t x = 0;
        RunFrom(x, t, 0, n, on);
    }

    // The same over four stretches of the text at once, so that the table
    // loads of one stretch overlap those of the others. Each stretch after the
    // first starts max_len - 1 bytes early: by the end of that lead-in its
    // state is the true one, and all it reports there are real occurrences
    // (found twice at most, which the callers do not mind).
    template <class On>
    void RunInterleaved(const unsigned char* t, size_t n, On&& on) const noexcept {
        constexpr size_t K = 4;
        const size_t lead = max_len_ - 1;
        if (n < K * (lead + 256)) return Run(t, n, on);
        const size_t len = (n + (K - 1) * lead + K - 1) / K;
        size_t begin[K];
        for (size_t j = 0; j < K; ++j) begin[j] = j * (len - lead);
        const size_t common = n - begin[K - 1];  // the last stretch is the shortest
        uint32_t x0 = 0, x1 = 0, x2 = 0, x3 = 0;
        const unsigned char* p0 = t + begin[0];
        const unsigned char* p1 = t + begin[1];
        const unsigned char* p2 = t + begin[2];
        const unsigned char* p3 = t + begin[3];
        // Locals, so the loop keeps them in registers.
        const uint32_t* const table = dense_.data();
        const uint8_t* const cls = cls_;
        const auto next = [this, table, cls](uint32_t e, unsigned char c) {
            return e < kDeep ? table[e + cls[c]] : DeepNext(dense_states_ + (e - kDeep), c);
        };
        for (size_t i = 0; i < common; ++i) {
            x0 = next(x0, p0[i]);
            x1 = next(x1, p1[i]);
            x2 = next(x2, p2[i]);
            x3 = next(x3, p3[i]);
            if ((x0 | x1 | x2 | x3) & kOut) {
                if (Report(x0, begin[0] + i, on) || Report(x1, begin[1] + i, on) ||
                    Report(x2, begin[2] + i, on) || Report(x3, begin[3] + i, on))
                    return;
                x0 &= ~kOut;
                x1 &= ~kOut;
                x2 &= ~kOut;
                x3 &= ~kOut;
            }
        }
        const uint32_t xs[K - 1] = {x0, x1, x2};
        for (size_t j = 0; j + 1 < K; ++j) {
            uint32_t x = xs[j];
            if (RunFrom(x, t, begin[j] + common, begin[j] + len, on)) return;
        }
    }

    // Terminal states on the output chain of s, longest first.
    int32_t FirstTerminal(uint32_t s) const noexcept {
        return term_[s] != kNone ? static_cast<int32_t>(s) : dict_[s];
    }
    int32_t NextTerminal(int32_t t) const noexcept { return dict_[t]; }
    int32_t Pattern(int32_t t) const noexcept { return term_[t]; }
    size_t Length(int32_t pattern) const noexcept { return length_[pattern]; }

    // Sets the bit of every pattern occurring in t; true when one does.
    bool Occurring(const unsigned char* t, size_t n, uint64_t* seen) const noexcept {
        bool any = false;
        RunInterleaved(t, n, [&](uint32_t s, size_t) {
            any = true;
            // A pattern already seen had its whole chain marked then.
            for (int32_t x = FirstTerminal(s); x != kNone && !TestBit(seen, term_[x]); x = dict_[x])
                SetBit(seen, term_[x]);
            return false;
        });
        return any;
    }

    // Smallest first entry of any occurring pattern, INT32_MAX for none.
    int32_t FirstEntry(const unsigned char* t, size_t n) const noexcept {
        int32_t r = INT32_MAX;
        RunInterleaved(t, n, [&](uint32_t s, size_t) {
            r = std::min(r, best_[s]);
            return r == 0;
        });
        return r;
    }

private:
    // Transitions hold encoded states: a shallow state as the offset of its
    // row, a deep one as kDeep plus its index; kOut marks states that end an
    // occurrence, so the hot loop needs no lookup to learn that.
    static constexpr uint32_t kOut = 1u << 31;
    static constexpr uint32_t kDeep = 1u << 30;

    uint32_t Encode(uint32_t s) const noexcept {
        const uint32_t e = s < dense_states_ ? s * classes_ : kDeep | (s - dense_states_);
        return has_out_[s] ? e | kOut : e;
    }
    uint32_t StateOf(uint32_t e) const noexcept {
        e &= ~kOut;
        return e >= kDeep ? dense_states_ + (e - kDeep) : e / classes_;
    }

    uint32_t Next(uint32_t e, unsigned char c) const noexcept {
        e &= ~kOut;
        if (e < kDeep) return dense_[e + cls_[c]];
        return DeepNext(dense_states_ + (e - kDeep), c);
    }

    uint32_t DeepNext(uint32_t s, unsigned char c) const noexcept {
        for (;;) {
            const Deep& d = deep_[s - dense_states_];
            for (uint32_t e = d.first; e < d.first + d.count; ++e)
                if (edge_byte_[e] == c) return edge_to_[e];
            s = d.fail;
            if (s < dense_states_) return dense_[s * classes_ + cls_[c]];
        }
    }

    template <class On>
    bool Report(uint32_t e, size_t i, On& on) const noexcept {
        return (e & kOut) && on(StateOf(e), i);
    }

    // Steps x over t[from, to); true when on asked to stop.
    template <class On>
    bool RunFrom(uint32_t& x, const unsigned char* t, size_t from, size_t to, On& on) const noexcept {
        for (size_t i = from; i < to; ++i) {
            x = Next(x, t[i]);
            if (Report(x, i, on)) return true;
        }
        return false;
    }

    struct Deep {
        uint32_t fail;
        uint32_t first;
        uint32_t count;
    };

    uint8_t cls_[256] = {};
    uint32_t classes_ = 1;
    uint32_t dense_states_ = 0;
    std::vector<uint32_t> dense_;
    std::vector<Deep> deep_;
    std::vector<uint8_t> edge_byte_;
    std::vector<uint32_t> edge_to_;
    std::vector<uint8_t> has_out_;
    std::vector<int32_t> term_;   // pattern ending exactly here
    std::vector<int32_t> dict_;   // nearest proper suffix state that ends a pattern
    std::vector<int32_t> best_;   // smallest first entry over the output chain
    std::vector<uint32_t> length_;
    size_t max_len_ = 1;
};

namespace {
// Full rows are kept for the shallow states up to this many bytes per list.
constexpr size_t kDenseBudget = 512 * 1024;
}  // namespace

Automaton::Automaton(const std::vector<std::string>& patterns,
                     const std::vector<int32_t>& first_entry) {
    // Byte classes: every byte that occurs in a pattern is a class of its own,
    // all others share class 0 (they always lead back to the root).
    for (const std::string& p : patterns)
        for (unsigned char c : p)
            if (cls_[c] == 0) cls_[c] = static_cast<uint8_t>(classes_++);
    // Patterns hold no NUL, so there are at most 256 classes.

    // Trie with sparse children.
    struct Node {
        std::vector<std::pair<unsigned char, uint32_t>> kids;
        int32_t term = kNone;
        uint32_t depth = 0;
    };
    std::vector<Node> trie(1);
    auto child = [&](uint32_t s, unsigned char c) -> int64_t {
        for (const auto& [b, to] : trie[s].kids)
            if (b == c) return to;
        return -1;
    };
    for (size_t p = 0; p < patterns.size(); ++p) {
        uint32_t s = 0;
        for (unsigned char c : patterns[p]) {
            int64_t n = child(s, c);
            if (n < 0) {
                n = static_cast<int64_t>(trie.size());
                trie[s].kids.emplace_back(c, static_cast<uint32_t>(n));
                trie.push_back(Node());
                trie.back().depth = trie[s].depth + 1;
            }
            s = static_cast<uint32_t>(n);
        }
        trie[s].term = static_cast<int32_t>(p);
        length_.push_back(static_cast<uint32_t>(patterns[p].size()));
    }

    // Breadth-first order becomes the state numbering.
    const size_t count = trie.size();
    std::vector<uint32_t> order;
    order.reserve(count);
    std::vector<uint32_t> id(count);
    order.push_back(0);
    for (size_t k = 0; k < order.size(); ++k)
        for (const auto& kid : trie[order[k]].kids) order.push_back(kid.second);
    for (size_t k = 0; k < count; ++k) id[order[k]] = static_cast<uint32_t>(k);

    // Failure links, output chains and first entries, in new ids.
    std::vector<uint32_t> fail(count, 0);
    term_.assign(count, kNone);
    dict_.assign(count, kNone);
    best_.assign(count, INT32_MAX);
    has_out_.assign(count, 0);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t old = order[k];
        term_[k] = trie[old].term;
    }
    for (size_t k = 0; k < count; ++k) {
        const uint32_t old = order[k];
        for (const auto& [c, kid_old] : trie[old].kids) {
            const uint32_t kid = id[kid_old];
            uint32_t f = 0;
            if (k != 0) {
                uint32_t x = fail[k];
                for (;;) {
                    const int64_t n = child(order[x], c);
                    if (n >= 0) {
                        f = id[static_cast<size_t>(n)];
                        break;
                    }
                    if (x == 0) break;
                    x = fail[x];
                }
            }
            fail[kid] = f;
        }
    }
    for (size_t k = 1; k < count; ++k) {
        const uint32_t f = fail[k];
        dict_[k] = term_[f] != kNone ? static_cast<int32_t>(f) : dict_[f];
        best_[k] = best_[f];
        if (term_[k] != kNone) best_[k] = std::min(best_[k], first_entry[static_cast<size_t>(term_[k])]);
        has_out_[k] = term_[k] != kNone || dict_[k] != kNone;
    }

    // Full rows for the shallow states.
    dense_states_ = static_cast<uint32_t>(
        std::min(count, std::max<size_t>(1, kDenseBudget / (classes_ * sizeof(uint32_t)))));
    std::vector<int> byte_of_class(classes_, -1);
    for (int c = 0; c < 256; ++c)
        if (cls_[c] != 0 && byte_of_class[cls_[c]] < 0) byte_of_class[cls_[c]] = c;
    dense_.assign(static_cast<size_t>(dense_states_) * classes_, 0);
    for (uint32_t s = 0; s < dense_states_; ++s) {
        uint32_t* row = &dense_[static_cast<size_t>(s) * classes_];
        const uint32_t* fail_row = &dense_[static_cast<size_t>(fail[s]) * classes_];
        for (uint32_t k = 1; k < classes_; ++k) {
            const int64_t n = child(order[s], static_cast<unsigned char>(byte_of_class[k]));
            row[k] = n >= 0 ? id[static_cast<size_t>(n)] : (s == 0 ? 0 : fail_row[k]);
        }
    }

    // Trie edges and failure links for the deep states.
    deep_.reserve(count - dense_states_);
    for (size_t k = dense_states_; k < count; ++k) {
        const auto& kids = trie[order[k]].kids;
        deep_.push_back({fail[k], static_cast<uint32_t>(edge_byte_.size()),
                         static_cast<uint32_t>(kids.size())});
        for (const auto& [c, kid_old] : kids) {
            edge_byte_.push_back(c);
            edge_to_.push_back(Encode(id[kid_old]));
        }
    }
    for (uint32_t& e : dense_) e = Encode(e);
    for (const std::string& p : patterns) max_len_ = std::max(max_len_, p.size());
}

}  // namespace detail

// ---- KeywordList ----

KeywordList::KeywordList() = default;
KeywordList::KeywordList(KeywordList&&) noexcept = default;
KeywordList& KeywordList::operator=(KeywordList&&) noexcept = default;
KeywordList::~KeywordList() = default;

KeywordList::KeywordList(const RuleList& entries) : entries_(ReadList(entries)) {
    if (entries_.empty()) return;
    PatternSet set;
    set.Build(entries_, Utf8Forms(entries_));
    stored_pattern_ = std::move(set.stored);
    utf8_pattern_ = std::move(set.utf8);
    automaton_ = std::make_unique<detail::Automaton>(set.patterns, set.first_entry);
}

int KeywordList::FirstHit(std::string_view text) const noexcept {
    if (!automaton_) return -1;
    const size_t n = SearchLength(text.data(), text.size());
    const int32_t r =
        automaton_->FirstEntry(reinterpret_cast<const unsigned char*>(text.data()), n);
    return r == INT32_MAX ? -1 : r;
}

void KeywordList::AllHits(std::string_view text, std::vector<int>& out) const noexcept {
    if (!automaton_) return;
    const size_t n = SearchLength(text.data(), text.size());
    uint64_t seen[kSetWords] = {};
    if (!automaton_->Occurring(reinterpret_cast<const unsigned char*>(text.data()), n, seen))
        return;
    try {
        for (size_t i = 0; i < entries_.size(); ++i) {
            const int32_t u = utf8_pattern_[i];
            if (TestBit(seen, stored_pattern_[i]) || (u >= 0 && TestBit(seen, u)))
                out.push_back(static_cast<int>(i));
        }
    } catch (...) {
        // Out of memory for the caller's vector: the hits found so far stand.
    }
}

// ---- MaskList ----

MaskList::MaskList() = default;
MaskList::MaskList(MaskList&&) noexcept = default;
MaskList& MaskList::operator=(MaskList&&) noexcept = default;
MaskList::~MaskList() = default;

MaskList::MaskList(const RuleList& entries) : entries_(ReadList(entries)) {
    if (entries_.empty()) return;
    utf8_ = Utf8Forms(entries_);
    PatternSet set;
    set.Build(entries_, utf8_);
    stored_pattern_ = std::move(set.stored);
    utf8_pattern_ = std::move(set.utf8);
    for (const std::string& p : set.patterns)
        for (unsigned char c : p) SetBit(pattern_bytes_, c);
    automaton_ = std::make_unique<detail::Automaton>(set.patterns, set.first_entry);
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
    const size_t n = SearchLength(data, len);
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
    const bool mark_in_patterns = TestBit(pattern_bytes_, static_cast<unsigned char>(mark));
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
        void* at = memmem(data, n, stored.data(), stored.size());
        if (!at && !utf8.empty()) {
            form = &utf8;
            at = memmem(data, n, utf8.data(), utf8.size());
        }
        const size_t l = form->size();
        while (at) {
            char* p = static_cast<char*>(at);
            std::memset(p, mark, l);
            p += l;
            at = memmem(p, n - static_cast<size_t>(p - data), form->data(), l);
        }
    }
}

KeywordIndex BuildKeywordIndex(const Config& cfg) {
    KeywordIndex index;
    index.postKeyb = KeywordList(cfg.arrPostKeyb);
    index.postKeyc = KeywordList(cfg.arrPostKeyc);
    index.postKeybEx = KeywordList(cfg.arrPostKeybEx);
    index.postKeycEx = KeywordList(cfg.arrPostKeycEx);
    index.getKeyb = KeywordList(cfg.arrGetKeyb);
    index.getKeyc = KeywordList(cfg.arrGetKeyc);
    index.getKeyd = MaskList(cfg.arrGetKeyd);
    return index;
}

}  // namespace kestoval
