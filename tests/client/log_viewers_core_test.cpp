/*
 * Tests the pure logic behind the Apache and IIS log viewers. It covers how command addresses are
 * built from a domain, a password and a dated digest, and how the Apache login fields are checked
 * one rule at a time. It also covers how each viewer's directory pane routes a navigated address
 * to itself, to help or to the log pane, and how the log pane adds its cache-breaking query. The
 * fixture points the site bases at test hosts before each test and restores the program's own
 * bases afterwards, so the help cases depend on m.test being the first base.
 */
#include "core/Digests.h"
#include "core/LogViewers.h"
#include "core/OutsideServices.h"

#include <gtest/gtest.h>

namespace velomin {
namespace {

// A fixed day keeps every dated digest reproducible; comparing it with the day before shows that
// the digest changes with the date.
const QDate kDay(2008, 3, 7);

class LogViewersCore : public ::testing::Test {
protected:
    void SetUp() override { SetSiteBases({"http://m.test", "http://l.test", "http://p.test"}); }
    // Restores what BuildSiteBases returns, so later tests in the same process see the program's
    // own bases again.
    void TearDown() override { SetSiteBases(BuildSiteBases()); }
};

TEST_F(LogViewersCore, CommandUrlsCarryTheLowerCaseDigestOfTheDay) {
    // Apache addresses embed the digest lower-cased, while the IIS address embeds IIsCmdDigest
    // exactly as returned; the two assertions pin the digest at 32 characters and show that it
    // depends on the day.
    const QString apache = ApacheCmdDigest("secret", kDay).toLower();
    const QString iis = IIsCmdDigest("Admin", "iis123", kDay);
    ASSERT_EQ(apache.size(), 32);
    ASSERT_NE(apache, ApacheCmdDigest("secret", kDay.addDays(-1)).toLower());
    struct Case {
        QString url;
        QString expected;
    } const cases[] = {
        {ApacheLogUrl(" srv.test:8080 ", " secret ", kDay, LogCommand::Dir, "0.25"),
         "http://srv.test:8080/qivReadApacheLog/" + apache + "/dir/?s=0.25"},
        {ApacheLogUrl("srv.test", "secret", kDay, LogCommand::Del, "0.5"),
         "http://srv.test/qivReadApacheLog/" + apache + "/del/?s=0.5"},
        // Delete runs no field check: an empty domain still makes an address.
        {ApacheLogUrl("", "", kDay, LogCommand::Del, "0.5"),
         "http://" "/qivReadApacheLog/" + ApacheCmdDigest("", kDay).toLower() + "/del/?s=0.5"},
        {IIsLogUrl(" iis.test ", "Admin", "iis123", kDay, LogCommand::Dir, "0.1"),
         "http://iis.test/qivReadKeyWordLog/" + iis + "/dir/?s=0.1"},
        {IIsLogUrl("iis.test", "ADMIN", "iis123", kDay, LogCommand::Del, "0.1"),
         "http://iis.test/qivReadKeyWordLog/" + iis + "/del/?s=0.1"},
    };
    // The cases show that domain and password are trimmed before use, since " srv.test:8080 " with
    // " secret " gives the digest of "secret". They also show that the IIS user name's case is
    // ignored, because "ADMIN" gives the digest computed for "Admin". The last argument is always
    // appended as "?s=" after the command directory.
    for (const Case& c : cases) EXPECT_EQ(c.url, c.expected);
}

TEST_F(LogViewersCore, ApacheLoginCheckStopsAtTheFirstFaultWithItsBox) {
    using Focus = ApacheLogLoginCheck::Focus;
    const QString twenty(20, QLatin1Char('p'));
    struct Case {
        const char* name;
        QString dn;
        QString password;
        bool ok;
        QString message;
        Focus focus;
    } const cases[] = {
        {"empty domain before a short password", "", "", false, "请填写服务器上任意一个可以访问的域名，如： www.example.com",
         Focus::Dn},
        {"scheme", "http://srv.test", "secret", false, "域名填写错误，不要填写“http://”，直接填写 www.example.com",
         Focus::Dn},
        {"scheme in capitals is a domain", "HTTP://srv.test", "secret", true, "", Focus::None},
        {"trailing slash", "srv.test/", "secret", false, "域名填写错误，不要填写“/”，直接填写 www.example.com",
         Focus::Dn},
        {"two characters", "srv.test", "ab", false, "请填写密码，区分大小写！", Focus::PassWord},
        {"three characters", "srv.test", "abc", true, "", Focus::None},
        {"twenty characters", "srv.test", twenty, true, "", Focus::None},
        {"twenty-one characters", "srv.test", twenty + "p", false, "请填写密码，区分大小写！", Focus::PassWord},
        {"Chinese characters count one each", "srv.test", "密码好", true, "", Focus::None},
    };
    for (const Case& c : cases) {
        // The case name is streamed into every expectation so that a failure identifies its row.
        const ApacheLogLoginCheck r = CheckApacheLogLogin(c.dn, c.password);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.focus, c.focus) << c.name;
    }
}

// Each address goes through both panes. A pane keeps only its own list command: its marker, then
// exactly 32 hexadecimal digits, then a segment starting with dir, all in the path, in any letter
// case and on any port. Its own help pages give Help, and everything else, including file links,
// delete commands and the other viewer's list, goes to the log pane.
TEST_F(LogViewersCore, DirectoryPaneKeepsOnlyTheListOfItsOwnCommands) {
    // Mixed-case hexadecimal shows that the digest's letter case does not affect routing.
    const QString d = "0123456789abcdef0123456789ABCDEF";
    struct Case {
        const char* name;
        QString url;
        DirRoute apache;
        DirRoute iis;
    } const cases[] = {
        {"apache help at load", "http://m.test/kestoval/helpapachelog.asp?version=380&s=0.1", DirRoute::Help,
         DirRoute::ToLogPane},
        {"apache help of the log pane", "HTTP://M.TEST/Kestoval/HelpApacheLog2.asp?s=0.1", DirRoute::Help,
         DirRoute::ToLogPane},
        {"iis help", "http://m.test/kestoval/HelpReadKeyWordLog.asp?version=380&s=0.1", DirRoute::ToLogPane,
         DirRoute::Help},
        {"other member page", "http://m.test/Kestoval/help.asp", DirRoute::ToLogPane, DirRoute::ToLogPane},
        {"apache list", "http://srv.test/qivReadApacheLog/" + d + "/dir/?s=0.1", DirRoute::StayInDir,
         DirRoute::ToLogPane},
        // The browser reports "srv.test:80" as "srv.test"; an offset counted
        // from the typed domain would point three characters too far.
        {"apache list, port dropped", "http://srv.test/qivreadapachelog/" + d + "/dir/?s=0.1",
         DirRoute::StayInDir, DirRoute::ToLogPane},
        {"apache list on another port", "http://127.0.0.1:8080/QIVREADAPACHELOG/" + d + "/DIR", DirRoute::StayInDir,
         DirRoute::ToLogPane},
        {"longer text after /dir", "http://srv.test/qivReadApacheLog/" + d + "/directory", DirRoute::StayInDir,
         DirRoute::ToLogPane},
        {"apache file link", "http://srv.test/qivReadApacheLog/" + d + "/file/2024-01-02-03.html",
         DirRoute::ToLogPane, DirRoute::ToLogPane},
        {"apache delete", "http://srv.test/qivReadApacheLog/" + d + "/del/?s=0.1", DirRoute::ToLogPane,
         DirRoute::ToLogPane},
        {"digest one short", "http://srv.test/qivReadApacheLog/" + d.left(31) + "/dir/", DirRoute::ToLogPane,
         DirRoute::ToLogPane},
        {"digest not hexadecimal", "http://srv.test/qivReadApacheLog/" + d.left(31) + "g/dir/",
         DirRoute::ToLogPane, DirRoute::ToLogPane},
        {"command only in the query", "http://srv.test/x?/qivReadApacheLog/" + d + "/dir/", DirRoute::ToLogPane,
         DirRoute::ToLogPane},
        {"iis list", "http://iis.test/qivReadKeyWordLog/" + d + "/dir/?s=0.1", DirRoute::ToLogPane,
         DirRoute::StayInDir},
        {"iis log link", "http://iis.test/qivReadKeyWordLog/" + d + "/file/a.htm", DirRoute::ToLogPane,
         DirRoute::ToLogPane},
        {"blank page", "about:blank", DirRoute::ToLogPane, DirRoute::ToLogPane},
    };
    // Both routers see the same address, so each row also shows that one viewer's list is not
    // mistaken for the other's.
    for (const Case& c : cases) {
        EXPECT_EQ(RouteApacheLogDir(c.url), c.apache) << c.name;
        EXPECT_EQ(RouteIIsLogDir(c.url), c.iis) << c.name;
    }
}

// LogPaneUrl always appends "?s=" and the new value, even when the address already has a query, so
// a list address ends with two "?s=" parts while a file link gets its first.
TEST_F(LogViewersCore, LogPaneGetsASecondCacheBreakerBehindTheFirst) {
    EXPECT_EQ(LogPaneUrl("http://srv.test/qivReadApacheLog/x/dir/?s=0.1", "0.2"),
              "http://srv.test/qivReadApacheLog/x/dir/?s=0.1?s=0.2");
    EXPECT_EQ(LogPaneUrl("http://srv.test/qivReadApacheLog/x/file/a.html", "0.2"),
              "http://srv.test/qivReadApacheLog/x/file/a.html?s=0.2");
}

}  // namespace
}  // namespace velomin
