/*
 * Tests how the configuration loaders turn a directory of files into a Config. The cases cover key
 * and value parsing in kestoval.ini, per-list caps on rows and entry length, the built-in lists,
 * template capacities, removal of a leading byte-order mark, and survival of junk input. Each case
 * writes its files through ConfDir into a private temporary directory, which is deleted when the
 * object goes out of scope, so no case sees another's files. Every loader reads from disk, so the
 * tests use the real file system.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"

namespace kestoval {
namespace {

namespace fs = std::filesystem;

// A configuration directory of the test's own, removed afterwards.
class ConfDir {
public:
    // mkdtemp replaces the trailing XXXXXX in place, which is why tmpl is a mutable string; a
    // failure throws so no test runs without its directory.
    ConfDir() {
        std::string tmpl = (fs::temp_directory_path() / "kestoval-conf-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
    }
    // The error_code overload keeps the destructor from throwing; anything left behind is ignored.
    ~ConfDir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Gives the directory with a trailing slash, the form these tests pass to qivReadConfig.
    std::string dir() const { return dir_.string() + "/"; }
    // Binary mode with truncation puts the exact bytes on disk, with NULs, CRs and marks included;
    // the path is returned for the loaders that take one.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }

private:
    fs::path dir_;
};

// A newline follows every entry, the last one included, so a list compares as the text of a file.
std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Only kestoval.ini exists here, so every list and template takes its default; the directory is
// removed when this returns, after loading.
Config LoadIni(const std::string& ini) {
    ConfDir d;
    d.write("kestoval.ini", ini);
    return qivReadConfig(d.dir());
}

// --- kestoval.ini -------------------------------------------------------------

struct NumberCase {
    const char* name;
    std::string ini;
    // Reads the field as int64_t so that unsigned and signed fields share one table and a wrapped
    // urllen shows as 4294967295.
    std::function<int64_t(const Config&)> field;
    int64_t want;
};

auto BlockSql = [](const Config& c) -> int64_t { return c.nBlockSql; };
auto UrlLen = [](const Config& c) -> int64_t { return c.nUrlLen; };
auto PostSize = [](const Config& c) -> int64_t { return c.nPostSize; };

// Blanks anywhere in a line vanish, and keys ignore case. Flag keys keep their default unless the
// value is exactly one accepted digit, so 'blocksql=01' and 'off' keep 1 and 'disgzip=11' keeps 0.
// Numbers take their leading digits. urllen stores negatives as unsigned 32-bit, so -100 becomes
// 2^32 - 100 = 4294967196, and five digits give 0. postsize saturates at ten digits and gives 0 at
// eleven characters. The first duplicate wins, and ';' starts a comment.
TEST(IniKeys, ValueRules) {
    // This line is 10 + 600 = 610 bytes, over 512, so it is dropped and the urllen line after it
    // still counts.
    const std::string long_line = "urllen=10=" + std::string(600, 'x');
    const NumberCase cases[] = {
        {"blanks vanish and keys ignore case", " BLOCK SQL\t =  0 \r\n", BlockSql, 0},
        {"absent key takes its default", "urllen=5\n", BlockSql, 1},
        {"blocksql 2 switches off", "blocksql=2\n", BlockSql, 2},
        {"longer text starting with a flag", "blocksql=01\n", BlockSql, 1},
        {"other text", "blocksql=off\n", BlockSql, 1},
        {"disgzip 1", "disgzip=1\n", [](const Config& c) -> int64_t { return c.nDisGZip; }, 1},
        {"disgzip 11", "disgzip=11\n", [](const Config& c) -> int64_t { return c.nDisGZip; }, 0},
        {"RepGetKeyWord 2", "RepGetKeyWord=2\n", [](const Config& c) -> int64_t { return c.nRepGetKeyWord; }, 2},
        {"RepGetKeyWord 3", "RepGetKeyWord=3\n", [](const Config& c) -> int64_t { return c.nRepGetKeyWord; }, 0},
        {"postip 2", "postip=2\n", [](const Config& c) -> int64_t { return c.nPostIp; }, 2},
        {"blockmuma absent after a 2", "postip=2\n", [](const Config& c) -> int64_t { return c.nBlockMuma; }, 1},
        {"blockmuma 0 stays on", "blockmuma=0\n", [](const Config& c) -> int64_t { return c.nBlockMuma; }, 1},
        {"blockguama 2", "blockguama=2\n", [](const Config& c) -> int64_t { return c.nBlockGuama; }, 2},
        {"chkreqmet 0", "chkreqmet=0\n", [](const Config& c) -> int64_t { return c.nchkReqMet; }, 0},
        {"chkreqmet no", "chkreqmet=no\n", [](const Config& c) -> int64_t { return c.nchkReqMet; }, 1},
        {"blockfilepath 1", "BlockFilePath=1\n", [](const Config& c) -> int64_t { return c.nBlockFilePath; }, 1},
        {"ChkPostKeyWord 1", "chkpostkeyword=1\n", [](const Config& c) -> int64_t { return c.nChkPostKeyWord; }, 1},
        {"BlockPostKeyWord 1", "BlockPostKeyWord=1\n",
         [](const Config& c) -> int64_t { return c.nBlockPostKeyWord; }, 1},
        {"ChkGetKeyWord 1", "ChkGetKeyWord=1\n", [](const Config& c) -> int64_t { return c.nChkGetKeyWord; }, 1},
        {"BlockGetKeyWord 1", "BlockGetKeyWord=1\n", [](const Config& c) -> int64_t { return c.nBlockGetKeyWord; }, 1},
        {"urllen 9999", "urllen=9999\n", UrlLen, 9999},
        {"urllen five digits", "urllen=10000\n", UrlLen, 0},
        {"urllen negative wraps", "urllen=-1\n", UrlLen, 4294967295LL},
        {"urllen -100", "urllen=-100\n", UrlLen, 4294967196LL},
        {"urllen leading digits", "urllen=12ab\n", UrlLen, 12},
        {"urllen plus sign", "urllen=+50\n", UrlLen, 50},
        {"urllen no digits", "urllen=abc\n", UrlLen, 0},
        {"urllen empty", "urllen=\n", UrlLen, 0},
        {"first duplicate wins", "urllen=10\nurllen=20\n", UrlLen, 10},
        {"comment line", ";urllen=10\n", UrlLen, 0},
        {"leading = passed over", "==urllen=40\n", UrlLen, 40},
        {"line over 512 ignored", long_line + "\nurllen=20\n", UrlLen, 20},
        {"a 999-byte piece ends a line", std::string(999, 'x') + "urllen=30\n", UrlLen, 30},
        {"postsize ten digits saturate", "postsize=9999999999\n", PostSize, 2147483647},
        {"postsize max", "postsize=2147483647\n", PostSize, 2147483647},
        {"postsize negative", "postsize=-999999999\n", PostSize, -999999999},
        {"postsize eleven chars", "postsize=-9999999999\n", PostSize, 0},
        {"postsize leading digits", "postsize=1024k\n", PostSize, 1024},
    };
    // Each case loads its own directory, so a default checked here is never changed by another
    // case's file.
    for (const auto& c : cases) {
        EXPECT_EQ(c.field(LoadIni(c.ini)), c.want) << c.name;
    }
}

// Text values follow the same line rules but keep their case. '==' before the value acts as one
// separator, a later '=' ends the value, and a line without '=' is passed over. The two fields
// keep at most 127 and 63 bytes.
TEST(IniKeys, TextValues) {
    struct Case {
        const char* name;
        std::string ini;
        std::string password;
        std::string username;
    } cases[] = {
        {"nothing after =", "password=\n", "", ""},
        {"second = run skipped", "password==x\n", "x", ""},
        {"a later = ends the value", "password=a=b\n", "a", ""},
        {"first line wins", "password=first\npassword=second\n", "first", ""},
        {"value keeps its case", "PassWord = AbC\r\n", "AbC", ""},
        {"capacities", "password=" + std::string(200, 'p') + "\nusername=" + std::string(100, 'u') + "\n",
         std::string(127, 'p'), std::string(63, 'u')},
        {"line without =", "password\nusername=me\n", "", "me"},
    };
    for (const auto& c : cases) {
        Config cfg = LoadIni(c.ini);
        EXPECT_EQ(cfg.strPassWord, c.password) << c.name;
        EXPECT_EQ(cfg.strUserName, c.username) << c.name;
    }
}

// qivReadIniStr returns 0 when the file is absent and 1 when it was read, whether or not the key
// was found. It clears val in both cases, so a stale value never survives. The key matches in any
// case.
TEST(IniKeys, ReadIniStrReportsTheFile) {
    ConfDir d;
    std::string val = "stale";
    EXPECT_EQ(qivReadIniStr(d.path("none.ini"), "urllen", val), 0);
    EXPECT_EQ(val, "");
    d.write("k.ini", "urllen=7\n");
    val = "stale";
    EXPECT_EQ(qivReadIniStr(d.path("k.ini"), "postsize", val), 1);
    EXPECT_EQ(val, "");
    EXPECT_EQ(qivReadIniStr(d.path("k.ini"), "URLLEN", val), 1);
    EXPECT_EQ(val, "7");
}

// With no files, the scalars take their defaults and the read lists stay empty. arrBlockMuma,
// arrBlockGuama, arrBlockGuamaEx and arrIIsLogScriptName still come built in, and their counts and
// sample entries are pinned here.
TEST(Config, EmptyDirectoryGivesDefaultsAndBuiltIns) {
    ConfDir d;
    Config cfg = qivReadConfig(d.dir());
    Config defaults;
    EXPECT_EQ(cfg.nDisGZip, 0);
    EXPECT_EQ(cfg.nBlockMuma, 1);
    EXPECT_EQ(cfg.nBlockGuama, 1);
    EXPECT_EQ(cfg.nchkReqMet, 1);
    EXPECT_EQ(cfg.nBlockSql, 1);
    EXPECT_EQ(cfg.nBlockFilePath, 0);
    EXPECT_EQ(cfg.nUrlLen, 0u);
    EXPECT_EQ(cfg.nPostSize, 0);
    EXPECT_EQ(cfg.strPassWord, "");
    EXPECT_TRUE(cfg.arrPostKeyc.empty());
    EXPECT_TRUE(cfg.arrSQL.empty());
    EXPECT_EQ(cfg.strGetShow, "");
    EXPECT_EQ(cfg.arrBlockMuma.size(), 4u);
    EXPECT_EQ(cfg.arrBlockGuama, RuleList{"*<*script*src*=*http://%*%*%*%*%*>*<*/*script*>*"});
    ASSERT_EQ(cfg.arrBlockGuamaEx.size(), 3u);
    EXPECT_EQ(cfg.arrBlockGuamaEx[1], "*<*SCRIPT*language*=*JScript.Encode*src*=*>*<*/script*>*");
    EXPECT_EQ(cfg.arrIIsLogScriptName,
              (RuleList{".php", ".htm", ".html", ".cgi", ".txt", ".shtm", ".shtml", ".stm", ".asp"}));
}

