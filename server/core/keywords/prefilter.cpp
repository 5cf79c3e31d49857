#include "core/keywords/prefilter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/keywords/prefilter_kernel.h"
#include "core/keywords/scan_util.h"

namespace kestoval::detail {
namespace {

uint32_t Load32(const unsigned char* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t Load64(const unsigned char* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint32_t Hash(uint32_t key) noexcept { return key * kHashMul; }
uint32_t Hash2(uint32_t key) noexcept { return key * kHashMul2; }

// Two bits of one 32-bit filter word per key, so that a collision needs both.
uint32_t FilterWord(uint32_t key) noexcept { return Hash(key) >> (32 - kFilterBits + 5); }
uint32_t FilterBits(uint32_t key) noexcept {
    return 1u << (Hash(key) >> (32 - kFilterBits) & 31) | 1u << (Hash2(key) >> 27);
}

// A test of the AVX-512 body's table (see prefilter_kernel.h): the word of
// the three bytes key3 and the four bits of y = their hash ^ x.
struct WideProbe {
    uint32_t word;
    uint64_t bits;
};
WideProbe Wide(uint32_t key3, uint32_t x, uint32_t word_bits) noexcept {
    const uint32_t h = Hash(key3), y = h ^ x;
    uint64_t bits = 0;
    for (uint32_t shift = 5; shift <= 20; shift += 5) bits |= uint64_t{1} << (y >> shift & 63);
    return {h >> (32 - word_bits), bits};
}
// The four bytes w as a key starting at an even position, or as one starting
// at an odd position, asked for in the word of the window before.
WideProbe WideKey(uint32_t w, bool odd, uint32_t word_bits) noexcept {
    return odd ? Wide(w & 0xffffff, ~((w >> 24) * 0x01010101u), word_bits)
               : Wide(w >> 8, (w & 0xff) * 0x01010101u, word_bits);
}

bool Same(const unsigned char* a, const unsigned char* b, size_t n) noexcept {
    for (; n >= 8; n -= 8, a += 8, b += 8)
        if (Load64(a) != Load64(b)) return false;
    for (; n > 0; --n)
        if (*a++ != *b++) return false;
    return true;
}

// Where in a pattern its key of `keys` neighbouring windows of w bytes
// starts: the windows holding the fewest UTF-8 lead bytes of three-byte
// characters, which Chinese text repeats everywhere; the earliest of equals.
uint32_t KeyOffset(const std::string& p, size_t w, size_t keys) {
    uint32_t best = 0;
    int best_leads = INT_MAX;
    for (size_t k = 0; k + w + keys - 1 <= p.size(); ++k) {
        int leads = 0;
        for (size_t m = k; m < k + keys; ++m)
            for (size_t j = m; j < m + w; ++j) leads += (static_cast<unsigned char>(p[j]) & 0xf0) == 0xe0;
        if (leads < best_leads) {
            best_leads = leads;
            best = static_cast<uint32_t>(k);
        }
    }
    return best;
}

template <class Slot>
const Slot* Lookup(const std::vector<Slot>& table, uint32_t key) noexcept {
    const uint32_t mask = static_cast<uint32_t>(table.size() - 1);
    for (uint32_t s = Hash(key) >> 16 & mask;; s = (s + 1) & mask) {
        // A free slot's key is 0, which NUL bytes of a text spell too.
        if (table[s].key == 0) return nullptr;
        if (table[s].key == key) return &table[s];
    }
}

}  // namespace

Prefilter::Prefilter(const std::vector<std::string>& patterns, const CpuFeatures& cpu) : wide_(cpu.avx512_bitalg) {
    for (const std::string& p : patterns) {
        offset_.push_back(static_cast<uint32_t>(bytes_.size()));
        length_.push_back(static_cast<uint32_t>(p.size()));
        bytes_ += p;
    }
    if (!wide_) filter4_.assign((size_t{1} << kFilterBits) / 32, 0);
    filter2_.assign(65536 / 32, 0);
    struct Keyed {
        uint32_t key;
        Probe probe;
    };
    std::vector<Keyed> long_keys, short_keys;
    std::vector<std::pair<uint32_t, bool>> wide_keys;  // window, asked for at odd positions
    for (uint32_t p = 0; p < patterns.size(); ++p) {
        const std::string& s = patterns[p];
        const auto* b = reinterpret_cast<const unsigned char*>(s.data());
        if (s.size() >= 4 && !wide_) {
            const uint32_t k = KeyOffset(s, 4, 1);
            const uint32_t key = Load32(b + k);
            filter4_[FilterWord(key)] |= FilterBits(key);
            long_keys.push_back({key, {p, k}});
        } else if (s.size() >= 5) {
            for (uint32_t k = KeyOffset(s, 4, 2), j = k; j < k + 2; ++j) {
                wide_keys.push_back({Load32(b + j), false});
                long_keys.push_back({Load32(b + j), {p, j}});
            }
        } else if (s.size() == 4) {
            wide_keys.push_back({Load32(b), false});
            wide_keys.push_back({Load32(b), true});
            has_four_ = true;
            long_keys.push_back({Load32(b), {p, 0}});
        } else {
            const uint32_t k = KeyOffset(s, 2, 1);
            const uint32_t key = b[k] | uint32_t{b[k + 1]} << 8;
            filter2_[key >> 5] |= 1u << (key & 31);
            has_short_ = true;
            short_keys.push_back({key, {p, k}});
        }
    }
    if (wide_) {
        // About four keys a word: fuller, the table lets too many positions
        // through; larger, it crowds the texts out of L1.
        word_bits_ = 10;
        while (word_bits_ < 12 && (size_t{4} << word_bits_) < wide_keys.size()) ++word_bits_;
        wide_filter_.assign(size_t{1} << word_bits_, 0);
        for (const auto& [w, odd] : wide_keys) {
            const WideProbe f = WideKey(w, odd, word_bits_);
            wide_filter_[f.word] |= f.bits;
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

// Checks the probes of a key found at t[i]; false when the budget ran out.
bool Prefilter::Probes(const unsigned char* t, size_t n, size_t from, size_t i, const Slot* s, uint64_t* seen,
                       size_t& budget) const noexcept {
    if (budget <= s->end - s->begin) return false;
    budget -= s->end - s->begin + 1;
    for (uint32_t k = s->begin; k < s->end; ++k) {
        const Probe& pr = probes_[k];
        const size_t l = length_[pr.pattern];
        if (pr.offset > i || i - pr.offset + l > n || i - pr.offset + l <= from) continue;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + offset_[pr.pattern];
        if (Same(t + i - pr.offset, p, l)) SetBit(seen, static_cast<int32_t>(pr.pattern));
    }
    return true;
}

// What the AVX2 body tells of position i.
bool Prefilter::Passes(const unsigned char* t, size_t n, size_t i) const noexcept {
    if (n - i >= 4) {
        const uint32_t key = Load32(t + i), bits = FilterBits(key);
        if ((filter4_[FilterWord(key)] & bits) == bits) return true;
    }
    const uint32_t key2 = t[i] | uint32_t{t[i + 1]} << 8;
    return has_short_ && (filter2_[key2 >> 5] >> (key2 & 31) & 1) != 0;
}

// Both windows at t[i]; false when the budget ran out.
bool Prefilter::Verify(const unsigned char* t, size_t n, size_t from, size_t i, uint64_t* seen,
                       size_t& budget) const noexcept {
    if (n - i >= 4) {
        if (const Slot* s = Lookup(long_, Load32(t + i)))
            if (!Probes(t, n, from, i, s, seen, budget)) return false;
    }
    if (has_short_ && n - i >= 2) {
        if (const Slot* s = Lookup(short_, t[i] | uint32_t{t[i + 1]} << 8))
            if (!Probes(t, n, from, i, s, seen, budget)) return false;
    }
    return true;
}

bool Prefilter::Find(const unsigned char* t, size_t n, size_t from, uint64_t* seen) const noexcept {
    // Ordinary texts spend a few dozen checks; a crowded one goes to the automaton early.
    size_t budget = n / 4 + 64;
    // The vector body marks positions block by block; a word of eight marks
    // covers 64 positions in order, so the checks follow the text. Blocks are
    // small: a crowded text gives up within one, wasting little vector work.
    constexpr size_t kBlock = 512;
    alignas(8) uint8_t marks[kBlock / 8 + 8];
#if defined(__x86_64__)
    // Steps of 16 positions reading 16 bytes past them, or of 8 reading 8 past.
    const size_t body = wide_ ? (n >= 32 ? (n - 16) / 16 * 16 : 0) : (n >= 16 ? (n - 8) / 8 * 8 : 0);
    const uint32_t* filter2 = has_short_ ? filter2_.data() : nullptr;
    const WideTables wide{wide_filter_.data(), word_bits_, filter2, has_four_};
#else
    const size_t body = 0;  // no vector body: every position is checked
#endif
    for (size_t s = 0; s < body; s += kBlock) {
        const size_t m = std::min(kBlock, body - s);
#if defined(__x86_64__)
        if (wide_) {
            MarkCandidatesAvx512(wide, t + s, m, marks);
        } else {
            MarkCandidatesAvx2(filter4_.data(), filter2, t + s, m / 8, marks);
        }
#endif
        // Whole words only: the marks past the block's end count as none.
        std::memset(marks + m / 8, 0, 7);
        for (size_t k = 0; k < m / 8; k += 8) {
            uint64_t word;
            std::memcpy(&word, marks + k, 8);
            for (; word != 0; word &= word - 1) {
                const size_t at = s + 8 * k + static_cast<size_t>(__builtin_ctzll(word));
                if (!Verify(t, n, from, at, seen, budget)) return false;
            }
        }
    }
#if defined(__x86_64__)
    // The AVX-512 body takes the last positions too, from a padded copy: one
    // by one they cost as much as the rest of a short text. Bytes past the
    // text may let a position through, never hold one back.
    if (wide_) {
        if (n - body < 2) return true;
        alignas(8) unsigned char last[48] = {};
        std::memcpy(last, t + body, n - body);  // fewer than 32 bytes
        const size_t positions = (n - body + 15) / 16 * 16;
        MarkCandidatesAvx512(wide, last, positions, marks);
        uint32_t word = 0;
        std::memcpy(&word, marks, positions / 8);
        for (word &= (uint32_t{1} << (n - body - 1)) - 1; word != 0; word &= word - 1) {
            const size_t at = body + static_cast<size_t>(__builtin_ctz(word));
            if (!Verify(t, n, from, at, seen, budget)) return false;
        }
        return true;
    }
#endif
    // The AVX2 body leaves the last few positions to the same filters, one by
    // one: unfiltered, they were most of the probe table's lookups, each a
    // cache miss in a busy server. Verify looks at nothing past the text.
    for (size_t i = body; i + 1 < n; ++i) {
        if (!Passes(t, n, i)) continue;
        if (!Verify(t, n, from, i, seen, budget)) return false;
    }
    return true;
}

}  // namespace kestoval::detail
