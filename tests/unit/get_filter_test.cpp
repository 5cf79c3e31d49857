#include "core/get_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestoval {
namespace {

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
    const Case cases[] = {
        {"check", none, get, GetMode::kCheck},
        {"get in small letters", none, {"get", "/p.html", "site.test", "", {}}, GetMode::kCheck},
        {"POST", none, {"POST", "/p.html", "site.test", "", {}}, GetMode::kPass},
        {"HEAD", none, {"HEAD", "/p.html", "site.test", "", {}}, GetMode::kPass},
        {"listed host", [](Config& c) { c.arrGetDna = {"*.test"}; }, get, GetMode::kPass},
        {"listed host that the virtual host does not answer to", [](Config& c) { c.arrGetDna = {"other.test"}; },
         {"GET", "/p.html", "other.test", "", {"site.test"}}, GetMode::kCheck},
        {"no host, wildcard list", [](Config& c) { c.arrGetDna = {"*"}; }, {"GET", "/p", std::nullopt, "", {"*"}}, GetMode::kCheck},
        {"command", none, {"GET", "/qivReadApacheLog/x", "site.test", "", {}}, GetMode::kPass},
        {"mask with stars", [](Config& c) { c.nRepGetKeyWord = 1; }, get, GetMode::kMask},
        {"mask with spaces", [](Config& c) { c.nRepGetKeyWord = 2; }, get, GetMode::kMask},
        {"mask, empty list", [](Config& c) { c.nRepGetKeyWord = 1; c.arrGetKeyd.clear(); }, get, GetMode::kPass},
        {"other mode values check", [](Config& c) { c.nRepGetKeyWord = 3; }, get, GetMode::kCheck},
        {"check switches off", [](Config& c) { c.nBlockGetKeyWord = c.nChkGetKeyWord = 0; }, get, GetMode::kPass},
        {"block on, its list empty", [](Config& c) { c.nChkGetKeyWord = 0; c.arrGetKeyc.clear(); }, get, GetMode::kPass},
        {"record only", [](Config& c) { c.nBlockGetKeyWord = 0; }, get, GetMode::kCheck},
    };
    for (const Case& c : cases) {
        Config cfg = CheckConfig();
        c.set(cfg);
        EXPECT_EQ(ChooseGetMode(cfg, BuildKeywordIndex(cfg), c.req), c.mode) << c.name;
    }
}

TEST(GetBucket, ScansWindowsOfStrippedText) {
    struct Case {
        const char* name;
        std::string body;
        bool refused;
        std::vector<std::string> recorded;
        bool scanned_to_end;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"stripped before the test", "x a&nbsp;b-c x", true, {}, true},
        {"upper case", "ABC", true, {}, true},
        {"record", "a rec", false, {"rec"}, true},
        {"record in two windows gives two", At({{10, "rec"}, {5000, "rec"}}, 6000), false, {"rec", "rec"}, true},
        {"records of earlier windows, then the block", At({{10, "rec"}, {5000, "abc"}}, 6000), true, {"rec"}, true},
        {"split across windows", At({{4094, "abc"}}, 6000), false, {}, true},
        {"in the 26th window", At({{25 * 4096 + 5, "abc"}}, 200000), true, {}, false},
        {"beyond 26 windows", At({{150000, "abc"}}, 200000), false, {}, false},
        {"exactly 26 windows", std::string(26 * 4096, '.'), false, {}, true},
        {"one window, cut at NUL", "x" + nul + "abc", false, {}, true},
        {"NUL ends a window, the next starts 4096 on", At({{10, nul}, {20, "abc"}, {4100, "rec"}}, 5000), false, {"rec"}, true},
        {"NUL in the last window", At({{4200, nul}}, 5000), false, {}, true},
    };
    for (const Case& c : cases) {
        const Config cfg = CheckConfig();
        const KeywordIndex kw = BuildKeywordIndex(cfg);
        GetScanBuffer buf;
        ScanHits hits;
        bool to_end = !c.scanned_to_end;
        const std::optional<std::string> page = JudgeGetBucket(cfg, kw, c.body, buf, hits, to_end);
        EXPECT_EQ(page.has_value(), c.refused) << c.name;
        if (page) {
            EXPECT_EQ(*page, "<p>abc</p>") << c.name;
            ASSERT_NE(hits.blocked, nullptr) << c.name;
            EXPECT_EQ(*hits.blocked, "abc") << c.name;
        } else {
            EXPECT_EQ(hits.blocked, nullptr) << c.name;
            EXPECT_EQ(to_end, c.scanned_to_end) << c.name;
        }
        std::vector<std::string> recorded;
        for (const std::string* r : hits.recorded) recorded.push_back(*r);
        EXPECT_EQ(recorded, c.recorded) << c.name;
    }
}

TEST(GetBucket, MasksWithTheConfiguredMark) {
    struct Case {
        int32_t mode;
        std::string in, want;
    } cases[] = {
        {1, "xabcdex", "x*****x"},
        {2, "xabcdex", "x     x"},
        {1, "ABC", "ABC"},
    };
    for (const Case& c : cases) {
        Config cfg = CheckConfig();
        cfg.nRepGetKeyWord = c.mode;
        std::string s = c.in;
        MaskGetBucket(cfg, BuildKeywordIndex(cfg), s.data(), s.size());
        EXPECT_EQ(s, c.want) << c.in << " mode " << c.mode;
    }
}

}  // namespace
}  // namespace kestoval
