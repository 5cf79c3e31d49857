/*
 * Tests MaskList, which overwrites every occurrence of its entries in place with a mark byte and
 * keeps the text's length. The fixed cases set the rules. ASCII letters match in any case. The
 * stored form goes before the UTF-8 form. Entries are applied one after another in list order, so
 * marks written for one entry can create or break a match for a later one. The second test
 * compares the result with ref::Mask on texts that repeat occurrences hundreds of times.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "keyword_reference.h"
#include "samples.h"

namespace {

using namespace kestoval::test;
using kestoval::MaskList;
using kestoval::RuleList;
namespace ref = kestoval::reference;

struct MaskCase {
    const char* name;
    RuleList entries;
    std::string text;
    char mark;
    std::string out;
};

// Worked example: "aa" over "aaaaa" masks bytes 0-1, goes on from 2 to mask 2-3, and leaves the
// last 'a'. "ab" turns "abc" into "**c", which the later entry "**c" then matches.
TEST(MaskList, MasksEveryEntryInListOrderKeepingTheLength) {
    const MaskCase cases[] = {
        {"two entries", {"abc", "de"}, "xabcdex", '*', "x*****x"},
        {"blanks", {"abc", "de"}, "xabcdex", ' ', "x     x"},
        {"letters in any case, the length kept", {"badword"}, "BadWord BADWORD badword", '*',
         "******* ******* *******"},
        {"only ASCII letters fold", {"\xb7\xa8"}, "\xb7\x88", '*', "\xb7\x88"},
        {"UTF-8 form, one mark per byte", {kZhongGbk + kGuoGbk}, "<" + kZhongUtf8 + kGuoUtf8 + ">", '*',
         "<******>"},
        {"stored form preferred over UTF-8", {kZhongGbk}, kZhongGbk + kZhongUtf8, '*',
         "**" + kZhongUtf8},
        {"duplicate falls to the UTF-8 form", {kZhongGbk, kZhongGbk}, kZhongGbk + kZhongUtf8, '*',
         "*****"},
        {"a NUL is a byte like any other", {"ab"}, std::string("ab\0AB", 5), '*',
         std::string("**\0**", 5)},
        {"left to right without overlap", {"aa"}, "aaaaa", '*', "****a"},
        {"earlier entry wins an overlap", {"abc", "bcd"}, "abcd", '*', "***d"},
        {"overlap the other way", {"bcd", "abc"}, "abcd", '*', "a***"},
        {"marks make a later entry occur", {"ab", "**c"}, "abc", '*', "***"},
        {"marks break a later entry", {"bc", "abcd"}, "abcd", '*', "a**d"},
        {"entry holding the mark", {"a*"}, "a*a*", '*', "****"},
        {"overlap in other case", {"aba", "bab"}, "ABABA", '*', "***BA"},
        {"later duplicate changes nothing", {"ab", "ab"}, "abab", ' ', "    "},
    };
    for (const MaskCase& c : cases) {
        const MaskList list(c.entries);
        std::string s = c.text;
        list.Mask(s.data(), s.size(), c.mark);
        EXPECT_EQ(s, c.out) << c.name;
    }
}

TEST(MaskList, MasksTextsWithManyOccurrences) {
    // Hundreds of occurrences, apart and overlapping, in both encodings.
    const std::string fa_gbk = "\xb7\xa8";  // 法
    // "ab" and "b-" overlap in "ab-", so the order in which entries are applied shapes the result.
    const RuleList entries = {kZhongGbk + kGuoGbk, "ab", "b-", fa_gbk};
    // One unit holds the UTF-8 form of the GBK pair and a bare GBK character; the other holds the
    // GBK pair right next to an overlapping ASCII run.
    const std::string units[] = {"ab " + kZhongUtf8 + kGuoUtf8 + "x" + fa_gbk,
                                 "ab-" + kZhongGbk + kGuoGbk + kGuoUtf8};
    const MaskList list(entries);
    const ref::List plain = ref::ReadList(entries);
    for (const std::string& unit : units) {
        std::string text;
        for (int i = 0; i < 300; ++i) text += unit;
        std::string got = text;
        list.Mask(got.data(), got.size(), '*');
        std::string want = text;
        ref::Mask(plain, want.data(), want.size(), '*');
        EXPECT_EQ(got, want) << unit;
        // Makes sure the comparison is not met trivially by a mask that changed nothing.
        EXPECT_NE(got, text) << unit;
    }
}

}  // namespace
