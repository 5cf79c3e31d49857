#include "core/keywords/automaton.h"

#include <algorithm>

namespace kestoval::detail {
namespace {
// Full rows are kept for the shallow states up to this many bytes per list.
constexpr size_t kDenseBudget = 512 * 1024;
}  // namespace

Automaton::Automaton(const std::vector<std::string>& patterns, bool fold_case) {
    // Byte classes: every byte that occurs in a pattern is a class of its own,
    // all others share class 0 (they always lead back to the root).
    std::vector<int> byte_of_class(1, -1);
    for (const std::string& p : patterns)
        for (unsigned char c : p)
            if (cls_[c] == 0) {
                cls_[c] = static_cast<uint8_t>(classes_++);
                byte_of_class.push_back(c);
            }
    // Patterns hold no NUL, so there are at most 256 classes.
    for (int c = 0; c < 256; ++c) edge_of_[c] = static_cast<uint8_t>(c);
    if (fold_case) {
        // Patterns are lower-cased: a capital in the text walks its small letter's edges.
        for (int c = 'A'; c <= 'Z'; ++c) {
            cls_[c] = cls_[c - 'A' + 'a'];
            edge_of_[c] = static_cast<uint8_t>(c - 'A' + 'a');
        }
    }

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

}  // namespace kestoval::detail
