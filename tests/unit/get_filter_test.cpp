/*
 * Tests the filter for GET response bodies. ChooseGetMode decides once per response whether the
 * body passes untouched, is checked for keywords, or is masked. In check mode JudgeGetBucket is
 * called for each bucket, with one GetScanState and GetScanBuffer carried from bucket to bucket,
 * and JudgeGetEnd is called at the end of the body. The first of these calls to return a page
 * refuses the response, and ScanHits gathers the block keyword and the record keywords found.
 * MaskGetBucket overwrites mask keywords in place, and MapPassedFile decides whether a passed file
 * is memory-mapped.
 */
#include "core/get_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestoval {
namespace {

// Builds the defaults from a directory that does not exist, then turns on blocking and checking.
// The block list is abc, the record list is rec, and the mask list is abc and de. The refusal page
// puts the block keyword where {!getkey!} stands, giving <p>abc</p>.
Config CheckConfig() {
    Config c = qivReadConfig("/nonexistent-kestoval-conf/");
    c.nBlockGetKeyWord = 1;
    c.nChkGetKeyWord = 1;
    c.arrGetKeyc = {"abc"};
    c.arrGetKeyb = {"rec"};
    c.arrGetKeyd = {"abc", "de"};
    c.strGetShow = "<p>{!getkey!}</p>";
    return c;
}

// Fills size bytes with dots and writes each word over them from its offset, e.g. At({{2, "ab"}},
// 5) gives "..ab.".
std::string At(std::initializer_list<std::pair<size_t, std::string_view>> words, size_t size) {
    std::string s(size, '.');
    for (const auto& [offset, word] : words) s.replace(offset, word.size(), word);
    return s;
}

TEST(GetMode, ChosenOncePerResponse) {
    struct Case {
        const char* name;
        std::function<void(Config&)> set;
        BodyRequest req;
        GetMode mode;
    };
    const auto none = [](Config&) {};
    const BodyRequest get{"GET", "/p.html", "site.test", "10.0.0.1", {"site.test"}};
    // The method is matched without regard to case, and only GET is filtered. A host in arrGetDna
    // passes only if the request's virtual host answers to it, and a request with no host is
    // checked even under a * entry. Mask mode 1 or 2 needs a non-empty mask list, and other mode
    // values fall back to checking. The body passes when both check switches are off, or when only
    // blocking is on and the block list is empty.
    const Case cases[] = {
        {"check", none, get, GetMode::kCheck},
        {"get in small letters", none, {"get", "/p.html", "site.test", "", {}}, GetMode::kCheck},
        {"POST", none, {"POST", "/p.html", "site.test", "", {}}, GetMode::kPass},
        {"HEAD", none, {"HEAD", "/p.html", "site.test", "", {}}, GetMode::kPass},
        {"listed host", [](Config& c) { c.arrGetDna = {"*.test"}; }, get, GetMode::kPass},
        {"listed host that the virtual host does not answer to", [](Config& c) { c.arrGetDna = {"other.test"}; },
         {"GET", "/p.html", "other.test", "", {"site.test"}}, GetMode::kCheck},
        {"no host, wildcard list", [](Config& c) { c.arrGetDna = {"*"}; }, {"GET", "/p", std::nullopt, "", {"*"}}, GetMode::kCheck},
        {"command answer", none, {"GET", "/qivReadApacheLog/x", "site.test", "", {}, true}, GetMode::kPass},
        {"command prefix another handler answers", none, {"GET", "/qivReadApacheLog/x", "site.test", "", {}, false},
         GetMode::kCheck},
        {"mask with stars", [](Config& c) { c.nRepGetKeyWord = 1; }, get, GetMode::kMask},
        {"mask with spaces", [](Config& c) { c.nRepGetKeyWord = 2; }, get, GetMode::kMask},
        {"mask, empty list", [](Config& c) { c.nRepGetKeyWord = 1; c.arrGetKeyd.clear(); }, get, GetMode::kPass},
        {"other mode values check", [](Config& c) { c.nRepGetKeyWord = 3; }, get, GetMode::kCheck},
        {"check switches off", [](Config& c) { c.nBlockGetKeyWord = c.nChkGetKeyWord = 0; }, get, GetMode::kPass},
        {"block on, its list empty", [](Config& c) { c.nChkGetKeyWord = 0; c.arrGetKeyc.clear(); }, get, GetMode::kPass},
        {"record only", [](Config& c) { c.nBlockGetKeyWord = 0; }, get, GetMode::kCheck},
    };
    // Each case gets a fresh config, and the keyword and rule indexes are rebuilt from it, because
    // ChooseGetMode takes them alongside the config.
    for (const Case& c : cases) {
        Config cfg = CheckConfig();
        c.set(cfg);
        EXPECT_EQ(ChooseGetMode(cfg, BuildKeywordIndex(cfg), BuildRuleIndexes(cfg), c.req), c.mode) << c.name;
    }
}

TEST(GetBucket, ScansEveryWindowOfStrippedText) {
    struct Case {
        const char* name;
        std::string body;
        bool refused;
        std::vector<std::string> recorded;
    };
    const std::string nul(1, '\0');
    // "x a&nbsp;b-c x" refuses, so &nbsp; and hyphens are dropped before matching, and letters
    // match regardless of case. By the case names, a window boundary falls inside a word written
    // at 4094, and a word at 150000 lies past 26 windows; both still block. A NUL matches like any
    // other byte, so it hides a word only when it sits inside one.
    const Case cases[] = {
        {"stripped before the test", "x a&nbsp;b-c x", true, {}},
        {"upper case", "ABC", true, {}},
        {"record", "a rec", false, {"rec"}},
        {"record in two windows gives one", At({{10, "rec"}, {5000, "rec"}}, 6000), false, {"rec"}},
        {"records of earlier windows, then the block", At({{10, "rec"}, {5000, "abc"}}, 6000), true, {"rec"}},
        {"split across windows", At({{4094, "abc"}}, 6000), true, {}},
        {"beyond 26 windows", At({{150000, "abc"}}, 200000), true, {}},
        {"a NUL is a byte like any other", "x" + nul + "abc", true, {}},
        {"behind a NUL in a later window", At({{10, nul}, {4100, "rec"}}, 5000), false, {"rec"}},
        {"a NUL inside the word hides it", "ab" + nul + "c", false, {}},
    };
    for (const Case& c : cases) {
        const Config cfg = CheckConfig();
        const KeywordIndex kw = BuildKeywordIndex(cfg);
        GetScanState state;
        GetScanBuffer buf;
        ScanHits hits;
        // The whole body is a single bucket. A refusal can come from this call, or else from
        // JudgeGetEnd with the same state and buffer.
        std::optional<std::string> page = JudgeGetBucket(cfg, kw, c.body, state, buf, hits);
        if (!page) page = JudgeGetEnd(cfg, kw, state, buf, hits);
        EXPECT_EQ(page.has_value(), c.refused) << c.name;
        if (page) {
            EXPECT_EQ(*page, "<p>abc</p>") << c.name;
            // On refusal, blocked points at the keyword put into the page; when the body passes it
            // stays null.
            ASSERT_NE(hits.blocked, nullptr) << c.name;
            EXPECT_EQ(*hits.blocked, "abc") << c.name;
        } else {
            EXPECT_EQ(hits.blocked, nullptr) << c.name;
        }
        std::vector<std::string> recorded;
        // Records are pointers into the index, so they are dereferenced before their text is
        // compared.
        for (const std::string* r : hits.recorded) recorded.push_back(*r);
        EXPECT_EQ(recorded, c.recorded) << c.name;
    }
}

// A keyword split between two buckets at any of its bytes, also inside an
// "&nbsp;" that the strip drops, is found once.
TEST(GetBucket, KeywordsCarryAcrossBucketsAtEverySplit) {
    Config cfg = CheckConfig();
    cfg.arrGetKeyc = {"forbiddenword"};
    cfg.arrGetKeyb = {"rec"};
    const KeywordIndex kw = BuildKeywordIndex(cfg);
    // Every split point from 0 to the text's length is tried, including an empty first or second
    // bucket. For the &nbsp; text this means the strip must also carry across the split.
    for (const std::string text : {"xx forbiddenword yy", "xx forbid&nbsp;den-word yy", "xx rec yy"}) {
        for (size_t split = 0; split <= text.size(); ++split) {
            GetScanState state;
            GetScanBuffer buf;
            ScanHits hits;
            std::optional<std::string> page = JudgeGetBucket(cfg, kw, text.substr(0, split), state, buf, hits);
            if (!page) page = JudgeGetBucket(cfg, kw, text.substr(split), state, buf, hits);
            if (!page) page = JudgeGetEnd(cfg, kw, state, buf, hits);
            // Both forbiddenword texts must refuse without recording anything; "xx rec yy" must
            // pass with exactly one record.
            const bool block = text != "xx rec yy";
            EXPECT_EQ(page.has_value(), block) << text << " split at " << split;
            EXPECT_EQ(hits.recorded.size(), block ? 0u : 1u) << text << " split at " << split;
        }
    }
}

// A record keyword is written once per response, where first found: later
// windows, buckets and calls of the filter, and an entry listed twice, add
// nothing; a block keyword still refuses.
TEST(GetBucket, RecordsEachKeywordOncePerResponse) {
    Config cfg = CheckConfig();
    // rec is listed twice but must still be recorded once.
    cfg.arrGetKeyb = {"rec", "two", "rec"};
    const KeywordIndex kw = BuildKeywordIndex(cfg);
    // state, buf and hits stay alive across all four calls, as one response would; clearing hits
    // before each call leaves only what that call adds.
    GetScanState state;
    GetScanBuffer buf;
    ScanHits hits;
    // The first call records two once, though it appears in two windows. The second records only
    // rec, since two was recorded earlier. The third adds nothing, although r-e-c strips to rec.
    const std::pair<std::string, std::vector<std::string>> calls[] = {
        {At({{10, "two"}, {5000, "two"}}, 9000), {"two"}},
        {At({{10, "rec two"}, {4093, "rec"}, {8000, "rec"}}, 9000), {"rec"}},
        {"x rec two r-e-c", {}},
    };
    for (const auto& [data, want] : calls) {
        hits.clear();
        EXPECT_FALSE(JudgeGetBucket(cfg, kw, data, state, buf, hits)) << want.size();
        std::vector<std::string> recorded;
        for (const std::string* r : hits.recorded) recorded.push_back(*r);
        EXPECT_EQ(recorded, want);
    }
    hits.clear();
    // A block keyword still refuses after earlier records, and the rec it carries is not recorded
    // a second time.
    EXPECT_EQ(JudgeGetBucket(cfg, kw, "rec abc", state, buf, hits), "<p>abc</p>");
    EXPECT_TRUE(hits.recorded.empty());
}

// Mode 1 writes a star and mode 2 a space over each byte of a mask keyword, in any letter case.
// The 11-byte strings are built with an explicit length so the NUL stays inside them: abc and de
// are masked, and the NUL between them is kept.
TEST(GetBucket, MasksWithTheConfiguredMark) {
    struct Case {
        int32_t mode;
        std::string in, want;
    } cases[] = {
        {1, "xabcdex", "x*****x"},
        {2, "xabcdex", "x     x"},
        {1, "ABC aBc", "*** ***"},
        {1, std::string("abc\0de abc", 11), std::string("***\0** ***", 11)},
    };
    for (const Case& c : cases) {
        Config cfg = CheckConfig();
        cfg.nRepGetKeyWord = c.mode;
        std::string s = c.in;
        // The buffer is rewritten in place. The return value, the count of trailing bytes that
        // could still start a keyword, is ignored here.
        MaskGetBucket(cfg, BuildKeywordIndex(cfg), s.data(), s.size());
        EXPECT_EQ(s, c.want) << c.in << " mode " << c.mode;
    }
}

// The bytes that may begin a keyword wait for the next bucket; what goes out
// is final and the whole keeps its length.
TEST(GetBucket, MaskCarriesAcrossBucketsAtEverySplit) {
    Config cfg = CheckConfig();
    cfg.nRepGetKeyWord = 1;
    cfg.arrGetKeyd = {"badword", "de"};
    const KeywordIndex kw = BuildKeywordIndex(cfg);
    const std::string text = "a BadWord b de c", want = "a ******* b ** c";
    // held carries the waiting tail into the next bucket. After the last bucket, held is appended
    // as it is, so that tail must already be final.
    for (size_t split = 0; split <= text.size(); ++split) {
        std::string out, held;
        for (const std::string& bucket : {text.substr(0, split), text.substr(split)}) {
            std::string t = held + bucket;
            const size_t wait = MaskGetBucket(cfg, kw, t.data(), t.size());
            // At most 6 bytes can wait: the longest keyword, badword, has 7 bytes, and a complete
            // one is masked at once.
            EXPECT_LE(wait, 6u);
            out += t.substr(0, t.size() - wait);
            held = t.substr(t.size() - wait);
        }
        EXPECT_EQ(out + held, want) << "split at " << split;
    }
}

// httpd maps a file that check mode passes only where EnableMMAP lets it, and
// only from the size at which mapping is the cheaper way to send it.
TEST(GetFileMapping, OnlyLargeFilesAndNeverWhereMappingIsOff) {
    EXPECT_GT(kMapFileFrom, int64_t{4096}) << "mapping a small page costs more than reading it";
    // Sizes around the threshold: exactly kMapFileFrom maps and one byte fewer does not. With
    // mapping off nothing maps, not even 2^40 bytes.
    for (int64_t size : {int64_t{0}, int64_t{4096}, kMapFileFrom - 1, kMapFileFrom, kMapFileFrom + 1, int64_t{1} << 40}) {
        EXPECT_EQ(MapPassedFile(true, size), size >= kMapFileFrom) << size << " bytes";
        EXPECT_FALSE(MapPassedFile(false, size)) << size << " bytes, EnableMMAP Off";
    }
}

}  // namespace
}  // namespace kestoval
