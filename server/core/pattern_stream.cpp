#include "core/pattern_stream.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace kestoval {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

bool LiteralAt(const char* s, std::string_view literal) noexcept {
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] != '?' && AsciiToLower(literal[i]) != AsciiToLower(s[i])) return false;
    }
    return true;
}

// The first position from `from` on where literal stands in text, or kNone.
size_t FindLiteral(std::string_view text, size_t from, std::string_view literal) noexcept {
    if (literal.size() > text.size() || from > text.size() - literal.size()) return kNone;
    const size_t last = text.size() - literal.size();  // the last place it can begin
    // Candidates are where its first fixed byte stands.
    size_t k = 0;
    while (k < literal.size() && literal[k] == '?') ++k;
    if (k == literal.size()) return from;
    const char want = AsciiToLower(literal[k]);
    const bool letter = want >= 'a' && want <= 'z';
    for (size_t at = from; at <= last; ++at) {
        const char* p = text.data() + at + k;
        const size_t span = last - at + 1;
        if (letter) {
            size_t i = 0;
            while (i < span && AsciiToLower(p[i]) != want) ++i;
            if (i == span) return kNone;
            at += i;
        } else {
            // Most literals begin with punctuation ('<', '$'): memchr crosses long text.
            const void* hit = std::memchr(p, literal[k], span);
            if (hit == nullptr) return kNone;
            at += static_cast<size_t>(static_cast<const char*>(hit) - p);
        }
        if (LiteralAt(text.data() + at, literal)) return at;
    }
    return kNone;
}

}  // namespace

std::optional<uint64_t> AdvancePatterns(const RuleList& table, PatternProgress& progress,
                                        const PatternStream& stream, std::string_view part) noexcept {
    const uint64_t part_at = stream.at();
    std::optional<uint64_t> first;
    const size_t rows = std::min(table.size(), kPatternRows);
    for (size_t r = 0; r < rows && table[r].size() >= 2; ++r) {
        const std::string_view pattern = table[r];
        size_t p = progress.next[r];
        uint64_t from = progress.from[r];
        for (;;) {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            if (p == pattern.size()) {
                if (!first || from < *first) first = from;
                break;
            }
            const std::string_view literal = pattern.substr(p, pattern.find('*', p) - p);
            // The parts before searched every place where the literal ends
            // before this part's new bytes.
            const uint64_t unseen = stream.total >= literal.size() ? stream.total - literal.size() + 1 : 0;
            const uint64_t start = std::max({from, unseen, part_at});
            const size_t at = FindLiteral(part, static_cast<size_t>(start - part_at), literal);
            if (at == kNone) break;
            from = part_at + at + literal.size();
            p += literal.size();
        }
        progress.next[r] = static_cast<uint16_t>(p);
        progress.from[r] = from;
    }
    return first;
}

}  // namespace kestoval