// --- rule lists ---------------------------------------------------------------

TEST(RuleLists, LoaderRules) {
    // 1500 distinct entries, more than either row cap below.
    std::vector<std::string> many;
    for (int i = 0; i < 1500; ++i) many.push_back("k" + std::to_string(i));
    // max_lines caps the rows and max_chars the entry length. The cases show the rules: ';' after
    // blanks starts a comment, and blanks and CRs vanish. ASCII letters are lowered, even as a GBK
    // trail byte, and a NUL ends a line. Entries under two bytes or over max_chars are dropped
    // whole. Lines over 999 bytes arrive in pieces (1500 = 999 + 501), and a cap of 1000 rows
    // admits 1001.
    struct Case {
        const char* name;
        std::string file;
        int max_lines, max_chars;
        RuleList want;
    } cases[] = {
        {"comments, blanks, short lines", "; a comment\n a b c \r\n\tX\n\n;x\nAB\nz\n", 1000, 32, {"abc", "ab"}},
        {"comment after blanks", "  ;ab\ncd\n", 1000, 32, {"cd"}},
        {"CR does not split", "ab\rcd\n", 1000, 32, {"abcd"}},
        {"over-long skipped whole", std::string(33, 'a') + "\n" + std::string(32, 'B') + "\n", 1000, 32,
         {std::string(32, 'b')}},
        {"GBK trail byte lower-cased", "\xb0\x41Z\n\xd6\xd0\xce\xc4\n", 1000, 32, {"\xb0\x61z", "\xd6\xd0\xce\xc4"}},
        {"NUL ends a line's text", std::string("ab\0cd\nef\n", 9), 1000, 32, {"ab", "ef"}},
        {"last line without newline", "ab\ncd", 1000, 32, {"ab", "cd"}},
        {"long line comes in pieces", std::string(1500, 'q') + "\n", 100, 1000,
         {std::string(999, 'q'), std::string(501, 'q')}},
        {"piece over the entry cap skipped", std::string(1500, 'q') + "\n", 100, 600, {std::string(501, 'q')}},
        {"row cap", Lines(many), 1000, 32, RuleList(many.begin(), many.begin() + 1001)},
        {"small row cap", Lines(many), 100, 32, RuleList(many.begin(), many.begin() + 101)},
    };
    // A return of 1 means the file was read; the kListPostKeyc type sends the rows to arrPostKeyc.
    for (const auto& c : cases) {
        ConfDir d;
        Config cfg;
        EXPECT_EQ(qivReadConfigFile(cfg, d.write("list.txt", c.file), kListPostKeyc, c.max_lines, c.max_chars), 1)
            << c.name;
        EXPECT_EQ(cfg.arrPostKeyc, c.want) << c.name;
    }
}

