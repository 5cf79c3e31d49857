#include "core/rules.h"

#include "core/text.h"

namespace kestoval {

bool IsMatchExp(std::string_view entry) {
    return entry.find_first_of("*?") != std::string_view::npos;
}

// Greedy scan that remembers only the most recent '*'. When a later literal
// fails, everything after that star is retried one subject byte further on.
// Earlier stars never need revisiting: the most recent star can absorb
// whatever they would have, so each subject position is retried at most once
// per star and the work stays O(|subject| * |pattern|).
bool WildcardMatch(std::string_view subject, std::string_view pattern) {
    size_t s = 0, p = 0;
    size_t star = std::string_view::npos;  // pattern index just past the last '*'
    size_t star_s = 0;                     // subject index that star currently ends at
    while (s < subject.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_s = s;
        } else if (p < pattern.size() && (pattern[p] == '?' || AsciiToLower(pattern[p]) == AsciiToLower(subject[s]))) {
            ++p;
            ++s;
        } else if (star != std::string_view::npos) {
            p = star;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool RuleMatch(std::string_view subject, std::string_view entry) {
    return IsMatchExp(entry) ? WildcardMatch(subject, entry) : EqualsNoCase(subject, entry);
}

}  // namespace kestoval
