#include "core/rules.h"

#include "core/text.h"

namespace kestoval {

bool IsMatchExp(std::string_view entry) {
    // Asked for every entry of a list on every request: one plain pass.
    for (char c : entry) {
        if (c == '*' || c == '?') return true;
    }
    return false;
}

// Greedy scan that remembers only the most recent '*'. When a later literal
// fails, everything after that star is retried one subject byte further on.
// Earlier stars never need revisiting: the most recent star can absorb
// whatever they would have, so each subject position is retried at most once
// per star and the work stays O(|subject| * |pattern|).
bool WildcardMatch(std::string_view subject, std::string_view pattern) {
    // The run after the last '*' can only match the subject's end. Checked
    // first, it turns most subjects away at once ("*.example.com" against an
    // other host) instead of after a walk of the whole subject.
    const size_t last_star = pattern.rfind('*');
    if (last_star != std::string_view::npos) {
        const std::string_view tail = pattern.substr(last_star + 1);
        if (tail.size() > subject.size()) return false;
        const std::string_view end = subject.substr(subject.size() - tail.size());
        for (size_t i = 0; i < tail.size(); ++i) {
            if (tail[i] != '?' && AsciiToLower(tail[i]) != AsciiToLower(end[i])) return false;
        }
    }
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
