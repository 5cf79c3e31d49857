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
    const detail::SearchForms forms = detail::MakeSearchForms(entries, kestoval::EntryForms::kAsText);
    EXPECT_EQ(forms.stored, entries);
    // No form for invalid GBK, half a character at the end, or more than 127 bytes.
    const std::vector<std::string> want = {kZhongUtf8 + kGuoUtf8, "ab", "", kZhongUtf8 + kGuoUtf8, "", ""};
    EXPECT_EQ(forms.utf8, want);

    detail::PatternSet set;
    set.Build(forms);
    // Duplicates share ids; an ASCII entry's UTF-8 form is no pattern of its own.
    EXPECT_EQ(set.patterns,
              (std::vector<std::string>{entries[0], want[0], "ab", "\xff\xfe", entries[4], entries[5]}));
    EXPECT_EQ(set.stored, (std::vector<int32_t>{0, 2, 3, 0, 4, 5}));
    EXPECT_EQ(set.utf8, (std::vector<int32_t>{1, -1, -1, 1, -1, -1}));
}

// Second bytes of GBK characters that are capital letters or punctuation:
// the UTF-8 form comes from the entry as written, and a smart entry loses the
// bytes that the strip takes from the text.
TEST(EntryForms, FormsOfEntriesWhoseSecondBytesAreLettersOrSigns) {
    const std::string kAomenGbk = "\xb0\xc4\xe9\x54", kAomenUtf8 = "\xe6\xbe\xb3\xe9\x96\x80";  // 澳門
    const std::string kDaikaiGbk = "\xb4\xfa\xe9\x5f", kDaikaiUtf8 = "\xe4\xbb\xa3\xe9\x96\x8b";  // 代開
    struct Case {
        const char* name;
        std::string written;
        kestoval::EntryForms forms;
        std::string stored, utf8;
    } cases[] = {
        {"capital second byte", kAomenGbk, kestoval::EntryForms::kAsText, "\xb0\xc4\xe9\x74", kAomenUtf8},
        {"ASCII letters lowered in both", "AB" + kAomenGbk, kestoval::EntryForms::kAsText,
         "ab\xb0\xc4\xe9\x74", "ab" + kAomenUtf8},
        {"punctuation second byte, ordinary", kDaikaiGbk, kestoval::EntryForms::kAsText, kDaikaiGbk, kDaikaiUtf8},
        {"punctuation second byte, smart", kDaikaiGbk, kestoval::EntryForms::kSmart, "\xb4\xfa\xe9", kDaikaiUtf8},
        {"smart entry with signs and &nbsp;", "A-b&nbsp;C.", kestoval::EntryForms::kSmart, "abc", "abc"},
        {"smart entry of signs only", "-&nbsp;-", kestoval::EntryForms::kSmart, "", ""},
        {"smart entry stripped to one byte", "a-", kestoval::EntryForms::kSmart, "", ""},
    };
    for (const Case& c : cases) {
        const detail::SearchForms forms = detail::MakeSearchForms({c.written}, c.forms);
        EXPECT_EQ(forms.stored, std::vector<std::string>{c.stored}) << c.name;
        EXPECT_EQ(forms.utf8, std::vector<std::string>{c.utf8}) << c.name;
    }
    // A form left empty is no pattern: it would hit every text.
    detail::PatternSet set;
    set.Build(detail::MakeSearchForms({"--", "ab"}, kestoval::EntryForms::kSmart));
    EXPECT_EQ(set.patterns, std::vector<std::string>{"ab"});
    EXPECT_EQ(set.stored, (std::vector<int32_t>{-1, 0}));
}

}  // namespace
