/*
 * Tests KeywordList, KeywordPair and KeywordIndex against fixed expectations. A list reports its
 * first hit in list order and every hit, and it finds each entry either in its stored form or in
 * its UTF-8 form. A pair decides its block list first and fills the record hits only when nothing
 * blocked. BuildKeywordIndex gives one compiled list per group of configuration lists. Several
 * tests repeat under every CPU variant, on long or crowded texts, so that each scan body is
 * reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "keyword_list.h"
#include "keyword_reference.h"
#include "samples.h"

namespace {

using namespace kestoval::test;
using kestoval::KeywordList;
using kestoval::KeywordPair;
using kestoval::RuleList;
namespace ref = kestoval::reference;

struct HitCase {
    const char* name;
    RuleList entries;
    std::string text;  // already lower-cased
    // Index of the first entry in list order that hits, or -1 when none does.
    int first;
    // Every hitting entry index in ascending list order; a duplicate entry is reported under each
    // of its indexes.
    std::vector<int> all;
};

TEST(KeywordPair, HitsInStoredOrUtf8FormInListOrder) {
    const HitCase cases[] = {
        {"substring", {"abc"}, "xxabcxx", 0, {0}},
        {"no strip on the ordinary text", {"abc"}, "a-b c", -1, {}},
        {"GBK entry found in UTF-8", {"xy", kZhongGbk + kGuoGbk}, "a" + kZhongUtf8 + kGuoUtf8, 1, {1}},
        {"GBK entry found as stored", {kZhongGbk}, "a" + kZhongGbk, 0, {0}},
        {"list order, not text order", {"bb", "zz", "aa"}, "aa-bb", 0, {0, 2}},
        {"behind a NUL", {"ab", "cd"}, std::string("cd\0ab", 5), 0, {0, 1}},
        {"NUL first", {"ab"}, std::string("\0ab", 3), 0, {0}},
        {"NULs spell no key", {"ab"}, std::string(64, '\0'), -1, {}},
        {"list ends at a short entry", {"ab", "c", "cd"}, "abcd", 0, {0}},
        {"entry cut at its NUL", {std::string("a\0b", 3), "cd"}, "cd", -1, {}},
        {"duplicates both hit", {"qq", "ab", "ab"}, "ab", 1, {1, 2}},
        {"entry that is a suffix of another", {"abcd", "cd", "bc"}, "xbcdx", 1, {1, 2}},
        {"invalid GBK keeps its stored form", {"\xff\xfe"}, "a\xff\xfe", 0, {0}},
        {"case matters on the lowered text", {"abc"}, "ABC", -1, {}},
        {"empty list", {}, "abc", -1, {}},
    };
    // These lists are built without a CPU argument, so only the constructor's default scan path is
    // used.
    for (const HitCase& c : cases) {
        const KeywordList list(c.entries);
        EXPECT_EQ(list.FirstHit(c.text), c.first) << c.name;
        std::vector<int> all;
        list.AllHits(c.text, all);
        EXPECT_EQ(all, c.all) << c.name;
    }
}

// A smart list reads stripped text, so its entries lose the same bytes.
TEST(KeywordPair, SmartEntriesLoseWhatTheTextLoses) {
    const HitCase cases[] = {
        {"signs in the entry", {"zz", "a-b.c"}, "xabcx", 1, {1}},
        {"&nbsp; in the entry", {"a&nbsp;bc"}, "abc", 0, {0}},
        {"signs only: never hits", {"-&-", "ab"}, "ab", 1, {1}},
        {"one byte left: never hits", {"a-", "ab"}, "xa", -1, {}},
        {"no entry left at all", {"--", "&nbsp;"}, "abc", -1, {}},
    };
    // Each case is repeated for every CPU variant, so the plain code and any vector bodies must
    // agree.
    for (const kestoval::CpuFeatures& cpu : kestoval::CpuVariants()) {
        for (const HitCase& c : cases) {
            const KeywordList list(c.entries, cpu, kestoval::EntryForms::kSmart);
            EXPECT_EQ(list.FirstHit(c.text), c.first) << c.name;
            std::vector<int> all;
            list.AllHits(c.text, all);
            EXPECT_EQ(all, c.all) << c.name;
            // entry returns the entry as it was given, not the stripped form the smart list
            // searches for.
            EXPECT_EQ(list.entry(0), c.entries[0]) << c.name << ": shown as stored";
        }
    }
}

TEST(KeywordPair, FindsAnEntryAtEveryPlaceOfALongText) {
    // The longest entry, in its UTF-8 form, across every place where a long
    // text may be cut into stretches.
    std::string longest;
    // Sixteen two-byte GBK characters make a 32-byte entry, and its UTF-8 form is 48 bytes.
    for (int i = 0; i < 16; ++i) longest += kZhongGbk;
    std::string utf8;
    for (int i = 0; i < 16; ++i) utf8 += kZhongUtf8;
    const std::string filler(3000, 'q');
    for (const kestoval::CpuFeatures& cpu : kestoval::CpuVariants()) {
        const KeywordList list(RuleList{"zz", longest, "qz"}, cpu);
        // at runs from 0 to 2952, so the 48-byte form starts at every offset of the 3000-byte
        // filler.
        for (size_t at = 0; at + utf8.size() <= filler.size(); ++at) {
            std::string text = filler;
            text.replace(at, utf8.size(), utf8);
            // Neither "zz" nor "qz" can occur, because the text holds no 'z', so entry 1 is the
            // only possible hit.
            ASSERT_EQ(list.FirstHit(text), 1) << "at " << at << (cpu.avx2 ? "" : " (plain)");
            std::vector<int> all;
            list.AllHits(text, all);
            ASSERT_EQ(all, std::vector<int>{1}) << "at " << at << (cpu.avx2 ? "" : " (plain)");
        }
    }
}

TEST(KeywordPair, CrowdedTextsGiveTheSameHits) {
    // A thousand entries behind one shared prefix, and a text that repeats
    // the prefix at every place, for long and for short entries.
    struct Case {
        const char* name;
        std::string prefix;
        std::string unit;
    } cases[] = {
        {"long prefix", "<%<%", "<%"},
        {"two-byte prefix", kZhongGbk, kZhongGbk},
        {"UTF-8 of the prefix", kZhongGbk + kGuoGbk, kZhongUtf8 + kGuoUtf8},
    };
    for (const Case& c : cases) {
        for (const kestoval::CpuFeatures& cpu : kestoval::CpuVariants()) {
            const std::string name = std::string(c.name) + (cpu.avx2 ? "" : " (plain)");
            RuleList block, record;
            for (int i = 0; i < 1000; ++i) {
                block.push_back(c.prefix + "b" + std::to_string(i));
                // Every hundredth record is the bare prefix, so it hits wherever the prefix
                // occurs; the other records are the prefix followed by a number.
                record.push_back(i % 100 == 99 ? c.prefix : c.prefix + std::to_string(i));
            }
            std::string text;
            while (text.size() < 8000) text += text.size() % 997 < 2 ? "1" : c.unit;
            const KeywordPair pair(block, record, kestoval::EntryForms::kAsText, cpu);
            std::vector<int> got;
            // No block entry occurs, because the text has no 'b', so the pair returns -1 and
            // reports the record hits, which must include the bare-prefix records.
            EXPECT_EQ(pair.Scan(text, true, true, got), -1) << name;
            EXPECT_EQ(got, ref::AllHits(ref::ReadList(record), text)) << name;
            EXPECT_FALSE(got.empty()) << name;
            text += c.prefix + "b999";
            got.clear();
            // The added prefix + "b999" holds block entries b9, b99 and b999; 9 comes first in
            // list order, and a block hit leaves the records empty.
            EXPECT_EQ(pair.Scan(text, true, true, got), 9) << name;
            EXPECT_TRUE(got.empty()) << name;
        }
    }
}

TEST(KeywordPair, ReadsNoMoreThanAThousandEntries) {
    RuleList entries;
    // The trailing '#' stops a shorter entry such as "k100#" from matching inside a longer text
    // such as "k1000#".
    for (int i = 0; i < 1001; ++i) entries.push_back("k" + std::to_string(i) + "#");
    const KeywordList list(entries);
    EXPECT_EQ(list.FirstHit("k999#"), 999);
    // Entry 1000 is the 1001st and lies past the cap, so it is never read.
    EXPECT_EQ(list.FirstHit("k1000#"), -1);
    EXPECT_EQ(list.entry(999), "k999#");
}

TEST(KeywordIndex, CompilesEachListOfTheConfiguration) {
    kestoval::Config cfg;
    cfg.arrPostKeyb = {"b1"};
    cfg.arrPostKeyc = {"c1"};
    cfg.arrPostKeybEx = {"b2"};
    cfg.arrPostKeycEx = {"c2"};
    cfg.arrGetKeyb = {"b3"};
    cfg.arrGetKeyc = {"c3"};
    cfg.arrGetKeyd = {"d3"};
    const kestoval::KeywordIndex index = kestoval::BuildKeywordIndex(cfg);
    const struct {
        const KeywordPair* pair;
        const char* block;
        const char* record;
    } pairs[] = {{&index.postSmart, "c1", "b1"},
                 {&index.postOrdinary, "c2", "b2"},
                 {&index.getCheck, "c3", "b3"}};
    // Each row gives the pair's compiled lists: c lists block and b lists record.
    for (const auto& p : pairs) {
        std::vector<int> records;
        // A text holding both entries returns block index 0 and leaves records untouched.
        EXPECT_EQ(p.pair->Scan(std::string(p.block) + p.record, true, true, records), 0) << p.block;
        EXPECT_EQ(p.pair->block_entry(0), p.block);
        EXPECT_EQ(p.pair->Scan(p.record, true, true, records), -1) << p.record;
        // records is not cleared between the two scans; the blocked scan added nothing, so only
        // the second scan's hit is left.
        EXPECT_EQ(records, std::vector<int>{0}) << p.record;
        EXPECT_EQ(p.pair->record_entry(0), p.record);
    }
    // The d3 list masks; its two-byte entry becomes two marks.
    std::string body = "xd3x";
    index.getKeyd.Mask(body.data(), body.size(), '*');
    EXPECT_EQ(body, "x**x");
}

// GBK characters whose second byte is a capital letter (澳門, 傳銷, 貸款,
// 黃色) or punctuation (代開發票): every list finds them in GBK and in UTF-8
// text, on the text each list reads, and the masking list masks both forms.
TEST(KeywordIndex, EntriesWhoseSecondBytesAreLettersOrSignsHitInBothForms) {
    const struct {
        std::string gbk, utf8;
    } words[] = {
        {"\xb0\xc4\xe9\x54", "\xe6\xbe\xb3\xe9\x96\x80"},
        {"\x82\xf7\xe4\x4e", "\xe5\x82\xb3\xe9\x8a\xb7"},
        {"\xd9\x4a\xbf\xee", "\xe8\xb2\xb8\xe6\xac\xbe"},
        {"\xfc\x53\xc9\xab", "\xe9\xbb\x83\xe8\x89\xb2"},
        {"\xb4\xfa\xe9\x5f\xb0\x6c\xc6\xb1", "\xe4\xbb\xa3\xe9\x96\x8b\xe7\x99\xbc\xe7\xa5\xa8"},
    };
    for (const auto& w : words) {
        kestoval::Config cfg;
        // As the loader leaves them: stored lowered, written as in the file.
        std::string stored = w.gbk;
        kestoval::AsciiLower(stored);
        // The lowered stored form goes into the lists that are searched, and the written form goes
        // into cfg.written.
        for (RuleList* l : {&cfg.arrPostKeycEx, &cfg.arrPostKeyc, &cfg.arrGetKeyc, &cfg.arrGetKeyd}) *l = {stored};
        for (RuleList* l : {&cfg.written.postKeycEx, &cfg.written.postKeyc, &cfg.written.getKeyc,
                            &cfg.written.getKeyd})
            *l = {w.gbk};
        const kestoval::KeywordIndex index = kestoval::BuildKeywordIndex(cfg);
        for (const std::string& form : {w.gbk, w.utf8}) {
            const std::string where = kestoval::HtmlEscape(form);
            std::string text = "<p>" + form + "</p>";
            kestoval::AsciiLower(text);
            std::string stripped(text.size(), '\0');
            stripped.resize(kestoval::SmartTextStrip(text.data(), text.size(), stripped.data()));
            std::vector<int> none;
            // The ordinary pair reads the lowered text; the smart pair and the get check read the
            // stripped text, in which the punctuation of the tags is gone.
            EXPECT_EQ(index.postOrdinary.Scan(text, true, false, none), 0) << where;
            EXPECT_EQ(index.postSmart.Scan(stripped, true, false, none), 0) << where;
            EXPECT_EQ(index.getCheck.Scan(stripped, true, false, none), 0) << where;
            // block_entry shows the stored, lowered form, not the form written in the file.
            EXPECT_EQ(index.postSmart.block_entry(0), stored) << where;

            std::string page = "<p>" + form + "</p>";
            // Masking works on the page as written, without lowering, and writes one mark for each
            // byte of either form.
            index.getKeyd.Mask(page.data(), page.size(), '*');
            EXPECT_EQ(page, "<p>" + std::string(form.size(), '*') + "</p>") << where;
        }
    }
}

}  // namespace