// The scans make each keyword's UTF-8 form from the entry as written: lowering
// turns the GBK character B0 41 into B0 61.
TEST(RuleLists, KeywordListsKeepTheirEntriesAsWrittenToo) {
    ConfDir d;
    // The entries hold an upper-case GBK trail byte, a spaced entry, a one-byte line and upper
    // case, so the stored and written forms differ only in case.
    const std::string file = d.write("list.txt", "\xb0\x41Z\n a B \nx\nCD\n");
    // Every keyword list type keeps a second copy as written, with blanks removed and short lines
    // dropped but case kept. AsWritten maps the stored list to that copy by address.
    for (int type : {kListPostKeyb, kListPostKeyc, kListPostKeybEx, kListPostKeycEx, kListGetKeyb, kListGetKeyc,
                     kListGetKeyd}) {
        Config cfg;
        ASSERT_EQ(qivReadConfigFile(cfg, file, type, 1000, 32), 1) << type;
        EXPECT_EQ(*ListOfType(cfg, type), (RuleList{"\xb0\x61z", "ab", "cd"})) << type;
        ASSERT_NE(WrittenListOfType(cfg, type), nullptr) << type;
        EXPECT_EQ(*WrittenListOfType(cfg, type), (RuleList{"\xb0\x41Z", "aB", "CD"})) << type;
        EXPECT_EQ(&AsWritten(*ListOfType(cfg, type), *WrittenListOfType(cfg, type)), WrittenListOfType(cfg, type));
    }
    Config cfg;
    // A list type without an as-written copy reports nullptr.
    EXPECT_EQ(WrittenListOfType(cfg, kListPostDna), nullptr);
    // A list made by hand stands for itself.
    cfg.arrGetKeyc = {"ab"};
    EXPECT_EQ(&AsWritten(cfg.arrGetKeyc, cfg.written.getKeyc), &cfg.arrGetKeyc);
}

