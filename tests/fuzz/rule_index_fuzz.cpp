// The compiled rule list against testing every entry in order: entries one a
// line, a NUL, then subjects one a line.
#include <algorithm>
#include <string>
#include <vector>

#include "core/rule_index.h"
#include "core/rules.h"
#include "fuzz_input.h"

using namespace kestoval;

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t at; (at = text.find('\n')) != std::string_view::npos; text.remove_prefix(at + 1)) {
        lines.push_back(text.substr(0, at));
    }
    lines.push_back(text);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    auto parts = fuzz::Split(data, size, '\0', 2);
    RuleList list;
    for (std::string_view e : Lines(parts[0])) list.emplace_back(e);
    // The cap comes from the input too, so that it cuts lists short.
    const size_t cap = list.empty() ? 0 : static_cast<unsigned char>(list[0].empty() ? 255 : list[0][0]) % 64;
    const RuleIndex index(list, cap);
    for (std::string_view subject : Lines(parts[1])) {
        int want = -1;
        for (size_t i = 0; i < std::min(list.size(), cap) && list[i].size() >= 2; ++i) {
            if (RuleMatch(subject, list[i])) {
                want = static_cast<int>(i);
                break;
            }
        }
        FUZZ_CHECK(index.First(subject) == want);
        FUZZ_CHECK(index.Any(subject) == (want >= 0));
    }
    return 0;
}
