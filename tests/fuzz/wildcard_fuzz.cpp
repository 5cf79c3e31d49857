// The rule matcher against the textbook table of which pattern prefixes
// match which subject prefixes; a pattern that can be streamed, streamed
// over the subject in three parts, against the same table.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/pattern_stream.h"
#include "core/rules.h"
#include "fuzz_input.h"

using namespace kestoval;

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool TableMatch(std::string_view s, std::string_view p) {
    // row[j]: p[0, j) matches s[0, i) for the current i.
    std::vector<char> row(p.size() + 1, 0);
    row[0] = 1;
    for (size_t j = 1; j <= p.size() && p[j - 1] == '*'; ++j) row[j] = 1;
    for (size_t i = 1; i <= s.size(); ++i) {
        std::vector<char> next(p.size() + 1, 0);
        for (size_t j = 1; j <= p.size(); ++j) {
            if (p[j - 1] == '*') {
                next[j] = next[j - 1] || row[j];
            } else if (p[j - 1] == '?' || Fold(p[j - 1]) == Fold(s[i - 1])) {
                next[j] = row[j - 1];
            }
        }
        row.swap(next);
    }
    return row[p.size()];
}

// Star-bounded, every literal short enough to be carried.
bool Streamable(std::string_view p) {
    if (p.size() < 2 || p.front() != '*' || p.back() != '*') return false;
    for (size_t at = 0; at < p.size();) {
        const size_t star = p.find('*', at);
        if (star - at > kPatternLiteralMax) return false;
        at = star + 1;
    }
    return true;
}

bool StreamedMatch(std::string_view s, std::string_view p) {
    const RuleList table = {std::string(p)};
    PatternStream stream;
    PatternProgress progress;
    std::vector<char> room(kCarryMax + s.size() + 1);
    // The first third, then up to where the subject's first byte says.
    const size_t first = s.size() / 3;
    const size_t second = s.empty() ? 0 : first + static_cast<unsigned char>(s[0]) % (s.size() - first + 1);
    const size_t cuts[] = {first, second, s.size()};
    bool hit = false;
    size_t from = 0;
    for (size_t cut : cuts) {
        cut = std::max(cut, from);
        if (cut == second) {
            // This part as a head and a rest that lie where they are.
            const size_t head = s.empty() ? 0 : std::min<size_t>(cut - from, static_cast<unsigned char>(s[0]) % (kPatternHeadMax + 1));
            const std::string_view all(s);
            hit = hit || AdvancePatterns(table, progress, stream, all.substr(from, head),
                                         all.substr(from + head, cut - from - head)).has_value();
            stream.Pass(all.substr(from, head), all.substr(from + head, cut - from - head));
            from = cut;
            continue;
        }
        if (cut > from) std::memcpy(room.data() + kCarryMax, s.data() + from, cut - from);
        const std::string_view part = stream.Join(room.data() + kCarryMax, cut - from);
        PartSearch search;
        hit = hit || AdvancePatterns(table, progress, stream, part, search).has_value();
        stream.Pass(part);
        from = cut;
    }
    return hit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::Split(data, size, '\0', 2);
    std::string_view pattern = parts[0], subject = parts[1];
    if (pattern.size() * subject.size() > 1000000) return 0;
    const bool matches = TableMatch(subject, pattern);
    FUZZ_CHECK(WildcardMatch(subject, pattern) == matches);
    if (Streamable(pattern)) FUZZ_CHECK(StreamedMatch(subject, pattern) == matches);
    bool wild = pattern.find_first_of("*?") != std::string_view::npos;
    FUZZ_CHECK(IsMatchExp(pattern) == wild);
    if (!wild) {
        bool equal = subject.size() == pattern.size();
        for (size_t i = 0; equal && i < subject.size(); ++i) equal = Fold(subject[i]) == Fold(pattern[i]);
        FUZZ_CHECK(RuleMatch(subject, pattern) == equal);
    }
    return 0;
}
