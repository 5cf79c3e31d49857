/*
 * Tests the keyword engine: the smart strip, KeywordList's first and all hits, KeywordPair's
 * block-then-record scan, MaskList's in-place masking, and the index built from a configuration.
 * Hand-written cases fix each rule, and randomized tests compare each engine against the per-entry
 * code in the reference namespace, which takes NUL-terminated text. ScalarOnly switches
 * construction and stripping to the plain code for its lifetime, so each test runs both paths on a
 * machine with vector instructions. Generator makes lists whose entries overlap and mix encodings,
 * and texts built from those same entries, so that hits are common.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "keyword_reference.h"

namespace {

using kestoval::KeywordList;
using kestoval::KeywordPair;
using kestoval::MaskList;
using kestoval::RuleList;
namespace ref = kestoval::reference;

// GBK and UTF-8 bytes of a few Chinese characters.
const std::string kZhongGbk = "\xd6\xd0";       // 中
const std::string kZhongUtf8 = "\xe4\xb8\xad";
const std::string kGuoGbk = "\xb9\xfa";         // 国
const std::string kGuoUtf8 = "\xe5\x9b\xbd";

// The output gets the input's length because the strip only removes bytes; the count it returns
// trims the string to what was written.
std::string Strip(const std::string& in) {
    std::string out(in.size(), '\0');
    out.resize(kestoval::SmartTextStrip(in.data(), in.size(), out.data()));
    return out;
}

// Lists built and strips run while it lives use no vector instructions, so
// that the plain code is tested on machines that have them too.
class ScalarOnly {
public:
    // Passing false leaves the plain mode off, so callers can pick either path from a runtime flag
    // with the same scoped object.
    explicit ScalarOnly(bool on) { kestoval::detail::ScalarScanOnly(on); }
    // Always resets to false, not to the state found on entry, so nesting two of these ends plain
    // mode when the inner one dies.
    ~ScalarOnly() { kestoval::detail::ScalarScanOnly(false); }
    // Copies are deleted so that a copy's destructor cannot turn plain mode off while the original
    // is still alive.
    ScalarOnly(const ScalarOnly&) = delete;
    ScalarOnly& operator=(const ScalarOnly&) = delete;
};

TEST(SmartTextStrip, DropsBlanksPunctuationAndNbsp) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"dash and blank", "a-b c", "abc"},
        {"nbsp unit", "a&nbsp;bc", "abc"},
        {"dots, case kept", "A.B.C.", "ABC"},
        {"lone ampersand", "a&nbs;b", "anbsb"},
        {"nbsp is lower-case only", "x&NBSP;y", "xNBSPy"},
        {"nbsp cut at the end", "x&nbsp", "xnbsp"},
        {"tab cr lf", "a\tb\r\nc", "abc"},
        {"every punctuation range", "!/0:@A[`a{~", "0Aa"},
        {"other control bytes and DEL kept", std::string("\x01\x0b\x0c\x1f\x7f", 5),
         std::string("\x01\x0b\x0c\x1f\x7f", 5)},
        {"high bytes kept", kZhongGbk + "," + kZhongUtf8, kZhongGbk + kZhongUtf8},
        {"GBK trail byte that is punctuation is lost", "\x81\x40x", "\x81x"},
        {"stops at NUL", std::string("ab\0cd", 5), "ab"},
        {"NUL inside nbsp", std::string("&nb\0sp;", 7), "nb"},
    };
    // Each case is checked three ways: as given, padded with 37 bytes on each side, and through
    // the reference strip.
    for (const Case& c : cases) {
        EXPECT_EQ(Strip(c.in), c.out) << c.name;
        // Far enough into a long text to take the vector path.
        const std::string pad(37, 'x');
        // A NUL stops the strip, so the trailing pad is lost: "stops at NUL" padded gives the 37
        // x's, then "ab", and nothing more.
        EXPECT_EQ(Strip(pad + c.in + pad), pad + c.out + (c.in.find('\0') == std::string::npos ? pad : ""))
            << c.name << " (long)";
        // The reference reads up to a NUL, so the input copy gets one zero byte after it, and the
        // output gets room for input plus terminator.
        std::vector<char> buf(c.in.size() + 1, '\0');
        std::vector<char> want(c.in.size() + 1, '\0');
        std::memcpy(buf.data(), c.in.data(), c.in.size());
        want.resize(ref::SmartTextStrip(buf.data(), want.data()));
        EXPECT_EQ(std::string(want.begin(), want.end()), c.out) << c.name << " (reference)";
    }
}

// first is the expected FirstHit index, -1 for no hit; all lists the hit indexes in list order,
// not text order.
struct HitCase {
    const char* name;
    RuleList entries;
    std::string text;  // already lower-cased
    int first;
    std::vector<int> all;
};

TEST(SmartTextStrip, AgreesWithThePlainStripOnLongTexts) {
    // Long runs of kept bytes with the odd byte of each kind in between.
    std::mt19937 rng(3);
    // Odd rounds run the plain code and even rounds the vector code, on the same kind of inputs.
    for (int round = 0; round < 6000; ++round) {
        const ScalarOnly mode(round % 2 == 1);
        std::string in;
        const size_t len = rng() % 120;
        while (in.size() < len) {
            // Out of 16: 0 adds an nbsp unit, 1 any ASCII byte including NUL, 2 a non-NUL ASCII
            // byte, and the other 13 a high byte.
            const unsigned k = rng() % 16;
            if (k == 0) in += "&nbsp;";
            else if (k == 1) in += static_cast<char>(rng() % 128);
            else if (k == 2) in += static_cast<char>(1 + rng() % 127);
            else in += static_cast<char>(0x80 + rng() % 128);
        }
        // A NUL-terminated copy for the reference, which also stops at any NUL that k == 1 put
        // inside the text.
        std::vector<char> z(in.begin(), in.end());
        z.push_back('\0');
        std::vector<char> want(in.size() + 1);
        want.resize(ref::SmartTextStrip(z.data(), want.data()));
        ASSERT_EQ(Strip(in), std::string(want.begin(), want.end())) << "round " << round;
    }
}

TEST(KeywordList, HitsInStoredOrUtf8FormInListOrder) {
    // These cases show the list's reading rules. A one-byte entry ends the list, so "cd" after "c"
    // never hits "abcd". An entry is cut at its NUL, so "a\0b" becomes the one-byte "a" and "cd"
    // is never read.
    const HitCase cases[] = {
        {"substring", {"abc"}, "xxabcxx", 0, {0}},
        {"no strip on the ordinary text", {"abc"}, "a-b c", -1, {}},
        {"GBK entry found in UTF-8", {"xy", kZhongGbk + kGuoGbk}, "a" + kZhongUtf8 + kGuoUtf8, 1, {1}},
        {"GBK entry found as stored", {kZhongGbk}, "a" + kZhongGbk, 0, {0}},
        {"list order, not text order", {"bb", "zz", "aa"}, "aa-bb", 0, {0, 2}},
        {"nothing after a NUL", {"ab", "cd"}, std::string("cd\0ab", 5), 1, {1}},
        {"NUL first", {"ab"}, std::string("\0ab", 3), -1, {}},
        {"list ends at a short entry", {"ab", "c", "cd"}, "abcd", 0, {0}},
        {"entry cut at its NUL", {std::string("a\0b", 3), "cd"}, "cd", -1, {}},
        {"duplicates both hit", {"qq", "ab", "ab"}, "ab", 1, {1, 2}},
        {"entry that is a suffix of another", {"abcd", "cd", "bc"}, "xbcdx", 1, {1, 2}},
        {"invalid GBK keeps its stored form", {"\xff\xfe"}, "a\xff\xfe", 0, {0}},
        {"case matters on the lowered text", {"abc"}, "ABC", -1, {}},
        {"empty list", {}, "abc", -1, {}},
    };
    for (const HitCase& c : cases) {
        const KeywordList list(c.entries);
        EXPECT_EQ(list.FirstHit(c.text), c.first) << c.name;
        std::vector<int> all;
        list.AllHits(c.text, all);
        EXPECT_EQ(all, c.all) << c.name;
    }
}

TEST(KeywordList, FindsAnEntryAtEveryPlaceOfALongText) {
    // The longest entry, in its UTF-8 form, across every place where a long
    // text may be cut into stretches.
    std::string longest;
    // Sixteen two-byte GBK characters make 32 stored bytes; the UTF-8 form searched for is 48
    // bytes.
    for (int i = 0; i < 16; ++i) longest += kZhongGbk;
    const KeywordList list(RuleList{"zz", longest, "qz"});
    std::string utf8;
    for (int i = 0; i < 16; ++i) utf8 += kZhongUtf8;
    const std::string filler(3000, 'q');
    // Each start from 0 to 2952 is tried, so the 48-byte form crosses every possible boundary
    // between stretches of the 3000-byte text.
    for (size_t at = 0; at + utf8.size() <= filler.size(); ++at) {
        std::string text = filler;
        text.replace(at, utf8.size(), utf8);
        ASSERT_EQ(list.FirstHit(text), 1) << "at " << at;
        std::vector<int> all;
        list.AllHits(text, all);
        ASSERT_EQ(all, std::vector<int>{1}) << "at " << at;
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
        for (const bool scalar : {false, true}) {
            const ScalarOnly mode(scalar);
            const std::string name = std::string(c.name) + (scalar ? " (plain)" : "");
            // Block entries need a "b" that the text lacks. Every hundredth record is the bare
            // prefix, which occurs everywhere, while the others need the prefix followed by
            // digits.
            RuleList block, record;
            for (int i = 0; i < 1000; ++i) {
                block.push_back(c.prefix + "b" + std::to_string(i));
                record.push_back(i % 100 == 99 ? c.prefix : c.prefix + std::to_string(i));
            }
            std::string text;
            while (text.size() < 8000) text += text.size() % 997 < 2 ? "1" : c.unit;
            const KeywordPair pair(block, record);
            std::vector<int> got;
            // No block entry occurs, so the scan returns -1 and gathers the record hits, which are
            // checked against the reference.
            EXPECT_EQ(pair.Scan(text, true, true, got), -1) << name;
            EXPECT_EQ(got, ref::AllHits(ref::ReadList(record), text.c_str())) << name;
            EXPECT_FALSE(got.empty()) << name;
            text += c.prefix + "b999";
            got.clear();
            // The appended prefix+"b999" contains prefix+"b9", and index 9 is the lowest block
            // entry it contains; a block hit leaves the records empty.
            EXPECT_EQ(pair.Scan(text, true, true, got), 9) << name;
            EXPECT_TRUE(got.empty()) << name;
        }
    }
}

TEST(KeywordList, ReadsNoMoreThanAThousandEntries) {
    RuleList entries;
    // The trailing '#' keeps short entries from hitting inside longer ones: without it, "k9" at
    // index 9 would be the first hit in "k999".
    for (int i = 0; i < 1001; ++i) entries.push_back("k" + std::to_string(i) + "#");
    const KeywordList list(entries);
    EXPECT_EQ(list.size(), 1000u);
    EXPECT_EQ(list.FirstHit("k999#"), 999);
    EXPECT_EQ(list.FirstHit("k1000#"), -1);
    EXPECT_EQ(list.entry(999), "k999#");
}

struct MaskCase {
    const char* name;
    RuleList entries;
    std::string text;
    char mark;
    std::string out;
};

TEST(MaskList, MasksEveryEntryInListOrderKeepingTheLength) {
    // Entries are applied one after another to text already marked. With "ab" then "**c", the
    // first turns "abc" into "**c", and the second then matches and gives "***".
    const MaskCase cases[] = {
        {"two entries", {"abc", "de"}, "xabcdex", '*', "x*****x"},
        {"blanks", {"abc", "de"}, "xabcdex", ' ', "x     x"},
        {"exact case", {"abc"}, "ABC", '*', "ABC"},
        {"UTF-8 form, one mark per byte", {kZhongGbk + kGuoGbk}, "<" + kZhongUtf8 + kGuoUtf8 + ">", '*',
         "<******>"},
        {"stored form preferred over UTF-8", {kZhongGbk}, kZhongGbk + kZhongUtf8, '*',
         "**" + kZhongUtf8},
        {"duplicate falls to the UTF-8 form", {kZhongGbk, kZhongGbk}, kZhongGbk + kZhongUtf8, '*',
         "*****"},
        {"NUL ends the search, bytes kept", {"ab"}, std::string("ab\0ab", 5), '*',
         std::string("**\0ab", 5)},
        {"left to right without overlap", {"aa"}, "aaaaa", '*', "****a"},
        {"earlier entry wins an overlap", {"abc", "bcd"}, "abcd", '*', "***d"},
        {"overlap the other way", {"bcd", "abc"}, "abcd", '*', "a***"},
        {"marks make a later entry occur", {"ab", "**c"}, "abc", '*', "***"},
        {"marks break a later entry", {"bc", "abcd"}, "abcd", '*', "a**d"},
        {"entry holding the mark", {"a*"}, "a*a*", '*', "****"},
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
    // Both encodings, a hyphen entry, and a single-character GBK entry, so occurrences touch and
    // overlap inside each repeated unit.
    const RuleList entries = {kZhongGbk + kGuoGbk, "ab", "b-", fa_gbk};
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
        // The masked text must differ from the input, so the comparison cannot pass just because
        // neither side masked anything.
        EXPECT_NE(got, text) << unit;
    }
}

// ---- Differential: the compiled lists against the plain per-entry code ----

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    // Uniform over 0 to n-1; n must be above zero, because n - 1 would wrap for zero.
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    // Bytes that make entries overlap, nest, hold the marks and mix encodings.
    std::string Piece() {
        static const char* const kAscii[] = {"a", "b", "c", "ab", "*", "-", "&", "1", "x"};
        static const std::string kCjk[] = {kZhongGbk, kGuoGbk, "\xb7\xa8", "\x81" "a", "\xc2\xd6"};
        // Half the pieces are ASCII, a sixth are two-byte strings, a sixth are a random high byte
        // or a blank, and a sixth are "c" or 0xff in a ratio of two to one.
        switch (Below(6)) {
            case 0:
            case 1:
            case 2: return kAscii[Below(std::size(kAscii))];
            case 3: return kCjk[Below(std::size(kCjk))];
            case 4: return Below(2) ? std::string(1, static_cast<char>(0x80 + Below(128))) : " ";
            default: return Below(3) ? "c" : "\xff";
        }
    }

    RuleList Entries(size_t count, size_t max_pieces) {
        RuleList entries;
        while (entries.size() < count) {
            std::string e;
            // A quarter of the entries are cut from an earlier entry so that entries nest and
            // overlap. A cut starting near the end can be shorter than two bytes, and the size
            // filter below drops it.
            if (!entries.empty() && Below(4) == 0) {
                // A prefix, suffix or middle of an earlier entry.
                const std::string& other = entries[Below(entries.size())];
                const size_t from = Below(other.size());
                e = other.substr(from, 2 + Below(other.size()));
            } else {
                const size_t pieces = 1 + Below(max_pieces);
                for (size_t i = 0; i < pieces; ++i) e += Piece();
            }
            if (e.size() >= 2 && e.size() <= 32) entries.push_back(e);
        }
        // One list in ten gets a one-byte "z" at a random place, which, as the hit cases show,
        // ends the list there.
        if (Below(10) == 0) entries.insert(entries.begin() + Below(entries.size()), "z");
        return entries;
    }

    std::string Text(const ref::List& list, size_t pieces) {
        static const char* const kNoise[] = {"&nbsp;", "&nbs", " ", "A", "B", "*", "\t", "%", "&"};
        std::string t;
        for (size_t i = 0; i < pieces; ++i) {
            // Out of 20: 0 to 3 take an entry's stored form; 4 and 5 take its UTF-8 form, or the
            // stored one if it has none; 6 takes a suffix of that form; 7 to 9 add noise; 10 adds
            // a NUL one time in eight; the rest add a piece.
            const size_t k = Below(20);
            if (k < 7 && !list.stored.empty()) {
                const size_t e = Below(list.stored.size());
                const std::string& form =
                    k < 4 || list.utf8[e].empty() ? list.stored[e] : list.utf8[e];
                t += k == 6 ? form.substr(Below(form.size())) : form;
            } else if (k < 10) {
                t += kNoise[Below(std::size(kNoise))];
            } else if (k == 10 && Below(8) == 0) {
                t += '\0';
            } else {
                t += Piece();
            }
        }
        return t;
    }

private:
    std::mt19937 rng_;
};

// entries and entry_pieces size the generated lists, text_pieces the text, and rounds how many
// lists of this shape each seed tries.
struct Shape {
    size_t entries;
    size_t entry_pieces;
    size_t text_pieces;
    int rounds;
};

TEST(KeywordDifferential, MatchesThePlainPerEntryCode) {
    // Small lists make overlaps common, large ones reach the deep states, long
    // texts are scanned in several stretches at once.
    const Shape shapes[] = {{3, 2, 12, 600},  {12, 3, 40, 400},     {120, 5, 200, 60},
                            {1200, 12, 400, 8}, {40, 4, 1500, 30}, {1200, 12, 2500, 4}};
    // Each seed runs every shape with a fresh generator, so a failure can be reproduced from the
    // seed, list size and round printed in the message.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        // Odd seeds on the plain code.
        const ScalarOnly mode(seed % 2 == 1);
        Generator gen(seed);
        for (const Shape& shape : shapes) {
            for (int round = 0; round < shape.rounds; ++round) {
                RuleList entries = gen.Entries(shape.entries, shape.entry_pieces);
                // The record list of the pair shares some entries with the block list.
                RuleList records = gen.Entries(shape.entries, shape.entry_pieces);
                // Every first to fourth record is replaced by a random block entry, so both lists
                // of the pair hold some of the same entries.
                for (size_t k = 0; k < records.size(); k += 1 + gen.Below(4))
                    records[k] = entries[gen.Below(entries.size())];
                if (gen.Below(2)) {
                    for (RuleList* l : {&entries, &records})
                        for (std::string& e : *l) kestoval::AsciiLower(e.data(), e.size());
                }
                const ref::List plain = ref::ReadList(entries);
                const ref::List plain_records = ref::ReadList(records);
                const KeywordList list(entries);
                const KeywordPair pair(entries, records);
                const MaskList mask(entries);
                // The text draws on both lists' forms so that record entries hit as well as block
                // entries.
                ref::List both = plain;
                both.stored.insert(both.stored.end(), plain_records.stored.begin(), plain_records.stored.end());
                both.utf8.insert(both.utf8.end(), plain_records.utf8.begin(), plain_records.utf8.end());
                const std::string text = gen.Text(both, shape.text_pieces);
                const std::string where = "seed " + std::to_string(seed) + " list " +
                                          std::to_string(shape.entries) + " round " +
                                          std::to_string(round);

                std::string lowered = text;
                kestoval::AsciiLower(lowered.data(), lowered.size());
                std::string stripped = Strip(lowered);
                {
                    std::vector<char> out(text.size() + 1);
                    out.resize(ref::SmartTextStrip(lowered.c_str(), out.data()));
                    ASSERT_EQ(stripped, std::string(out.begin(), out.end())) << where;
                }
                for (const std::string* t : {&lowered, &stripped}) {
                    const int first = ref::FirstHit(plain, t->c_str());
                    ASSERT_EQ(list.FirstHit(*t), first) << where;
                    std::vector<int> all;
                    list.AllHits(*t, all);
                    ASSERT_EQ(all, ref::AllHits(plain, t->c_str())) << where;
                    // The pair: block decided first, records only when nothing blocked.
                    for (const bool use_block : {true, false}) {
                        for (const bool use_record : {true, false}) {
                            // The pair should give the block list's first hit when blocking is on,
                            // and gather records only when nothing blocked and records are on.
                            const int want_block = use_block ? first : -1;
                            const std::vector<int> want_records =
                                want_block < 0 && use_record ? ref::AllHits(plain_records, t->c_str())
                                                             : std::vector<int>{};
                            std::vector<int> got_records;
                            ASSERT_EQ(pair.Scan(*t, use_block, use_record, got_records), want_block)
                                << where << " block " << use_block << " record " << use_record;
                            ASSERT_EQ(got_records, want_records)
                                << where << " block " << use_block << " record " << use_record;
                        }
                    }
                }
                // Masking works on the original text, not the lowered one, and is tried with both
                // marks, since a mark can make or break later entries.
                for (char mark : {'*', ' '}) {
                    std::string got = text;
                    mask.Mask(got.data(), got.size(), mark);
                    std::string want = text;
                    ref::Mask(plain, want.data(), want.size(), mark);
                    ASSERT_EQ(got, want) << where << " mark '" << mark << "'";
                }
            }
        }
    }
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
    // Each pair takes its c list as the block list and its b list as the record list, for the POST
    // smart, POST ordinary and GET checks.
    const struct {
        const KeywordPair* pair;
        const char* block;
        const char* record;
    } pairs[] = {{&index.postSmart, "c1", "b1"},
                 {&index.postOrdinary, "c2", "b2"},
                 {&index.getCheck, "c3", "b3"}};
    for (const auto& p : pairs) {
        std::vector<int> records;
        // "c1b1" hits block entry 0. The blocked scan adds no records here, so the record scan
        // below leaves only its own hit, {0}, in the vector.
        EXPECT_EQ(p.pair->Scan(std::string(p.block) + p.record, true, true, records), 0) << p.block;
        EXPECT_EQ(p.pair->block_entry(0), p.block);
        EXPECT_EQ(p.pair->Scan(p.record, true, true, records), -1) << p.record;
        EXPECT_EQ(records, std::vector<int>{0}) << p.record;
        EXPECT_EQ(p.pair->record_entry(0), p.record);
    }
    // getKeyd is the only list used for masking; its single entry covers both inner bytes.
    std::string body = "xd3x";
    index.getKeyd.Mask(body.data(), body.size(), '*');
    EXPECT_EQ(body, "x**x");
}

}  // namespace
