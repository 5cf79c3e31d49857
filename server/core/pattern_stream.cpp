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

// The first place from `from` on (up to last) where the byte want (lowered)
// stands in text, ASCII case ignored for letters; kNone when none does.
size_t FindByte(std::string_view text, size_t from, size_t last, char want, PartSearch& memo) noexcept {
    if (memo.want == want && memo.from <= from && (memo.at == kNone || memo.at >= from))
        return memo.at == kNone || memo.at > last ? kNone : memo.at;
    size_t at = kNone;
    if (want >= 'a' && want <= 'z') {
        for (size_t i = from; i < text.size(); ++i) {
            if (AsciiToLower(text[i]) == want) {
                at = i;
                break;
            }
        }
    } else {
        // Most literals begin with punctuation ('<', '$'): memchr crosses long text.
        const void* hit = std::memchr(text.data() + from, want, text.size() - from);
        if (hit != nullptr) at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    }
    memo = {want, from, at};
    return at == kNone || at > last ? kNone : at;
}

// The first position from `from` on where literal stands in text, or kNone.
size_t FindLiteral(std::string_view text, size_t from, std::string_view literal, PartSearch& memo) noexcept {
    if (literal.size() > text.size() || from > text.size() - literal.size()) return kNone;
    const size_t last = text.size() - literal.size();  // the last place it can begin
    // Candidates are where its first fixed byte stands.
    size_t k = 0;
    while (k < literal.size() && literal[k] == '?') ++k;
    if (k == literal.size()) return from;
    const char want = AsciiToLower(literal[k]);
    for (size_t at = from; at <= last; ++at) {
        const size_t hit = FindByte(text, at + k, last + k, want, memo);
        if (hit == kNone) return kNone;
        at = hit - k;
        if (LiteralAt(text.data() + at, literal)) return at;
    }
    return kNone;
}

// Moves the patterns on through part, which begins at stream offset part_at;
// the bytes before offset seen were searched in the parts before.
std::optional<uint64_t> Advance(const RuleList& table, PatternProgress& progress, uint64_t part_at, uint64_t seen,
                                std::string_view part, PartSearch& memo) noexcept {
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
            const uint64_t unseen = seen >= literal.size() ? seen - literal.size() + 1 : 0;
            const uint64_t start = std::max({from, unseen, part_at});
            const size_t at = FindLiteral(part, static_cast<size_t>(start - part_at), literal, memo);
            if (at == kNone) break;
            from = part_at + at + literal.size();
            p += literal.size();
        }
        progress.next[r] = static_cast<uint16_t>(p);
        progress.from[r] = from;
    }
    return first;
}

constexpr size_t kCarried = kPatternLiteralMax - 1;

// The tail, the head and rest's first k bytes, one after the other.
struct Joined {
    char bytes[kCarried + kPatternHeadMax + kCarried];
    size_t size;

    Joined(const Carry& tail, std::string_view head, std::string_view rest, size_t k) noexcept
        : size(tail.size + std::min(head.size(), kPatternHeadMax) + k) {
        // An empty view may have no data at all.
        std::memcpy(bytes, tail.bytes, tail.size);
        if (size > tail.size + k) std::memcpy(bytes + tail.size, head.data(), size - tail.size - k);
        if (k > 0) std::memcpy(bytes + size - k, rest.data(), k);
    }
    std::string_view view() const noexcept { return {bytes, size}; }
};

}  // namespace

std::optional<uint64_t> AdvancePatterns(const RuleList& table, PatternProgress& progress,
                                        const PatternStream& stream, std::string_view part,
                                        PartSearch& search) noexcept {
    return Advance(table, progress, stream.at(), stream.total, part, search);
}

std::optional<uint64_t> AdvancePatterns(const RuleList& table, PatternProgress& progress,
                                        const PatternStream& stream, std::string_view head,
                                        std::string_view rest) noexcept {
    // A literal that ends within rest's first kCarried bytes may begin in
    // the tail or the head: those ends are searched in a joined copy, every
    // later one begins within rest.
    const size_t k = std::min(rest.size(), kCarried);
    const Joined joined(stream.tail, head, rest, k);
    PartSearch in_joined, in_rest;
    std::optional<uint64_t> first = Advance(table, progress, stream.at(), stream.total, joined.view(), in_joined);
    if (rest.size() == k) return first;
    const uint64_t rest_at = stream.total + (joined.size - stream.tail.size - k);
    const std::optional<uint64_t> later = Advance(table, progress, rest_at, rest_at + k, rest, in_rest);
    return first && (!later || *first < *later) ? first : later;
}

void PatternStream::Pass(std::string_view head, std::string_view rest) noexcept {
    if (rest.size() >= kCarried) {
        total += std::min(head.size(), kPatternHeadMax) + rest.size();
        tail.Keep(rest.data(), rest.size(), kCarried);
        return;
    }
    const Joined joined(tail, head, rest, rest.size());
    total += joined.size - tail.size;
    tail.Keep(joined.bytes, joined.size, kCarried);
}

}  // namespace kestoval
