/*
 * Checks the block pages that pages.h builds and the helpers that fill their templates. The pages
 * are compared whole with golden files, then line by line: each is CR LF text with the title,
 * message and alert at fixed places, and the method page has its own shorter layout. Values taken
 * from the request are checked for HTML escaping in the message line and for JavaScript escaping
 * in the alert line. The fill helpers and str_replace are checked for what they replace and for
 * cutting their results to a fixed size.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/gbk_texts.h"
#include "core/pages.h"

namespace kestoval {
namespace {

// A missing file fails the test and yields an empty string, so the comparison fails too.
std::string ReadGolden(const std::string& name) {
    std::ifstream in(std::string(KESTOVAL_TESTDATA_DIR) + "/golden/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits a page at CR LF; false when some line is not ended that way.
bool SplitCrLf(const std::string& page, std::vector<std::string>& lines) {
    size_t pos = 0;
    while (pos < page.size()) {
        size_t end = page.find("\r\n", pos);
        if (end == std::string::npos) return false;
        std::string line = page.substr(pos, end - pos);
        // A lone CR or LF inside a line also counts as a bad ending.
        if (line.find_first_of("\r\n") != std::string::npos) return false;
        lines.push_back(line);
        pos = end + 2;
    }
    return true;
}

// Turns the string_view texts of gbk_texts.h into strings so they can be joined with +.
std::string S(std::string_view v) { return std::string(v); }

TEST(BlockPages, MatchTheGoldenFiles) {
    EXPECT_EQ(ReqMetPage("PUT"), ReadGolden("reqmet_PUT.html"));
    EXPECT_EQ(UrlLenPage(100), ReadGolden("urllen_100.html"));
}

// lines[4] holds the title, lines[19] the message, lines[23] the frame check, lines[25] the alert
// and lines[27] the stop; numbers such as -1 and the largest int32 go into the text as they are.
TEST(BlockPages, LayoutOfEveryPage) {
    using namespace gbk;
    struct Case {
        const char* name;
        std::string page;
        std::string title;
        std::string message;
    } cases[] = {
        {"url length", UrlLenPage(-1), S(kTitleProWebsiteFirewall), S(kUrlLenBefore) + "-1" + S(kUrlLenAfter)},
        {"sql", BlockSqlPage("*select*"), S(kTitleProFirewall),
         S(kBlockSqlBefore) + "*select*" + S(kBlockSqlAfter)},
        {"file path", BlockFilePathPage("*.mdb"), S(kTitleProFirewall),
         S(kBlockFilePathBefore) + "*.mdb" + S(kBlockFilePathAfter)},
        {"script trojan", BlockMumaPage(), S(kTitleProFirewall), S(kBlockMuma)},
        {"page trojan", BlockGuamaPage(), S(kTitleProFirewall), S(kBlockGuama)},
        {"post size", PostSizePage(2147483647), S(kTitleProFirewall),
         S(kPostSizeBefore) + "2147483647" + S(kPostSizeAfter)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        ASSERT_TRUE(SplitCrLf(c.page, lines)) << c.name;
        ASSERT_EQ(lines.size(), 31u) << c.name;
        EXPECT_EQ(lines[4], "<title>" + c.title + " www.nuvaro.net</title>") << c.name;
        EXPECT_EQ(lines[19], "<p align=\"center\"><font size=\"3\">" + c.message + "</font></p>") << c.name;
        EXPECT_EQ(lines[23], "\tif (top.location != self.location)") << c.name;
        EXPECT_EQ(lines[25], "\t\twindow.alert ('" + c.message + "');") << c.name;
        EXPECT_EQ(lines[27], "\tdocument.execCommand(\"stop\");") << c.name;
    }
}

// Outside values cannot leave their place in the page; ordinary ones are untouched.
TEST(BlockPages, OutsideValuesAreEscaped) {
    using namespace gbk;
    // The HTML form escapes <, > and & and keeps quotes; the script form writes <, ', " and
    // backslash as \x escapes and leaves >. A 0x5C that follows a GBK lead byte belongs to that
    // character and is not escaped.
    struct Case {
        const char* name;
        std::string page;
        size_t message_line, alert_line;
        std::string html, script;  // the value as it must appear in each place
        std::string before, after;
    } cases[] = {
        {"method keeps its case", ReqMetPage("pUt"), 19, 23, "pUt", "pUt", S(kReqMetBefore), S(kReqMetAfter)},
        {"method with markup", ReqMetPage("<b>&\"x\""), 19, 23, "&lt;b&gt;&amp;\"x\"", "\\x3cb>&\\x22x\\x22",
         S(kReqMetBefore), S(kReqMetAfter)},
        {"quote of the framed alert", BlockSqlPage("*'*or*'1'='1*"), 19, 25, "*'*or*'1'='1*",
         "*\\x27*or*\\x27" "1\\x27=\\x27" "1*", S(kBlockSqlBefore), S(kBlockSqlAfter)},
        {"script end and backslash", BlockFilePathPage("*</script>\\*"), 19, 25, "*&lt;/script&gt;\\*",
         "*\\x3c/script>\\x5c*", S(kBlockFilePathBefore), S(kBlockFilePathAfter)},
        {"GBK trail byte 5C is no backslash", BlockSqlPage("\x95\x5c'"), 19, 25, "\x95\x5c'", "\x95\x5c\\x27",
         S(kBlockSqlBefore), S(kBlockSqlAfter)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        ASSERT_TRUE(SplitCrLf(c.page, lines)) << c.name;
        EXPECT_EQ(lines[c.message_line],
                  "<p align=\"center\"><font size=\"3\">" + c.before + c.html + c.after + "</font></p>")
            << c.name;
        // An alert at lines[25] is the live one inside the frame check; at lines[23] it belongs to
        // the method page, whose alert is commented out and uses double quotes.
        const bool framed = c.alert_line == 25;
        EXPECT_EQ(lines[c.alert_line], framed ? "\t\twindow.alert ('" + c.before + c.script + c.after + "');"
                                              : "\t//window.alert (\"" + c.before + c.script + c.after + "\");")
            << c.name;
    }
}

// The method page has 28 lines and another title; its script block opens at lines[22] and the stop
// comes right after the commented alert.
TEST(BlockPages, MethodPageCommentsOutItsAlert) {
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitCrLf(ReqMetPage("DELETE"), lines));
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[4], "<title>" + S(gbk::kTitleFirewall) + " www.nuvaro.net</title>");
    EXPECT_EQ(lines[22], "<script type=\"text/javascript\" language=\"javascript\">");
    EXPECT_EQ(lines[24], "\tdocument.execCommand(\"stop\");");
}

// --- template fills -----------------------------------------------------------

TEST(TemplateFills, Placeholders) {
    struct Case {
        const char* name;
        std::string got, want;
    } cases[] = {
        {"three occurrences", strrepl2("{!postkey!}a{!postkey!}{!postkey!}", "kw"), "kwakwkw"},
        {"no placeholder", strrepl2("<p>blocked</p>", "kw"), "<p>blocked</p>"},
        {"other letter case kept", strrepl2("{!POSTKEY!} {!PostKey!}", "kw"), "{!POSTKEY!} {!PostKey!}"},
        {"inserted text not searched again", strrepl2("[{!postkey!}]", "x{!postkey!}y"), "[x{!postkey!}y]"},
        {"half a placeholder", strrepl2("{!postkey!{!postkey!}", "k"), "{!postkey!k"},
        {"address placeholder", strreplip("ip={!postip!} key={!postkey!}", "10.0.0.1"),
         "ip=10.0.0.1 key={!postkey!}"},
        {"GET placeholder", strrepl("{!getkey!}{!postkey!}", "\xd6\xd0"), "\xd6\xd0{!postkey!}"},
        {"empty template", strrepl("", "kw"), ""},
    };
    // Placeholders match in exact case only, and inserted text is not searched again, so a value
    // that holds a placeholder stays as it is. strrepl2 fills {!postkey!}, strreplip fills
    // {!postip!} and strrepl fills {!getkey!}.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The template is 819 placeholders, 8190 bytes; filled with 40 bytes each it would be 32760 bytes,
// and it is cut to 10239.
TEST(TemplateFills, CutToTheWorkArea) {
    std::string tmpl;
    while (tmpl.size() + 10 <= 8191) tmpl += "{!getkey!}";
    std::string filled = strrepl(tmpl, std::string(40, 'k'));
    EXPECT_EQ(filled, std::string(10239, 'k'));

    // The cut falls inside plain text after a replacement too.
    std::string tail = strrepl("{!getkey!}" + std::string(300, 't'), std::string(10000, 'k'));
    // 10000 bytes of value leave room for 239 of the 300 bytes after it.
    EXPECT_EQ(tail, std::string(10000, 'k') + std::string(239, 't'));
}

TEST(StrReplace, Cases) {
    struct Case {
        const char* name;
        std::string search, replace, subject;
        size_t nbuf;
        std::optional<std::string> want;
    } cases[] = {
        {"empty search", "", "x", "abc", 100, std::nullopt},
        {"empty replace", "a", "", "abc", 100, std::nullopt},
        {"empty subject", "a", "x", "", 100, std::nullopt},
        {"no occurrence", "z", "x", "abc", 100, "abc"},
        {"every occurrence", "ab", "*", "abcabxab", 100, "*c*x*"},
        {"no overlap", "aa", "b", "aaa", 100, "ba"},
        {"masking keeps length", "bad", "***", "a bad word, bad", 16, "a *** word, ***"},
        {"cut to nbuf - 1", "a", "xyz", "aaaa", 8, "xyzxyzx"},
        {"cut inside plain text", "q", "r", "abcdefgh", 5, "abcd"},
    };
    // Empty search, replacement or subject gives nullopt. Matches are taken left to right without
    // overlap, so "aaa" gives "ba", and the result is cut to nbuf - 1 bytes: four "xyz" would make
    // 12 bytes, cut to 7 with nbuf 8.
    for (const auto& c : cases) EXPECT_EQ(str_replace(c.search, c.replace, c.subject, c.nbuf), c.want) << c.name;
}

}  // namespace
}  // namespace kestoval
