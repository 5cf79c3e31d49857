#include "core/pattern_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/rules.h"

namespace kestoval {
namespace {

// Where the shortest beginning of text that pattern matches ends.
std::optional<uint64_t> WholeTextEnd(const std::string& pattern, std::string_view text) {
    for (size_t k = 0; k <= text.size(); ++k) {
        if (WildcardMatch(text.substr(0, k), pattern)) return k;
    }
    return std::nullopt;
}

constexpr size_t kJoined = static_cast<size_t>(-1);

// Feeds text to the stream in the parts that cuts make: joined behind the
// tail, or as a head of head_size bytes and a rest that lie elsewhere.
std::optional<uint64_t> StreamedEnd(const std::string& pattern, std::string_view text, std::vector<size_t> cuts,
                                    size_t head_size = kJoined) {
    const RuleList table = {pattern};
    PatternStream stream;
    PatternProgress progress;
    char room[kCarryMax + 512];
    cuts.push_back(text.size());
    size_t from = 0;
    for (size_t cut : cuts) {
        std::optional<uint64_t> end;
        if (head_size == kJoined) {
            std::memcpy(room + kCarryMax, text.data() + from, cut - from);
            const std::string_view part = stream.Join(room + kCarryMax, cut - from);
            PartSearch search;
            end = AdvancePatterns(table, progress, stream, part, search);
            stream.Pass(part);
        } else {
            const std::string head(text.substr(from, std::min(head_size, cut - from)));
            const std::string rest(text.substr(from + head.size(), cut - from - head.size()));
            end = AdvancePatterns(table, progress, stream, head, rest);
            stream.Pass(head, rest);
        }
        if (end) return end;
        from = cut;
    }
    return std::nullopt;
}

// A streamed pattern completes where the whole-text match first holds,
// whatever the cuts: in two parts at every byte and a byte at a time.
TEST(PatternStream, CompletesWhereTheWholeTextFirstMatches) {
    const struct Case {
        const char* pattern;
        std::string text;
    } cases[] = {
        {"*ab*cd*", "xxabyycdzz"},
        {"*ab*cd*", "xxcdyyabzz"},                 // out of order
        {"*a?c*", std::string("zza\0czz", 7)},    // '?' takes a NUL, across a cut
        {"*SCRIPT*src*", "<ScRiPt SRC"},           // any letter case
        {"*aba*aba*", "ababa"},                    // literals never overlap
        {"*aba*aba*", "xabaaba"},
        {"*a*b*", "aab b"},                        // the first place of each literal
        {"*<?\?\?>*", "<<ab>c>"},                 // a literal of '?' after its first byte
        {"*a**b*", "ba-b"},                        // stars in a row
        {"*window.location*=*", "x window.locatio window.location ="},  // a long literal, a false start
        {"*<?*php*", "php <?"},
        {"*%*%*", "a%b"},
        // found where the copied beginning of a part meets the rest
        {"*<script*>*", std::string(40, 'x') + "<scr" + std::string(30, 'y') + "<script" + std::string(30, 'z') + ">"},
        {"*abcdefghijklmnopqrstuvwxyz012345*", "xxabcdefghijklmnopqrstuvwxyz012345yy"},  // the longest literal
    };
    for (const Case& c : cases) {
        const std::string_view text = c.text;
        const auto want = WholeTextEnd(c.pattern, text);
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            for (size_t head : {kJoined, size_t{0}, size_t{1}, size_t{3}, kPatternHeadMax}) {
                EXPECT_EQ(StreamedEnd(c.pattern, text, {cut}, head), want)
                    << c.pattern << " on " << c.text << " cut at " << cut << ", head " << head;
            }
        }
        std::vector<size_t> every;
        for (size_t i = 1; i < text.size(); ++i) every.push_back(i);
        EXPECT_EQ(StreamedEnd(c.pattern, text, every), want) << c.pattern << " on " << c.text << " a byte at a time";
        EXPECT_EQ(StreamedEnd(c.pattern, text, every, 1), want) << c.pattern << " on " << c.text << " a head at a time";
    }
}

// The streamed match is the whole-text match only for patterns that begin
// and end with '*' and whose literals fit the carry: so are the built-in ones.
TEST(PatternStream, BuiltInTablesCanBeStreamed) {
    const Config cfg = qivReadConfig("/nonexistent-kestoval-conf/");
    for (const RuleList* table : {&cfg.arrBlockGuama, &cfg.arrBlockMuma, &cfg.arrBlockGuamaEx}) {
        ASSERT_FALSE(table->empty());
        EXPECT_LE(table->size(), kPatternRows);
        for (const std::string& pattern : *table) {
            EXPECT_EQ(pattern.front(), '*') << pattern;
            EXPECT_EQ(pattern.back(), '*') << pattern;
            for (size_t at = 0; at < pattern.size();) {
                const size_t star = pattern.find('*', at);
                EXPECT_LE(star - at, kPatternLiteralMax) << pattern;
                at = star + 1;
            }
        }
    }
}

}  // namespace
}  // namespace kestoval
