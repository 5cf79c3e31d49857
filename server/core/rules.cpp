#include "core/rules.h"

#include <cstring>

#include "core/text.h"

namespace kestoval {

bool IsMatchExp(std::string_view entry) {
    // Asked for every entry of a list on every request: one plain pass.
    for (char c : entry) {
        if (c == '*' || c == '?') return true;
    }
    return false;
}

namespace {

// The first position from `from` on where byte c may stand (ASCII case
// ignored), or the subject's size.
size_t NextCandidate(std::string_view subject, size_t from, char c) {
    const char lower = AsciiToLower(c);
    if (lower < 'a' || lower > 'z') {
        const void* at = std::memchr(subject.data() + from, c, subject.size() - from);
        return at == nullptr ? subject.size() : static_cast<size_t>(static_cast<const char*>(at) - subject.data());
    }
    while (from < subject.size() && AsciiToLower(subject[from]) != lower) ++from;
    return from;
}

}  // namespace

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
            // A '*' at the end takes whatever is left.
            if (star == pattern.size()) return true;
            p = star;
            s = ++star_s;
            // Only where the literal after the star stands can the next try
            // begin: a long text is crossed by memchr, not byte by byte.
            if (pattern[star] != '*' && pattern[star] != '?' && s < subject.size()) {
                s = star_s = NextCandidate(subject, s, pattern[star]);
            }
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool RuleMatch(std::string_view subject, std::string_view entry) {
    // Hosts and addresses are tested against lists of a thousand entries per
    // request. An entry without '*' can match only a subject of its own
    // length, so most entries cost one memchr and one length test.
    if (entry.empty() || std::memchr(entry.data(), '*', entry.size()) == nullptr) {
        if (entry.size() != subject.size()) return false;
        return std::memchr(entry.data(), '?', entry.size()) != nullptr ? WildcardMatch(subject, entry)
                                                                       : EqualsNoCase(subject, entry);
    }
    return WildcardMatch(subject, entry);
}

}  // namespace kestoval
