#include "core/keywords.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define KESTOVAL_X86 1
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace kestoval {

namespace detail {
std::atomic<bool> g_scalar_only{false};
}  // namespace detail

namespace {

// Each entry brings at most two patterns, so per-call pattern sets fit on the stack.
constexpr size_t kMaxPatterns = 2 * kKeywordListCap;
constexpr size_t kSetWords = (kMaxPatterns + 63) / 64;
// A block and a record list share one pattern set.
constexpr size_t kPairSetWords = (2 * kMaxPatterns + 63) / 64;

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
    std::vector<int32_t> stored;
    std::vector<int32_t> utf8;  // -1: no UTF-8 form other than the stored one

    void Build(const std::vector<std::string>& entries, const std::vector<std::string>& utf8_forms) {
        std::unordered_map<std::string, int32_t> ids;
        auto id_of = [&](const std::string& p) {
            auto [it, added] = ids.emplace(p, static_cast<int32_t>(patterns.size()));
            if (added) patterns.push_back(p);
            return it->second;
        };
        for (size_t i = 0; i < entries.size(); ++i) {
            stored.push_back(id_of(entries[i]));
            const std::string& u = utf8_forms[i];
            utf8.push_back(u.empty() || u == entries[i] ? -1 : id_of(u));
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

namespace {

// 0: dropped, 1: kept, 2: '&' (may begin "&nbsp;").
struct StripTable {
    uint8_t cls[256];
    constexpr StripTable() : cls() {
        for (int c = 0; c < 256; ++c) {
            const bool dropped = c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                                 (c >= 33 && c <= 47) || (c >= 58 && c <= 64) ||
                                 (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
            cls[c] = dropped ? 0 : 1;
        }
        cls[static_cast<unsigned char>('&')] = 2;
    }
};
constexpr StripTable kStrip;

// The strip byte by byte, from in[i] and out[j] on, up to n (no NUL before n).
size_t StripFrom(const char* in, size_t i, size_t n, char* out, size_t j) noexcept {
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        const uint8_t k = kStrip.cls[c];
        if (k <= 1) {
            // Written either way; j only moves on for kept bytes (j <= i < n).
            out[j] = static_cast<char>(c);
            j += k;
            ++i;
        } else {
            i += n - i >= 6 && std::memcmp(in + i, "&nbsp;", 6) == 0 ? 6 : 1;
        }
    }
    return j;
}

#if KESTOVAL_X86
// For each set of kept bytes among eight, the shuffle that packs them to the front.
struct PackTable {
    uint8_t index[256][8];
    constexpr PackTable() : index() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int b = 0; b < 8; ++b)
                if (m >> b & 1) index[m][k++] = static_cast<uint8_t>(b);
            for (; k < 8; ++k) index[m][k] = 0x80;
        }
    }
};
constexpr PackTable kPack;

// Sixteen bytes a step: a mask of the kept bytes, "&nbsp;" units cleared from
// it (they may run into the next step), then each half packed with a shuffle.
__attribute__((target("ssse3,popcnt"))) size_t StripPacked(const char* in, size_t n, char* out) noexcept {
    size_t i = 0, j = 0;
    uint32_t carry = 0;  // bytes of the next step that an "&nbsp;" covers
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const auto below = [&](char from, int count) {  // from <= c < from + count, unsigned
            return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - from))),
                                  _mm_set1_epi8(static_cast<char>(0x80 + count)));
        };
        const __m128i alnum = _mm_or_si128(_mm_or_si128(below('0', 10), below('A', 26)), below('a', 26));
        __m128i drop = _mm_andnot_si128(alnum, below(0x21, 0x7e - 0x21 + 1));
        drop = _mm_or_si128(drop, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
        drop = _mm_or_si128(drop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
        drop = _mm_or_si128(drop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        drop = _mm_or_si128(drop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        uint32_t keep = ~static_cast<uint32_t>(_mm_movemask_epi8(drop)) & 0xffff & ~carry;
        carry = 0;
        for (uint32_t amp = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
             amp != 0; amp &= amp - 1) {
            const size_t a = static_cast<size_t>(__builtin_ctz(amp));
            if (n - i - a >= 6 && std::memcmp(in + i + a, "&nbsp;", 6) == 0) {
                const uint32_t unit = 0x3fu << a;  // a < 16, so this fits
                keep &= ~unit;
                carry = unit >> 16;
            }
        }
        if (keep == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), v);
            j += 16;
            continue;
        }
        const uint32_t lo = keep & 0xff, hi = keep >> 8;
        // Each store writes eight bytes at j <= i + 8, inside the room of n bytes.
        const auto pack = [](uint32_t m) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.index[m]));
        };
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_shuffle_epi8(v, pack(lo)));
        j += static_cast<size_t>(__builtin_popcount(lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_shuffle_epi8(_mm_srli_si128(v, 8), pack(hi)));
        j += static_cast<size_t>(__builtin_popcount(hi));
    }
    // An "&nbsp;" that ran over the last step.
    i += static_cast<size_t>(__builtin_popcount(carry));
    return StripFrom(in, i, n, out, j);
}

