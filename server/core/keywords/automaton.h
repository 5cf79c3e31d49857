// Aho-Corasick automaton over bytes: every occurrence of a set of patterns in
// one pass, in time linear in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/keywords/scan_util.h"

namespace kestoval::detail {

// Aho-Corasick automaton over bytes. The shallow states (in breadth-first
// order, so closed under failure links) get full transition rows over byte
// classes; deeper states, rarely visited by text that holds no keyword, keep
// their trie edges and fall back along failure links until a shallow state.
class Automaton {
public:
    static constexpr int32_t kNone = -1;

    // fold_case: ASCII letters of the text match either case of the
    // patterns' (lower-case) letters.
    explicit Automaton(const std::vector<std::string>& patterns, bool fold_case = false);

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

    // Sets the bit of every pattern occurring in t that ends at or after
    // t[from]; true when one does.
    bool Occurring(const unsigned char* t, size_t n, size_t from, uint64_t* seen) const noexcept {
        bool any = false;
        RunInterleaved(t, n, [&](uint32_t s, size_t i) {
            if (i < from) return false;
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
        c = edge_of_[c];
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
    uint8_t edge_of_[256] = {};  // the byte a trie edge holds for a text byte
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

}  // namespace kestoval::detail
