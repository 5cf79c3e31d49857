/*
 * Tests the order in which CheckRequest refuses a request: the method check, then URL length, then
 * URL patterns against the raw target, then file-path patterns against the mapped filename. The
 * first refusal decides, and its page must equal the one the matching page builder makes.
 * FilePathRefusal is also tested on mod_proxy names, where the query and an escaped '?' or '#' end
 * the path. Further tests cover the cap on URL patterns and when RewritesAcceptEncoding fires.
 * Each case takes the config qivReadConfig gives for one path, changes some fields, and only then
 * builds the rule indexes, so the indexes see the changes.
 */
#include "core/request_checks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "core/pages.h"
#include "kestoval/build_settings.h"

namespace kestoval {
namespace {

// Each case names the config change, the request and the page expected, or std::nullopt when the
// request passes.
TEST(RequestChecks, FirstRefusalInOrderDecides) {
    struct Case {
        const char* name;
        std::function<void(Config&)> set;
        std::string method, target, filename;
        std::optional<std::string> page;
    };
    // Leaves the config as it was read, so only the default checks apply.
    const auto none = [](Config&) {};
    const auto url100 = [](Config& c) { c.nUrlLen = 100; };
    // Exactly 100 bytes ('/' plus 99 'a'), so it sits at url100's limit; t100 + "?" is 101 bytes,
    // one over, and draws UrlLenPage(100).
    const std::string t100 = "/" + std::string(99, 'a');
    // The 'method before length' case sends a 102-byte PUT and gets the method page, not the
    // length page. In 'short entry ends the list', "a" is shorter than two bytes, so "*a*" after
    // it is never tried, and "*b*" does not match "/a".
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
        // A fresh config for each case, so one case's change cannot carry into the next.
        Config cfg = qivReadConfig("/nonexistent-kestoval-conf/");
        c.set(cfg);
        // The indexes are built after c.set, so changes to arrSQL or arrBlockFilePath take effect.
        // The name is streamed so a failure says which case broke.
        EXPECT_EQ(CheckRequest(cfg, BuildRuleIndexes(cfg), c.method, c.target, c.filename), c.page) << c.name;
    }
}

// A proxied request's name is mod_proxy's "proxy:URL", query and all; the
// patterns judge the path the back end serves.
TEST(RequestChecks, FilePathPatternsOnProxiedNames) {
    // File-path checks are on, with one directory pattern, one ending pattern and one pattern that
    // must end at the name.
    Config cfg = qivReadConfig("/nonexistent-kestoval-conf/");
    cfg.nBlockFilePath = 1;
    cfg.arrBlockFilePath = {"*/private/*", "*.bak", "*/admin"};
    const RuleIndexes rules = BuildRuleIndexes(cfg);
    // A back-end prefix shaped like mod_proxy's "proxy:URL" name; each case appends a path and
    // maybe a query.
    const std::string back = "proxy:http://127.0.0.1:8081";
    const std::optional<std::string> bak = BlockFilePathPage("*.bak"), priv = BlockFilePathPage("*/private/*"),
                                     admin = BlockFilePathPage("*/admin");
    struct Case {
        std::string filename;
        std::optional<std::string> page;
    } cases[] = {
        {back + "/backup.bak", bak},
        {back + "/backup.bak?x=1", bak},
        {back + "/backup.bak?", bak},
        {back + "/BACKUP.BAK?a=b?c", bak},
        {back + "/admin?", admin},
        {"proxy:balancer://pool/backup.bak?x", bak},
        {"proxy:unix:/run/app.sock|http://localhost/backup.bak?x", bak},
        // Patterns that do not end at the name hold as before; the query is no path.
        {back + "/private/a.txt?x=1", priv},
        {back + "/open/a.txt?dir=/private/x", std::nullopt},
        {back + "/open/a.txt?f=backup.bak", std::nullopt},
        // An escaped '?' or '#' ends the name for a back end that decodes
        // first; before canonicalisation mod_proxy's name holds them decoded.
        {back + "/backup.bak%3Fx=1", bak},
        {back + "/backup.bak%3fx=1", bak},
        {back + "/backup.bak%23x", bak},
        {back + "/backup.bak#x", bak},
        {back + "/admin%3F", admin},
        // Matched whole too: the name is a .bak whichever way it is read.
        {back + "/x%3Fy.bak?q", bak},
        {back + "/private%3Fx/a.txt", std::nullopt},
        {back + "/a.txt%3Fx.txt", std::nullopt},
        {back + "/backup.bak%3", std::nullopt},
        {back + "/backup.bak%2", std::nullopt},
        // Both readings match: the earlier entry in list order names the refusal.
        {back + "/private/a.bak%23x.txt", priv},
        {back + "/backup.bak%3F/private/x", priv},
        // A local file's name has no query: '?' and '#' are part of it.
        {"/srv/www/backup.bak?x=1", std::nullopt},
        {"/srv/www/backup.bak#1", std::nullopt},
        {"/srv/www/proxy:/backup.bak?x=1", std::nullopt},
        {"/srv/www/private/a?b", priv},
    };
    // Both calls must give the same page: a plain GET of "/x" passes the earlier stages, so
    // CheckRequest's answer comes from the file-path stage alone.
    for (const Case& c : cases) {
        EXPECT_EQ(FilePathRefusal(cfg, rules, c.filename), c.page) << c.filename;
        EXPECT_EQ(CheckRequest(cfg, rules, "GET", "/x", c.filename), c.page) << c.filename;
    }
}

// Pushes 102 patterns, "*p0q*" through "*p101q*". Entry 100, the 101st, still refuses "/p100q".
// Entry 101 lies past the cap, so "/p101q" passes, and no earlier pattern such as "*p10q*" occurs
// in either target.
TEST(RequestChecks, OnlyTheFirst101PatternsCount) {
    Config cfg = qivReadConfig("/nonexistent-kestoval-conf/");
    for (int i = 0; i < 102; ++i) cfg.arrSQL.push_back("*p" + std::to_string(i) + "q*");
    const RuleIndexes rules = BuildRuleIndexes(cfg);
    // CheckRequest returns an optional page; EXPECT_TRUE and EXPECT_FALSE test whether a refusal
    // is present.
    EXPECT_TRUE(CheckRequest(cfg, rules, "GET", "/p100q", ""));
    EXPECT_FALSE(CheckRequest(cfg, rules, "GET", "/p101q", ""));
}

// A rewrite is expected only when nDisGZip is 1 and the header is absent or differs from the
// no-encoding token. An empty value is rewritten; the token in either case is not. The values 0
// and 2 never rewrite.
TEST(RequestChecks, AcceptEncodingRewrite) {
    const std::string token = KESTOVAL_NO_ENCODING_TOKEN;
    std::string upper = token;
    // An ASCII upper-cased copy of the token, to show that the token comparison ignores case.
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
        // A default-constructed Config with only nDisGZip set, so no file is read for these cases.
        Config cfg;
        cfg.nDisGZip = c.disgzip;
        EXPECT_EQ(RewritesAcceptEncoding(cfg, c.value), c.rewrite)
            << c.disgzip << " " << (c.value ? *c.value : "(none)");
    }
}

}  // namespace
}  // namespace kestoval
