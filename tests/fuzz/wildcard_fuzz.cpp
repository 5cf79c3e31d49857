// The rule matcher against the textbook table of which pattern prefixes
// match which subject prefixes.
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::Split(data, size, '\0', 2);
    std::string_view pattern = parts[0], subject = parts[1];
    if (pattern.size() * subject.size() > 1000000) return 0;
    FUZZ_CHECK(WildcardMatch(subject, pattern) == TableMatch(subject, pattern));
    bool wild = pattern.find_first_of("*?") != std::string_view::npos;
    FUZZ_CHECK(IsMatchExp(pattern) == wild);
    if (!wild) {
        bool equal = subject.size() == pattern.size();
        for (size_t i = 0; equal && i < subject.size(); ++i) equal = Fold(subject[i]) == Fold(pattern[i]);
        FUZZ_CHECK(RuleMatch(subject, pattern) == equal);
    }
    return 0;
}