// A missing file returns 0 and stores nothing; an unknown type returns 0 even for a readable file.
TEST(RuleLists, MissingFileOrUnknownTypeStoresNothing) {
    ConfDir d;
    Config cfg;
    EXPECT_EQ(qivReadConfigFile(cfg, d.path("absent.txt"), kListSql, 100, 1000), 0);
    EXPECT_TRUE(cfg.arrSQL.empty());
    EXPECT_EQ(qivReadConfigFile(cfg, d.write("x.txt", "abc\n"), 4242, 100, 1000), 0);
}

// Each file lands in its own table with its own caps.
TEST(RuleLists, EachFileFillsItsTable) {
    ConfDir d;
    // longest is each list's entry cap, and rows is the stored count, one more than its line cap
    // of 100 or 1000.
    struct Case {
        const char* file;
        RuleList Config::*table;
        size_t longest;
        size_t rows;
    } cases[] = {
        {"scriptname.txt", &Config::arrScriptName, 32, 101},
        {"postdna.txt", &Config::arrPostDna, 128, 1001},
        {"postkeyb.txt", &Config::arrPostKeyb, 32, 1001},
        {"postkeyc.txt", &Config::arrPostKeyc, 32, 1001},
        {"postkeybex.txt", &Config::arrPostKeybEx, 32, 1001},
        {"postkeycex.txt", &Config::arrPostKeycEx, 32, 1001},
        {"postip.txt", &Config::arrPostIp, 32, 1001},
        {"getdna.txt", &Config::arrGetDna, 128, 1001},
        {"getkeyb.txt", &Config::arrGetKeyb, 32, 1001},
        {"getkeyc.txt", &Config::arrGetKeyc, 32, 1001},
        {"getkeyd.txt", &Config::arrGetKeyd, 32, 1001},
        // Lines reach these lists in pieces of at most 999 bytes.
        {"blocksql.txt", &Config::arrSQL, 999, 101},
        {"keyfilepath.txt", &Config::arrBlockFilePath, 999, 101},
    };
    for (const auto& c : cases) {
        // Row 0 names the file; then the longest entry, one byte too many, and rows beyond the cap.
        std::string body = std::string(c.file) + "\n" + std::string(c.longest, 'L') + "\n";
        // Lists fed in 999-byte pieces get no over-long line, since a longer line would be split
        // and stored instead of dropped.
        if (c.longest < 999) body += std::string(c.longest + 1, 'x') + "\n";
        for (size_t i = 0; i < c.rows; ++i) body += "r" + std::to_string(i) + "\n";
        d.write(c.file, body);
    }
    // One load reads all thirteen files, so each table must apply its own caps.
    Config cfg = qivReadConfig(d.dir());
    for (const auto& c : cases) {
        const RuleList& list = cfg.*c.table;
        // Rows end at the cap. Row 1 is the longest line lower-cased and row 2 is 'r0', which
        // shows the one-too-long line was dropped rather than cut.
        ASSERT_EQ(list.size(), c.rows) << c.file;
        EXPECT_EQ(list[0], c.file) << c.file;
        EXPECT_EQ(list[1], std::string(c.longest, 'l')) << c.file;
        EXPECT_EQ(list[2], "r0") << c.file;
    }
}

