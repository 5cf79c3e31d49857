// Wildcard patterns matched over a text that arrives in parts, in bounded
// memory. A pattern that begins and ends with '*' matches when its literals
// (the runs between stars; '?' is any one byte, ASCII case is ignored) stand
// in the text in their order without overlapping. Taking each literal where
// it first stands leaves the most room for the ones after it, so a pattern
// needs to remember only which literal it looks for and from where. A literal
// cut by the end of a part is found in the next one, which begins with the
// last bytes of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/body_filter.h"
#include "core/config.h"

namespace kestoval {

// Rows of a pattern table that are looked at; a row shorter than two bytes
// ends the table before that.
inline constexpr size_t kPatternRows = 16;
// The longest literal that is found across parts.
inline constexpr size_t kPatternLiteralMax = 32;
// The most bytes a part may put in front of text that lies elsewhere.
inline constexpr size_t kPatternHeadMax = 4;

// How far each pattern of one table has got in a stream; as made, it stands
// at the beginning.
struct PatternProgress {
    uint16_t next[kPatternRows] = {};  // where in the pattern the literal looked for begins
    uint64_t from[kPatternRows] = {};  // the stream offset where that literal may begin
};

// One stream of parts: how much went by and its last bytes.
struct PatternStream {
    uint64_t total = 0;
    Carry tail;

    // The part to match: the tail, then text[0, n), which has kCarryMax
    // bytes of room before it. It begins at stream offset at().
    std::string_view Join(char* text, size_t n) const noexcept {
        return {tail.PutBefore(text), tail.size + n};
    }
    uint64_t at() const noexcept { return total - tail.size; }
    // Moves past a part that Join gave.
    void Pass(std::string_view part) noexcept {
        total += part.size() - tail.size;
        tail.Keep(part.data(), part.size(), kPatternLiteralMax - 1);
    }
    // Moves past the next bytes, head then rest, wherever they lie.
    void Pass(std::string_view head, std::string_view rest) noexcept;
};

// Where a byte was last looked for in one part: the rows of the tables
// mostly begin with the same byte and look from the same place, and the text
// seldom holds it, so one search across the part answers them all.
struct PartSearch {
    char want = 0;  // lowered
    size_t from = static_cast<size_t>(-1);
    size_t at = static_cast<size_t>(-1);  // its first place from `from` on; none: -1
};

// Moves every pattern of the table on through part, which stream.Join gave
// (stream has not passed it yet); returns the stream offset just past the
// end of the earliest match completed in it, if one was. search is for this
// part only, shared by the tables matched on it.
std::optional<uint64_t> AdvancePatterns(const RuleList& table, PatternProgress& progress,
                                        const PatternStream& stream, std::string_view part,
                                        PartSearch& search) noexcept;

// The same through the stream's next bytes, head (at most kPatternHeadMax
// bytes) then rest, wherever they lie: rest is searched where it is, only
// the tail, the head and rest's first bytes are copied.
std::optional<uint64_t> AdvancePatterns(const RuleList& table, PatternProgress& progress,
                                        const PatternStream& stream, std::string_view head,
                                        std::string_view rest) noexcept;

}  // namespace kestoval
