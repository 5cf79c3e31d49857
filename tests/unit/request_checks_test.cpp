#include "core/request_checks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "core/pages.h"
#include "kestoval/build_settings.h"

namespace kestoval {
namespace {

TEST(RequestChecks, FirstRefusalInOrderDecides) {
    struct Case {
        const char* name;
        std::function<void(Config&)> set;
        std::string method, target, filename;
        std::optional<std::string> page;
    };
    const auto none = [](Config&) {};
    const auto url100 = [](Config& c) { c.nUrlLen = 100; };
    const std::string t100 = "/" + std::string(99, 'a');
    const Case cases[] = {
        {"GET passes", none, "GET", "/", "/srv/i.html", std::nullopt},
        {"get in small letters", none, "get", "/", "", std::nullopt},
        {"HEAD", none, "HEAD", "/", "", std::nullopt},
        {"POST", none, "POST", "/", "", std::nullopt},
        {"PUT", none, "PUT", "/", "", ReqMetPage("PUT")},
        {"OPTIONS", none, "OPTIONS", "*", "", ReqMetPage("OPTIONS")},
        {"method check off", [](Config& c) { c.nchkReqMet = 0; }, "TRACE", "/", "", std::nullopt},
        {"URL at the limit", url100, "GET", t100, "", std::nullopt},
        {"URL over the limit", url100, "GET", t100 + "?", "", UrlLenPage(100)},
        {"negative limit never refuses", [](Config& c) { c.nUrlLen = static_cast<uint32_t>(-1); }, "GET",
         std::string(5000, 'a'), "", std::nullopt},
        {"method before length", url100, "PUT", t100 + "xx", "", ReqMetPage("PUT")},
        {"URL pattern on the encoded target", [](Config& c) { c.arrSQL = {"*select*from*"}; }, "GET",
         "/q?x=SELECT+a+FROM", "", BlockSqlPage("*select*from*")},
        {"URL pattern does not see decoded text", [](Config& c) { c.arrSQL = {"*select*from*"}; }, "GET",
         "/q?x=%73elect+a+from", "", std::nullopt},
        {"URL patterns off", [](Config& c) { c.arrSQL = {"*a*"}; c.nBlockSql = 0; }, "GET", "/a", "", std::nullopt},
        {"length before patterns", [](Config& c) { c.nUrlLen = 3; c.arrSQL = {"*a*"}; }, "GET", "/aaaa", "",
         UrlLenPage(3)},
        {"short entry ends the list", [](Config& c) { c.arrSQL = {"*b*", "a", "*a*"}; }, "GET", "/a", "", std::nullopt},
        {"file pattern", [](Config& c) { c.nBlockFilePath = 1; c.arrBlockFilePath = {"*.mdb"}; }, "GET", "/x",
         "/srv/db/DATA.MDB", BlockFilePathPage("*.mdb")},
        {"no mapped file", [](Config& c) { c.nBlockFilePath = 1; c.arrBlockFilePath = {"*"}; }, "GET", "/x", "",
         std::nullopt},
        {"URL pattern before file pattern",
         [](Config& c) { c.nBlockFilePath = 1; c.arrBlockFilePath = {"*x*"}; c.arrSQL = {"*x*"}; }, "GET", "/x",
         "/srv/x", BlockSqlPage("*x*")},
    };
    for (const Case& c : cases) {
        Config cfg = qivReadConfig("/nonexistent-kestoval-conf/");
        c.set(cfg);
        EXPECT_EQ(CheckRequest(cfg, BuildRuleIndexes(cfg), c.method, c.target, c.filename), c.page) << c.name;
    }
}

TEST(RequestChecks, OnlyTheFirst101PatternsCount) {
    Config cfg = qivReadConfig("/nonexistent-kestoval-conf/");
    for (int i = 0; i < 102; ++i) cfg.arrSQL.push_back("*p" + std::to_string(i) + "q*");
    const RuleIndexes rules = BuildRuleIndexes(cfg);
    EXPECT_TRUE(CheckRequest(cfg, rules, "GET", "/p100q", ""));
    EXPECT_FALSE(CheckRequest(cfg, rules, "GET", "/p101q", ""));
}

TEST(RequestChecks, AcceptEncodingRewrite) {
    const std::string token = KESTOVAL_NO_ENCODING_TOKEN;
    std::string upper = token;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        int32_t disgzip;
        std::optional<std::string_view> value;
        bool rewrite;
    } cases[] = {
        {1, std::nullopt, true}, {1, "gzip", true},      {1, "deflate", true}, {1, "", true},
        {1, token, false},       {1, upper, false},      {0, "gzip", false},   {2, "gzip", false},
    };
    for (const Case& c : cases) {
        Config cfg;
        cfg.nDisGZip = c.disgzip;
        EXPECT_EQ(RewritesAcceptEncoding(cfg, c.value), c.rewrite)
            << c.disgzip << " " << (c.value ? *c.value : "(none)");
    }
}

}  // namespace
}  // namespace kestoval