// --- templates ----------------------------------------------------------------

TEST(Templates, KeptUnchangedUpToTheirCapacity) {
    std::string big;
    // Tabs, CRs and placeholders repeat up to exactly 10000 bytes to show that a template is kept
    // byte for byte.
    for (int i = 0; big.size() < 10000; ++i) big += "Line " + std::to_string(i) + "\t{!getkey!}\r\n";
    big.resize(10000);
    ConfDir d;
    d.write("getshow.txt", big);
    d.write("postshow.txt", std::string("<b>A B</b>\0tail", 15));
    Config cfg = qivReadConfig(d.dir());
    // The template keeps at most 8191 of the 10000 bytes.
    EXPECT_EQ(cfg.strGetShow, big.substr(0, 8191));
    // The NUL in the 15 written bytes ends the template.
    EXPECT_EQ(cfg.strPostShow, "<b>A B</b>");
    // There is no postipshow.txt, so that template stays empty.
    EXPECT_EQ(cfg.strPostIpShow, "");

    std::string kept = "kept";
    // Unlike qivReadIniStr, a missing file leaves the output untouched.
    EXPECT_EQ(qivReadTxtFile(d.path("absent.txt"), kept), 0);
    EXPECT_EQ(kept, "kept");
}

// --- byte-order mark ----------------------------------------------------------

