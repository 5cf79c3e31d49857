/*
 * Tests the core's command handling against fixed answers: the dated MD5 digest that authorizes a
 * command path, the lookup of command suffixes, query-string parsing, the fixed HTML pages and the
 * rules for log file names. Expected digests are built independently through kMd5 and Md5HexUpper.
 * Page tests compare against files read from KESTOVAL_TESTDATA_DIR/commands. No test shares state
 * with another.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/Md5Digest.h"
#include "core/commands.h"
#include "core/text.h"
#include "kestoval/build_settings.h"

namespace kestoval {
namespace {

// Reads in binary mode so CR and NUL bytes compare exactly; an unreadable file gives an empty
// string rather than an exception.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(KESTOVAL_TESTDATA_DIR) + "/commands/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The unsigned char cast keeps bytes above 0x7F from reaching std::tolower as negative values,
// which is undefined.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The module hands the core APR-util's MD5; these tests the client's, which
// md5_test holds against APR-util's.
constexpr Md5Function kMd5 = velomin::Md5Digest;

// The 33-byte buffer holds the 32 hex digits of a 16-byte digest plus the terminator.
std::string Md5HexUpper(std::string_view text) {
    const auto digest = kMd5(text);
    char hex[33];
    return hextocstr(digest.data(), hex, digest.size());
}

// The digest covers the lower-cased password, then the build's salt, then the date as YYYY-MM-DD
// with a four-digit year, so 987-12-31 becomes 0987-12-31.
TEST(CommandDigest, HashesLowerCasedPasswordSaltAndPaddedDate) {
    EXPECT_EQ(ApacheCmdDigest("AbC", {2024, 5, 6}, kMd5), Md5HexUpper("abc" KESTOVAL_DIGEST_SALT "2024-05-06"));
    EXPECT_EQ(ApacheCmdDigest("x", {987, 12, 31}, kMd5), Md5HexUpper("x" KESTOVAL_DIGEST_SALT "0987-12-31"));
}

// The client's known answer for "secret" on that day, computed with md5sum:
// kestoval.ini holds strIniMd5("secret"), here in upper case.
TEST(CommandDigest, MatchesTheClientsKnownAnswer) {
    // The known answer holds only for the default salt, so builds with another salt skip this test
    // instead of failing it.
    if (std::string_view(KESTOVAL_DIGEST_SALT) != "qzv") GTEST_SKIP() << "the known answer assumes the default salt";
    EXPECT_EQ(ApacheCmdDigest("CF1D0BA8A140B9D0075F2DC6DD77E22A", {2008, 3, 7}, kMd5),
              "A6847D06A99F97E24EF634C1C8FCA906");
}

// A match returns the path text that follows the prefix and digest; nullopt means the command is
// refused. Prefix, digest and password compare in any case. Yesterday's digest, another password's
// digest, an empty password's digest, 31 digits and the log prefix are all refused.
TEST(CommandDigest, AuthorizesOnlyTodaysDigestInAnyCase) {
    const LocalDate today{2024, 3, 1};
    const LocalDate yesterday{2024, 2, 29};
    const std::string pw = "5F4DCC3B5AA765D61D8327DEB882CF99";
    const std::string good = ApacheCmdDigest(pw, today, kMd5);
    const std::string prefix(kMonitorCmdPrefix);
    struct Case {
        const char* name;
        std::string path;
        std::string password;
        std::optional<std::string> rest;
    } cases[] = {
        {"upper digest", prefix + good + "/dir/", pw, "/dir/"},
        {"lower digest", prefix + lower(good) + "/dir/", pw, "/dir/"},
        {"upper prefix", "/QIVSHOWAPACHELOG/" + good + "/x", pw, "/x"},
        {"password in other case", prefix + good, lower(pw), ""},
        {"yesterday", prefix + ApacheCmdDigest(pw, yesterday, kMd5) + "/dir/", pw, std::nullopt},
        {"wrong password", prefix + ApacheCmdDigest("other", today, kMd5) + "/dir/", pw, std::nullopt},
        {"empty password", prefix + ApacheCmdDigest("", today, kMd5) + "/dir/", "", std::nullopt},
        {"digest cut short", prefix + good.substr(0, 31), pw, std::nullopt},
        {"other prefix", std::string(kLogCmdPrefix) + good + "/dir", pw, std::nullopt},
    };
    // ASSERT ends the test on a presence mismatch, so *c.rest is read only when a value is
    // expected.
    for (const auto& c : cases) {
        auto rest = AuthorizeCommand(c.path, kMonitorCmdPrefix, c.password, today, kMd5);
        ASSERT_EQ(rest.has_value(), c.rest.has_value()) << c.name;
        if (rest) {
            EXPECT_EQ(std::string(*rest), *c.rest) << c.name;
        }
    }
}

// A path of exactly 256 bytes still counts as the module's own; 257 bytes does not.
TEST(CommandDigest, OwnPathsStopAt256Bytes) {
    std::string path = "/qivreadapachelog/";
    path.resize(256, 'a');
    EXPECT_TRUE(IsOwnCommandPath(path, kLogCmdPrefix));
    EXPECT_FALSE(IsOwnCommandPath(path + "a", kLogCmdPrefix));
    EXPECT_FALSE(IsOwnCommandPath("/qivReadApacheLog", kLogCmdPrefix));
}

// Suffixes match by case-insensitive prefix, so '/DIRECTORY' is kDir. The script and status
// switches need the slash after their digit, while '/restart' does not.
TEST(CommandLookup, MonitorCommandsArePrefixTestsInTableOrder) {
    const std::pair<const char*, MonitorCommand> cases[] = {
        {"/dir", MonitorCommand::kDir},           {"/dir/", MonitorCommand::kDir},
        {"/DIRECTORY", MonitorCommand::kDir},     {"/script/1/", MonitorCommand::kScriptOn},
        {"/script/0/x", MonitorCommand::kScriptOff}, {"/script/1", MonitorCommand::kUnknown},
        {"/status/1/", MonitorCommand::kStatusOn}, {"/Status/0/", MonitorCommand::kStatusOff},
        {"/status/1", MonitorCommand::kUnknown},  {"/restart/1/", MonitorCommand::kRestart},
        {"/restart", MonitorCommand::kRestart},   {"/di", MonitorCommand::kUnknown},
        {"", MonitorCommand::kUnknown},           {"dir", MonitorCommand::kUnknown},
    };
    for (const auto& [text, cmd] : cases) EXPECT_EQ(FindMonitorCommand(text), cmd) << text;
}

// The whole path size is checked too: '/file/a.html' is kFile at 255 bytes and unknown at 256.
TEST(CommandLookup, LogFileCommandOnlyUpTo255Bytes) {
    const struct {
        const char* text;
        size_t path_size;
        LogCommand cmd;
    } cases[] = {
        {"/dir/", 55, LogCommand::kDir},       {"/DIR", 54, LogCommand::kDir},
        {"/file/a.html", 62, LogCommand::kFile}, {"/file/a.html", 255, LogCommand::kFile},
        {"/file/a.html", 256, LogCommand::kUnknown}, {"/del/", 55, LogCommand::kDel},
        {"/delete-all", 61, LogCommand::kDel}, {"/di", 53, LogCommand::kUnknown},
        {"/file", 55, LogCommand::kUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(FindLogCommand(c.text, c.path_size), c.cmd) << c.text << " " << c.path_size;
}

// Keys are decoded and compared in any case, and the first match wins. Values decode '+' to a
// space and valid %XX escapes, and keep bad escapes as written. A value stops at a decoded NUL and
// holds at most capacity minus one bytes: capacity 4 turns 'abcdef' into 'abc'.
TEST(QueryParsing, FindsKeysLikeAFormDecoder) {
    const struct {
        const char* args;
        const char* key;
        size_t capacity;
        std::optional<std::string> value;
    } cases[] = {
        {"a=1&b=2", "b", 64, "2"},
        {"A=1", "a", 64, "1"},
        {"a=1&a=2", "a", 64, "1"},
        {"dn=www.example.com+x", "dn", 64, "www.example.com x"},
        {"dn=%41%2b%zz", "dn", 64, "A+%zz"},
        {"d%6E=x", "dn", 64, "x"},
        {"&&dn&dn=y", "dn", 64, "y"},
        {"dn=", "dn", 64, ""},
        {"dn=abcdef", "dn", 4, "abc"},
        {"dn=a%00b", "dn", 64, "a"},
        {"xdn=1&dnx=2", "dn", 64, std::nullopt},
        {"", "dn", 64, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_form_from_string(c.args, c.key, c.capacity), c.value) << c.args;
}

// Leading whitespace is skipped, and a single sign must touch the digits. Parsing stops at the
// first non-digit and clamps to int32, so 2147483648 gives the maximum and '- 7' gives 0.
TEST(QueryParsing, NumbersSaturateInsteadOfOverflowing) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0},          {"abc", 0},           {"  42x", 42},         {"\t-5", -5},
        {"+7", 7},        {"- 7", 0},           {"2147483647", kMax},  {"2147483648", kMax},
        {"-2147483648", kMin}, {"-2147483649", kMin}, {"99999999999999999999999", kMax},
        {"-99999999999999999999999", kMin},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseQueryNumber(text), value) << '"' << text << '"';
}

// A null query yields the defaults. Parsed values replace them unchecked, so a negative shownum
// passes through and the unknown key 's' is ignored.
TEST(QueryParsing, MonitorQueryDefaultsAndCut) {
    MonitorQuery none = ParseMonitorQuery(nullptr);
    EXPECT_EQ(none.showtype, "");
    EXPECT_EQ(none.dn, "all");
    EXPECT_EQ(none.reftime, 50);
    EXPECT_EQ(none.logreftime, 30);
    EXPECT_EQ(none.shownum, 100);

    MonitorQuery q = ParseMonitorQuery("s=0.5&shownum=-3&reftime=0&dn=Host.Example&logreftime=3000&showtype=3");
    EXPECT_EQ(q.showtype, "3");
    EXPECT_EQ(q.dn, "Host.Example");
    EXPECT_EQ(q.reftime, 0);
    EXPECT_EQ(q.logreftime, 3000);
    EXPECT_EQ(q.shownum, -3);

    // Only the first 255 bytes of the query are read.
    std::string args = "x=" + std::string(250, 'y') + "&shownum=5";
    // 'x=', 250 bytes and '&' fill 253 bytes. Only '&sh' of the key then fits in the first 255, so
    // shownum keeps 100.
    EXPECT_EQ(ParseMonitorQuery(args.c_str()).shownum, 100);
    args = "x=" + std::string(243, 'y') + "&shownum=56";  // cut after "5"
    // 2 + 243 + 1 + 8 = 254 bytes come before the value, which leaves room for its '5' alone.
    EXPECT_EQ(ParseMonitorQuery(args.c_str()).shownum, 5);
}

// The marker text is the only difference between the two password pages: erasing its first
// occurrence from the golden page must give the page built without it.
TEST(CommandPages, MatchTheirGoldenBytes) {
    EXPECT_EQ(PasswordErrorPage(true), golden("password_error.html"));
    EXPECT_EQ(MonitorUnknownPage(), golden("unknown_command.html"));
    EXPECT_EQ(SwitchAnswerPage(MonitorCommand::kScriptOn), golden("script_on.html"));
    std::string without = PasswordErrorPage(false);
    EXPECT_EQ(without.find("qiv_password_error"), std::string::npos);
    std::string with = golden("password_error.html");
    EXPECT_EQ(without, with.erase(with.find(kPasswordMarkerText), kPasswordMarkerText.size()));
}

// Per these cases, an hourly name needs four leading digits and a lower-case '.html' ending. A
// file name is refused when it is empty, '.', '..', a path like '../x.html' or contains a
// backslash, while '...' passes.
TEST(LogNames, ListingAndFileRules) {
    const struct {
        const char* name;
        bool hourly;
        bool file;
    } cases[] = {
        {"2024-05-06-13.html", true, true},
        {"1999x.html", true, true},
        {"2024-05-06-13.htm", false, true},
        {"2024-05-06-13.HTML", false, true},
        {"abcd-05-06-13.html", false, true},
        {"202.html", false, true},
        {"notes.txt", false, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"../x.html", false, false},
        {"a\\b", false, false},
        {"...", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHourlyLogName(c.name), c.hourly) << c.name;
        EXPECT_EQ(IsLogFileName(c.name), c.file) << c.name;
    }
}

// The name is HTML-escaped in both the href and the link text; the directory key goes into the
// href as given.
TEST(LogNames, LinksEscapeTheName) {
    std::string out;
    AppendLogLink(out, "ABC", "2024'<x>&\".html");
    EXPECT_EQ(out,
              "<br><a href='/qivReadApacheLog/ABC/file/2024&#39;&lt;x&gt;&amp;&quot;.html'>"
              "2024&#39;&lt;x&gt;&amp;&quot;.html</a>");
}

}  // namespace
}  // namespace kestoval
