#include "core/keywords/entry_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "samples.h"

namespace {

using namespace kestoval::test;
using kestoval::RuleList;
namespace detail = kestoval::detail;

TEST(EntryForms, ReadsTheListAsTheFiltersDo) {
    struct Case {
        const char* name;
        RuleList in;
        std::vector<std::string> want;
    } cases[] = {
        {"in order", {"ab", "cd"}, {"ab", "cd"}},
        {"ends at a short entry", {"ab", "c", "cd"}, {"ab"}},
        {"ends at an empty entry", {"ab", "", "cd"}, {"ab"}},
        {"cut at a NUL", {std::string("ab\0c", 4), "cd"}, {"ab", "cd"}},
        {"NUL makes it short", {std::string("a\0bc", 4), "cd"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::ReadList(c.in), c.want) << c.name;

    RuleList many;
    for (int i = 0; i < 1001; ++i) many.push_back("k" + std::to_string(i));
    const std::vector<std::string> read = detail::ReadList(many);
    ASSERT_EQ(read.size(), kestoval::kKeywordListCap);
    EXPECT_EQ(read.back(), "k999");
}

TEST(EntryForms, Utf8FormsAndTheirPatterns) {
    const std::vector<std::string> entries = {kZhongGbk + kGuoGbk, "ab", "\xff\xfe", kZhongGbk + kGuoGbk,
                                              "\xd6\xd6\xd6",
                                              std::string(88, '\xd6')};
    const std::vector<std::string> forms = detail::Utf8Forms(entries);
    // No form for invalid GBK, half a character at the end, or more than 127 bytes.
    const std::vector<std::string> want = {kZhongUtf8 + kGuoUtf8, "ab", "", kZhongUtf8 + kGuoUtf8, "", ""};
    EXPECT_EQ(forms, want);

    detail::PatternSet set;
    set.Build(entries, forms);
    // Duplicates share ids; an ASCII entry's UTF-8 form is no pattern of its own.
    EXPECT_EQ(set.patterns,
              (std::vector<std::string>{entries[0], forms[0], "ab", "\xff\xfe", entries[4], entries[5]}));
    EXPECT_EQ(set.stored, (std::vector<int32_t>{0, 2, 3, 0, 4, 5}));
    EXPECT_EQ(set.utf8, (std::vector<int32_t>{1, -1, -1, 1, -1, -1}));
}

}  // namespace