bool HasPack() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    }();
    return has && !detail::g_scalar_only.load(std::memory_order_relaxed);
}
#endif

}  // namespace

size_t SmartTextStrip(const char* in, size_t n, char* out) noexcept {
    n = SearchLength(in, n);
#if KESTOVAL_X86
    if (HasPack()) return StripPacked(in, n, out);
#endif
    return StripFrom(in, 0, n, out, 0);
}

namespace detail {

// Aho-Corasick automaton over bytes. The shallow states (in breadth-first
// order, so closed under failure links) get full transition rows over byte
// classes; deeper states, rarely visited by text that holds no keyword, keep
// their trie edges and fall back along failure links until a shallow state.
class Automaton {
public:
    static constexpr int32_t kNone = -1;

    explicit Automaton(const std::vector<std::string>& patterns);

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
    std::vector<uint32_t> length_;
    size_t max_len_ = 1;
};

namespace {
// Full rows are kept for the shallow states up to this many bytes per list.
constexpr size_t kDenseBudget = 512 * 1024;
}  // namespace

Automaton::Automaton(const std::vector<std::string>& patterns) {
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

namespace detail {

// One pass over a text finds every pattern of up to two lists. The patterns
// make one Aho-Corasick automaton. Where the processor has AVX2 a prefilter
// goes first: almost no position of a text begins a keyword, so the scan asks
// a small bit table (two bits a key), indexed by a hash of the four bytes at
// each position, eight positions at once, whether some pattern may hold them,
// and only then looks the four bytes up exactly and compares the few patterns
// keyed by them. Each pattern is keyed by its most telling four-byte window
// rather than its first one: the first bytes of UTF-8 Chinese are lead bytes
// that nearly every character shares. Patterns of two or three bytes get a
// second table of two-byte windows. A text whose checks take too long (many
// patterns sharing a key that the text repeats) goes to the automaton after
// all, so the cost stays linear in the text.
class Matcher {
public:
    explicit Matcher(const std::vector<const std::vector<std::string>*>& lists);

    // Sets the bit of every pattern occurring in t[0, n); n holds no NUL.
    void Find(const unsigned char* t, size_t n, uint64_t* seen) const noexcept {
#if KESTOVAL_X86
        if (avx2_) {
            // Ordinary texts spend a few dozen checks; a crowded one goes to the automaton early.
            size_t budget = n / 4 + 64;
            if (has_short_ ? Prefiltered<true>(t, n, seen, budget) : Prefiltered<false>(t, n, seen, budget))
                return;
            // The automaton's marking relies on a set that only it has filled.
            std::memset(seen, 0, set_words_ * sizeof(uint64_t));
        }
#endif
        automaton_->Occurring(t, n, seen);
    }

    // Smallest entry of the list owning an occurring pattern, INT32_MAX for none.
    int32_t First(uint32_t list, const uint64_t* seen) const noexcept {
        int32_t r = INT32_MAX;
        ForEach(seen, [&](uint32_t p) { r = std::min(r, min_entry_[list][p]); });
        return r;
    }

    // Appends, in list order, every entry of the list that owns an occurring pattern.
    void All(uint32_t list, const uint64_t* seen, std::vector<int>& out) const noexcept {
        uint64_t hit[kEntryWords] = {};
        bool any = false;
        ForEach(seen, [&](uint32_t p) {
            if (min_entry_[list][p] == INT32_MAX) return;
            for (uint32_t k = owner_begin_[p]; k < owner_begin_[p + 1]; ++k) {
                if (owners_[k] >> kListShift != list) continue;
                SetBit(hit, static_cast<int32_t>(owners_[k] & kEntryMask));
                any = true;
            }
        });
        if (!any) return;
        try {
            for (size_t w = 0; w < kEntryWords; ++w)
                for (uint64_t bits = hit[w]; bits != 0; bits &= bits - 1)
                    out.push_back(static_cast<int>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
        } catch (...) {
            // Out of memory for the caller's vector: the hits found so far stand.
        }
    }

private:
    static constexpr size_t kEntryWords = (kKeywordListCap + 63) / 64;
    static constexpr uint32_t kListShift = 16;
    static constexpr uint32_t kEntryMask = (1u << kListShift) - 1;
    static constexpr uint32_t kFilterBits = 17;  // 16 KB: stays in the first-level cache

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

    static uint32_t Load32(const unsigned char* p) noexcept {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static uint64_t Load64(const unsigned char* p) noexcept {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint32_t Hash(uint32_t key) noexcept { return key * 0x9e3779b1u; }
    static uint32_t Hash2(uint32_t key) noexcept { return key * 0x85ebca6bu; }

    // Two bits of one 32-bit filter word per key, so that a collision needs both.
    static uint32_t FilterWord(uint32_t key) noexcept { return Hash(key) >> (32 - kFilterBits + 5); }
    static uint32_t FilterBits(uint32_t key) noexcept {
        return 1u << (Hash(key) >> (32 - kFilterBits) & 31) | 1u << (Hash2(key) >> 27);
    }

    static const Slot* Lookup(const std::vector<Slot>& table, uint32_t key) noexcept {
        const uint32_t mask = static_cast<uint32_t>(table.size() - 1);
        for (uint32_t s = Hash(key) >> 16 & mask;; s = (s + 1) & mask) {
            if (table[s].key == key) return &table[s];
            if (table[s].key == 0) return nullptr;
        }
    }

    static bool Same(const unsigned char* a, const unsigned char* b, size_t n) noexcept {
        for (; n >= 8; n -= 8, a += 8, b += 8)
            if (Load64(a) != Load64(b)) return false;
        for (; n > 0; --n)
            if (*a++ != *b++) return false;
        return true;
    }

    // Checks the probes of a key found at t[i]; false when the budget ran out.
    bool Probes(const unsigned char* t, size_t n, size_t i, const Slot* s, uint64_t* seen,
                size_t& budget) const noexcept {
        if (budget <= s->end - s->begin) return false;
        budget -= s->end - s->begin + 1;
        for (uint32_t k = s->begin; k < s->end; ++k) {
            const Probe& pr = probes_[k];
            const size_t l = length_[pr.pattern];
            if (pr.offset > i || i - pr.offset + l > n) continue;
            const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + offset_[pr.pattern];
            if (Same(t + i - pr.offset, p, l))
                SetBit(seen, static_cast<int32_t>(pr.pattern));
        }
        return true;
    }

    // Both windows at t[i]; false when the budget ran out.
    bool Verify(const unsigned char* t, size_t n, size_t i, uint64_t* seen,
                size_t& budget) const noexcept {
        if (n - i >= 4) {
            if (const Slot* s = Lookup(long_, Load32(t + i)))
                if (!Probes(t, n, i, s, seen, budget)) return false;
        }
        if (has_short_ && n - i >= 2) {
            if (const Slot* s = Lookup(short_, t[i] | uint32_t{t[i + 1]} << 8))
                if (!Probes(t, n, i, s, seen, budget)) return false;
        }
        return true;
    }

#if KESTOVAL_X86
    // Every position that the filters let through, checked; false when the
    // budget ran out. Eight positions a step with a gather from the filters.
    template <bool kShort>
    __attribute__((target("avx2"))) bool Prefiltered(const unsigned char* t, size_t n, uint64_t* seen,
                                                     size_t& budget) const noexcept {
        // The eight windows of four bytes at t[i..i+8) out of the 16 bytes at t[i].
        const __m256i windows = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                                 4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
        const __m256i mul = _mm256_set1_epi32(static_cast<int>(0x9e3779b1u));
        const __m256i mul2 = _mm256_set1_epi32(static_cast<int>(0x85ebca6bu));
        const __m256i low5 = _mm256_set1_epi32(31);
        const __m256i low16 = _mm256_set1_epi32(0xffff);
        const auto* f4 = reinterpret_cast<const int*>(filter4_.data());
        const auto* f2 = reinterpret_cast<const int*>(filter2_.data());
        size_t i = 0;
        for (; i + 16 <= n; i += 8) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            const __m256i w = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), windows);
            const __m256i h = _mm256_srli_epi32(_mm256_mullo_epi32(w, mul), 32 - kFilterBits);
            const __m256i h2 = _mm256_srli_epi32(_mm256_mullo_epi32(w, mul2), 27);
            const __m256i word = _mm256_i32gather_epi32(f4, _mm256_srli_epi32(h, 5), 4);
            // Each filter bit to the top, where movemask reads it.
            __m256i top = _mm256_and_si256(
                _mm256_sllv_epi32(word, _mm256_sub_epi32(low5, _mm256_and_si256(h, low5))),
                _mm256_sllv_epi32(word, _mm256_sub_epi32(low5, h2)));
            if (kShort) {
                const __m256i w2 = _mm256_and_si256(w, low16);
                const __m256i word2 = _mm256_i32gather_epi32(f2, _mm256_srli_epi32(w2, 5), 4);
                top = _mm256_or_si256(
                    top, _mm256_sllv_epi32(word2, _mm256_sub_epi32(low5, _mm256_and_si256(w2, low5))));
            }
            for (uint32_t m = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(top))); m != 0;
                 m &= m - 1)
                if (!Verify(t, n, i + static_cast<size_t>(__builtin_ctz(m)), seen, budget)) return false;
        }
        // The last few positions unfiltered: Verify looks at nothing past the text.
        for (; i + 1 < n; ++i)
            if (!Verify(t, n, i, seen, budget)) return false;
        return true;
    }
#endif

    template <class F>
    void ForEach(const uint64_t* seen, F&& f) const noexcept {
        for (size_t w = 0; w < set_words_; ++w)
            for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
                f(static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    }

    std::string bytes_;  // every pattern, one after another
    std::vector<uint32_t> offset_;
    std::vector<uint32_t> length_;
    std::vector<uint32_t> owner_begin_;
    std::vector<uint32_t> owners_;  // list << kListShift | entry
    std::vector<int32_t> min_entry_[2];
    size_t set_words_ = 0;
    bool has_short_ = false;
    bool avx2_ = false;
    std::vector<uint32_t> filter4_;
    std::vector<uint32_t> filter2_;
    std::vector<Probe> probes_;
    std::vector<Slot> long_;
    std::vector<Slot> short_;
    std::unique_ptr<Automaton> automaton_;
};

namespace {

// Where in a pattern its key window of w bytes starts: the window holding the
// fewest UTF-8 lead bytes of three-byte characters, which Chinese text repeats
// everywhere; the earliest of equals.
uint32_t KeyOffset(const std::string& p, size_t w) {
    uint32_t best = 0;
    int best_leads = INT_MAX;
    for (size_t k = 0; k + w <= p.size(); ++k) {
        int leads = 0;
        for (size_t j = k; j < k + w; ++j) leads += (static_cast<unsigned char>(p[j]) & 0xf0) == 0xe0;
        if (leads < best_leads) {
            best_leads = leads;
            best = static_cast<uint32_t>(k);
        }
    }
    return best;
}

}  // namespace

Matcher::Matcher(const std::vector<const std::vector<std::string>*>& lists) {
    // Unique patterns with their owners.
    std::unordered_map<std::string, uint32_t> ids;
    std::vector<std::string> patterns;
    std::vector<std::vector<uint32_t>> owners;
    auto add = [&](const std::string& p, uint32_t owner) {
        auto [it, added] = ids.emplace(p, static_cast<uint32_t>(patterns.size()));
        if (added) {
            patterns.push_back(p);
            owners.emplace_back();
        }
        owners[it->second].push_back(owner);
    };
    for (uint32_t l = 0; l < lists.size(); ++l) {
        const std::vector<std::string>& entries = *lists[l];
        const std::vector<std::string> utf8 = Utf8Forms(entries);
        for (uint32_t e = 0; e < entries.size(); ++e) {
            const uint32_t owner = l << kListShift | e;
            add(entries[e], owner);
            if (!utf8[e].empty() && utf8[e] != entries[e]) add(utf8[e], owner);
        }
    }
    for (uint32_t p = 0; p < patterns.size(); ++p) {
        offset_.push_back(static_cast<uint32_t>(bytes_.size()));
        length_.push_back(static_cast<uint32_t>(patterns[p].size()));
        bytes_ += patterns[p];
        owner_begin_.push_back(static_cast<uint32_t>(owners_.size()));
        for (uint32_t o : owners[p]) owners_.push_back(o);
        for (uint32_t l = 0; l < 2; ++l) {
            int32_t best = INT32_MAX;
            for (uint32_t o : owners[p])
                if (o >> kListShift == l) best = std::min(best, static_cast<int32_t>(o & kEntryMask));
            min_entry_[l].push_back(best);
        }
    }
    owner_begin_.push_back(static_cast<uint32_t>(owners_.size()));
    set_words_ = (patterns.size() + 63) / 64;

    automaton_ = std::make_unique<Automaton>(patterns);
#if KESTOVAL_X86
    __builtin_cpu_init();
    avx2_ = __builtin_cpu_supports("avx2") && !g_scalar_only.load(std::memory_order_relaxed);
#endif
    if (!avx2_) return;

    // Keys, filters and probe tables of the prefilter.
    filter4_.assign((size_t{1} << kFilterBits) / 32, 0);
    filter2_.assign(65536 / 32, 0);
    struct Keyed {
        uint32_t key;
        Probe probe;
    };
    std::vector<Keyed> long_keys, short_keys;
    for (uint32_t p = 0; p < patterns.size(); ++p) {
        const std::string& s = patterns[p];
        const bool is_long = s.size() >= 4;
        const uint32_t k = KeyOffset(s, is_long ? 4 : 2);
        const auto* b = reinterpret_cast<const unsigned char*>(s.data()) + k;
        if (is_long) {
            const uint32_t key = Load32(b);
            filter4_[FilterWord(key)] |= FilterBits(key);
            long_keys.push_back({key, {p, k}});
        } else {
            const uint32_t key = b[0] | uint32_t{b[1]} << 8;
            filter2_[key >> 5] |= 1u << (key & 31);
            has_short_ = true;
            short_keys.push_back({key, {p, k}});
        }
    }
    const auto fill = [this](std::vector<Slot>& table, std::vector<Keyed>& keys) {
        std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        size_t distinct = 0;
        for (size_t k = 0; k < keys.size(); ++k) distinct += k == 0 || keys[k].key != keys[k - 1].key;
        size_t size = 16;
        while (size < 2 * distinct) size *= 2;
        table.assign(size, Slot{0, 0, 0});
        const uint32_t mask = static_cast<uint32_t>(size - 1);
        for (size_t k = 0; k < keys.size();) {
            const uint32_t begin = static_cast<uint32_t>(probes_.size());
            const uint32_t key = keys[k].key;
            for (; k < keys.size() && keys[k].key == key; ++k) probes_.push_back(keys[k].probe);
            uint32_t s = Hash(key) >> 16 & mask;
            while (table[s].key != 0) s = (s + 1) & mask;
            table[s] = {key, begin, static_cast<uint32_t>(probes_.size())};
        }
    };
    fill(long_, long_keys);
    fill(short_, short_keys);
}

void ScalarScanOnly(bool on) noexcept { g_scalar_only.store(on, std::memory_order_relaxed); }

}  // namespace detail

// ---- KeywordList ----

KeywordList::KeywordList() = default;
KeywordList::KeywordList(KeywordList&&) noexcept = default;
KeywordList& KeywordList::operator=(KeywordList&&) noexcept = default;
KeywordList::~KeywordList() = default;

KeywordList::KeywordList(const RuleList& entries) : entries_(ReadList(entries)) {
    if (!entries_.empty())
        matcher_ = std::make_unique<detail::Matcher>(std::vector<const std::vector<std::string>*>{&entries_});
}

int KeywordList::FirstHit(std::string_view text) const noexcept {
    if (!matcher_) return -1;
    uint64_t seen[kPairSetWords] = {};
    matcher_->Find(reinterpret_cast<const unsigned char*>(text.data()),
                   SearchLength(text.data(), text.size()), seen);
    const int32_t r = matcher_->First(0, seen);
    return r == INT32_MAX ? -1 : r;
}

void KeywordList::AllHits(std::string_view text, std::vector<int>& out) const noexcept {
    if (!matcher_) return;
    uint64_t seen[kPairSetWords] = {};
    matcher_->Find(reinterpret_cast<const unsigned char*>(text.data()),
                   SearchLength(text.data(), text.size()), seen);
    matcher_->All(0, seen, out);
}

// ---- KeywordPair ----

KeywordPair::KeywordPair() = default;
KeywordPair::KeywordPair(KeywordPair&&) noexcept = default;
KeywordPair& KeywordPair::operator=(KeywordPair&&) noexcept = default;
KeywordPair::~KeywordPair() = default;

KeywordPair::KeywordPair(const RuleList& block, const RuleList& record)
    : block_(ReadList(block)), record_(ReadList(record)) {
    if (!block_.empty() || !record_.empty())
        matcher_ = std::make_unique<detail::Matcher>(
            std::vector<const std::vector<std::string>*>{&block_, &record_});
}

int KeywordPair::Scan(std::string_view text, bool use_block, bool use_record,
                      std::vector<int>& records) const noexcept {
    use_block = use_block && !block_.empty();
    use_record = use_record && !record_.empty();
    if (!use_block && !use_record) return -1;
    uint64_t seen[kPairSetWords] = {};
    matcher_->Find(reinterpret_cast<const unsigned char*>(text.data()),
                   SearchLength(text.data(), text.size()), seen);
    if (use_block) {
        const int32_t r = matcher_->First(0, seen);
        if (r != INT32_MAX) return r;
    }
    if (use_record) matcher_->All(1, seen, records);
    return -1;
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
    automaton_ = std::make_unique<detail::Automaton>(set.patterns);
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
    index.postOrdinary = KeywordPair(cfg.arrPostKeycEx, cfg.arrPostKeybEx);
    index.postSmart = KeywordPair(cfg.arrPostKeyc, cfg.arrPostKeyb);
    index.getCheck = KeywordPair(cfg.arrGetKeyc, cfg.arrGetKeyb);
    index.getKeyd = MaskList(cfg.arrGetKeyd);
    return index;
}

}  // namespace kestoval
