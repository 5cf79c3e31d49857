// Matching a subject against one rule-list entry.
#pragma once

#include <string_view>

namespace kestoval {

// True when the entry holds '*' or '?'.
bool IsMatchExp(std::string_view entry);

// Whole-subject wildcard match, ASCII case ignored: '*' any run, '?' one byte;
// every other byte is literal. Runs in O(|subject| * |pattern|) at worst.
bool WildcardMatch(std::string_view subject, std::string_view pattern);

// An entry with '*' or '?' is a wildcard pattern over the whole subject; any
// other entry must equal the whole subject. ASCII case is ignored.
bool RuleMatch(std::string_view subject, std::string_view entry);

}  // namespace kestoval