// Editors that save UTF-8 may start a file with EF BB BF: it is no part of the
// first entry, key or page. Only that mark, only at the very start, goes.
TEST(Config, ByteOrderMarkAtTheStartIsDropped) {
    const std::string bom = "\xEF\xBB\xBF";
    // Each selector turns its field into one string, so keyword lists, pattern lists, keys and
    // templates can share one table.
    const auto keyc = [](const Config& c) { return Lines(c.arrPostKeyc); };
    const auto sql = [](const Config& c) { return Lines(c.arrSQL); };
    const auto password = [](const Config& c) { return c.strPassWord; };
    const auto getshow = [](const Config& c) { return c.strGetShow; };
    const std::string page(9000, 'p');
    // The mark is removed before any other rule applies. After it, a one-letter line is still too
    // short, a comment is still a comment, and the 8191-byte template cap counts from the next
    // byte. A mark anywhere else, a doubled mark or a partial one is kept as text.
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        std::function<std::string(const Config&)> field;
        std::string want;
    } cases[] = {
        {"first keyword", "postkeyc.txt", bom + "forbiddenword\r\nsecondword\r\n", keyc,
         "forbiddenword\nsecondword\n"},
        {"comment on the first line", "postkeyc.txt", bom + ";note\nab\n", keyc, "ab\n"},
        {"one-letter first line", "postkeyc.txt", bom + "a\nab\n", keyc, "ab\n"},
        {"mark alone", "postkeyc.txt", bom, keyc, ""},
        {"pattern list", "blocksql.txt", bom + "*select*\n", sql, "*select*\n"},
        {"first key", "kestoval.ini", bom + "password=abc\n", password, "abc"},
        {"template", "getshow.txt", bom + "<p>{!getkey!}</p>", getshow, "<p>{!getkey!}</p>"},
        {"template capacity counts after the mark", "getshow.txt", bom + page, getshow, page.substr(0, 8191)},
        // Anything else is text: GBK keywords may begin with EF BB.
        {"mark on a later line", "postkeyc.txt", "ab\n" + bom + "cd\n", keyc, "ab\n" + bom + "cd\n"},
        {"second mark", "postkeyc.txt", bom + bom + "ab\n", keyc, bom + "ab\n"},
        {"GBK text starting EF BB", "postkeyc.txt", "\xEF\xBB\xCE\xC4\n", keyc, "\xEF\xBB\xCE\xC4\n"},
        {"short file", "postkeyc.txt", "\xEF\xBB", keyc, "\xEF\xBB\n"},
        {"template without the mark", "getshow.txt", "\xEF\xBB<p>", getshow, "\xEF\xBB<p>"},
    };
    // A fresh directory per case holds only the one file.
    for (const Case& c : cases) {
        ConfDir d;
        d.write(c.file, c.bytes);
        EXPECT_EQ(c.field(qivReadConfig(d.dir())), c.want) << c.name;
    }
}

// --- bad input ----------------------------------------------------------------

TEST(Config, BadFilesNeverBreakTheLoad) {
    // All the files these tests name, each given the same bad content at once.
    static const char* kFiles[] = {"kestoval.ini", "scriptname.txt", "postdna.txt", "postkeyb.txt",
                                   "postkeyc.txt", "postkeybex.txt", "postkeycex.txt", "postip.txt",
                                   "getdna.txt", "getkeyb.txt", "getkeyc.txt", "getkeyd.txt",
                                   "blocksql.txt", "keyfilepath.txt", "postipshow.txt", "postshow.txt",
                                   "getshow.txt"};
    // Seed 7 makes the 1 MiB of junk the same on every run, so a failure repeats.
    std::mt19937 rng(7);
    std::string junk(1 << 20, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    // 2 << 20 is 2 MiB with no newline, longer than any line or piece.
    const std::string huge_line(2 << 20, 'A');
    const struct {
        const char* name;
        std::function<void(const ConfDir&, const char*)> make;
    } variants[] = {
        {"binary junk", [&](const ConfDir& d, const char* f) { d.write(f, junk); }},
        {"one huge line", [&](const ConfDir& d, const char* f) { d.write(f, huge_line); }},
        {"a directory", [](const ConfDir& d, const char* f) { fs::create_directory(d.path(f)); }},
    };
    for (const auto& v : variants) {
        ConfDir d;
        for (const char* f : kFiles) v.make(d, f);
        Config cfg = qivReadConfig(d.dir());
        // Whatever the input, the caps hold: at most 1001 and 101 rows, keyword entries of 2 to 32
        // bytes, templates within 8191 bytes, passwords within 127 bytes, and the four built-in
        // arrBlockMuma entries.
        EXPECT_LE(cfg.arrPostKeyc.size(), 1001u) << v.name;
        EXPECT_LE(cfg.arrSQL.size(), 101u) << v.name;
        for (const auto& e : cfg.arrPostKeyb) {
            EXPECT_GE(e.size(), 2u) << v.name;
            EXPECT_LE(e.size(), 32u) << v.name;
        }
        EXPECT_LE(cfg.strGetShow.size(), 8191u) << v.name;
        EXPECT_LE(cfg.strPassWord.size(), 127u) << v.name;
        EXPECT_EQ(cfg.arrBlockMuma.size(), 4u) << v.name;
    }
}

}  // namespace
}  // namespace kestoval
