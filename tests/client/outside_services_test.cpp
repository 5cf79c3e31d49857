/*
 * Checks the address builders for the member, member-list and product sites, and for the commands
 * sent to a monitored server. The fixture points the three site bases at fixed test hosts before
 * each test and restores the build's bases afterwards. The bases are process-wide state that every
 * builder reads, so they must be reset. Tests compare whole URLs, which pins down path spelling,
 * letter case, query order and the trimming of host and base text. Random query texts and digests
 * are passed in as fixed strings, so each expected address is exact.
 */
#include "core/Digests.h"
#include "core/OutsideServices.h"

#include <kestoval/build_settings.h>

#include <gtest/gtest.h>

namespace velomin {
namespace {

class OutsideServices : public ::testing::Test {
protected:
    // The list base has a trailing slash, so the tests also show that a slash at the end of a base
    // is dropped before a path is appended.
    void SetUp() override { SetSiteBases({"http://m.test", "http://l.test/", "http://p.test"}); }
    // Restores the bases compiled into the build, so later tests in the process start from the
    // same bases whatever this test set.
    void TearDown() override { SetSiteBases(BuildSiteBases()); }
};

TEST_F(OutsideServices, BasesComeFromTheBuildUntilPointedElsewhere) {
    // Starts from the build's bases explicitly, since the fixture replaced them; the three values
    // must match the build-settings macros one for one.
    SetSiteBases(BuildSiteBases());
    EXPECT_EQ(CurrentSiteBases().member, QStringLiteral(KESTOVAL_MEMBER_SITE));
    EXPECT_EQ(CurrentSiteBases().memberList, QStringLiteral(KESTOVAL_MEMBER_LIST_SITE));
    EXPECT_EQ(CurrentSiteBases().product, QStringLiteral(KESTOVAL_PRODUCT_SITE));
    SetSiteBases({"http://127.0.0.1:1/", "http://127.0.0.1:2//", "http://127.0.0.1:3"});
    EXPECT_EQ(CurrentSiteBases().member, "http://127.0.0.1:1");
    EXPECT_EQ(CurrentSiteBases().memberList, "http://127.0.0.1:2");
}

TEST_F(OutsideServices, EveryMemberPageHasItsPathAndQuery) {
    struct Case {
        MemberPage page;
        const char* url;
    };
    // A fixed random text keeps each expected URL exact; it is always the last query item, s.
    const QString s = "0.1234567";
    // Some pages put version=380 before s and others carry only s. The directory is lowercase for
    // the help-log pages and capitalised for the rest, so each case spells its own path.
    const Case cases[] = {
        {MemberPage::Help, "http://m.test/Kestoval/help.asp?version=380&s=0.1234567"},
        {MemberPage::UserLogin, "http://m.test/userinfo/UserLogin.asp?s=0.1234567"},
        {MemberPage::NewUserReg, "http://m.test/userinfo/NewUserReg.asp?s=0.1234567"},
        {MemberPage::ChkUserPass, "http://m.test/userinfo/chkUserPass.asp?s=0.1234567"},
        {MemberPage::UserGetPass2, "http://m.test/userinfo/UserGetPass2.asp?s=0.1234567"},
        {MemberPage::SetupIisChk, "http://m.test/Kestoval/setupiischk.asp?s=0.1234567"},
        {MemberPage::SetupGetKey, "http://m.test/Kestoval/setupgetkey.asp?s=0.1234567"},
        {MemberPage::SetupPostKey, "http://m.test/Kestoval/setuppostkey.asp?s=0.1234567"},
        {MemberPage::SetupPostIp, "http://m.test/Kestoval/setuppostip.asp?s=0.1234567"},
        {MemberPage::SetupIisAd, "http://m.test/Kestoval/setupiisad.asp?s=0.1234567"},
        {MemberPage::SetupFileAd, "http://m.test/Kestoval/setupfilead.asp?s=0.1234567"},
        {MemberPage::SetupBlockIp, "http://m.test/Kestoval/setupblockip.asp?s=0.1234567"},
        {MemberPage::SetupBlockDir, "http://m.test/Kestoval/setupblockdir.asp?s=0.1234567"},
        {MemberPage::SetupBlockUrl, "http://m.test/Kestoval/setupblockurl.asp?s=0.1234567"},
        {MemberPage::SetupBlockSql, "http://m.test/Kestoval/setupblocksql.asp?s=0.1234567"},
        {MemberPage::SetupDnBeiAn, "http://m.test/Kestoval/setupDnBeiAn.asp?s=0.1234567"},
        {MemberPage::SetupRepHtmlMmCode, "http://m.test/Kestoval/setuprephtmlmmcode.asp?s=0.1234567"},
        {MemberPage::SetupRepHtmlText, "http://m.test/Kestoval/setuprephtmltext.asp?s=0.1234567"},
        {MemberPage::SetupRepHtmlTextEx, "http://m.test/Kestoval/setuprephtmltextex.asp?s=0.1234567"},
        {MemberPage::SetupChkMmAction, "http://m.test/Kestoval/setupChkMMAction.asp?s=0.1234567"},
        {MemberPage::ModifyKey, "http://m.test/Kestoval/modifykey.asp?s=0.1234567"},
        {MemberPage::KeyGroup, "http://m.test/Kestoval/keygroup.asp?version=380&s=0.1234567"},
        {MemberPage::UserList, "http://m.test/Kestoval/dynip/userlist.asp?s=0.1234567"},
        {MemberPage::UserAdd, "http://m.test/Kestoval/dynip/useradd.asp?s=0.1234567"},
        {MemberPage::SetupIisUser, "http://m.test/Kestoval/setupiisuser.asp?version=380&s=0.1234567"},
        {MemberPage::HelpIisLog2, "http://m.test/kestoval/helpiislog2.asp?version=380&s=0.1234567"},
        {MemberPage::HelpViewApacheLog2, "http://m.test/kestoval/helpviewapachelog2.asp?version=380&s=0.1234567"},
        {MemberPage::HelpApacheLog, "http://m.test/kestoval/helpapachelog.asp?version=380&s=0.1234567"},
        {MemberPage::HelpApacheLog2, "http://m.test/kestoval/helpapachelog2.asp?version=380&s=0.1234567"},
        {MemberPage::HelpReadKeyWordLog, "http://m.test/kestoval/HelpReadKeyWordLog.asp?version=380&s=0.1234567"},
        {MemberPage::HelpReadKeyWordLog2, "http://m.test/kestoval/HelpReadKeyWordLog2.asp?version=380&s=0.1234567"},
        {MemberPage::IIsLogInfo, "http://m.test/Kestoval/IIsLogInfo.asp?version=380&s=0.1234567"},
        {MemberPage::IIsLogUserShow, "http://m.test/Kestoval/IIsLogUserShow.asp?version=380&s=0.1234567"},
        {MemberPage::IIsLogSetUser, "http://m.test/Kestoval/IIsLogSetUser.asp?version=380&s=0.1234567"},
        {MemberPage::IIsLogShowSE, "http://m.test/Kestoval/IIsLogShowSE.asp?version=380&s=0.1234567"},
        {MemberPage::IIsLogGet, "http://m.test/Kestoval/IIsLogGet.asp?version=380&s=0.1234567"},
    };
    // Streaming the expected URL into the failure message names the page that went wrong among the
    // many cases.
    for (const Case& c : cases) {
        EXPECT_EQ(MemberPageUrl(c.page, 380, s), QString::fromLatin1(c.url)) << c.url;
    }
}

TEST_F(OutsideServices, LoginPostedPagesCarryThreeRandomTexts) {
    // Three texts of seven decimals each are concatenated as they are: "0.2500000" + "0.5000000" +
    // "0.7500000" gives the single s value below.
    const QString s3 = RandomText(0.25) + RandomText(0.5) + RandomText(0.75);
    EXPECT_EQ(MemberPageUrl(MemberPage::KeyGroup, 380, s3),
              "http://m.test/Kestoval/keygroup.asp?version=380&s=0.25000000.50000000.7500000");
}

TEST_F(OutsideServices, ApacheLogHelpButtonSendsNoVersion) {
    // Built through MemberPageUrl, these pages carry version=380; this variant leaves the version
    // item out entirely rather than sending it empty.
    EXPECT_EQ(MemberPageUrlWithoutVersion(MemberPage::HelpApacheLog, "0.5"),
              "http://m.test/kestoval/helpapachelog.asp?s=0.5");
    EXPECT_EQ(MemberPageUrlWithoutVersion(MemberPage::HelpApacheLog2, "0.5"),
              "http://m.test/kestoval/helpapachelog2.asp?s=0.5");
}

TEST_F(OutsideServices, ListAndProductSitesUseTheirOwnBases) {
    // The list page uses the list base, not the member base, even though its path has the same
    // form as member pages.
    EXPECT_EQ(SavedServerListUrl("0.3"), "http://l.test/Kestoval/dynip/userlisttxt.asp?s=0.3");
    // The download query carries the version and the moment as yyyy-MM-dd HH:mm:ss. Only the blank
    // is encoded, as %20; the colons are left as they are.
    const QDateTime at(QDate(2008, 3, 7), QTime(14, 5, 9));
    EXPECT_EQ(DownloadPageUrl(380, at), "http://p.test/iis.asp?from-380-client-2008-03-07%2014:05:09");
}

TEST_F(OutsideServices, RandomTextIsADecimalBelowOne) {
    struct Case {
        double r;
        const char* text;
    };
    // Seven decimals are cut, not rounded: 0.12345678 gives 0.1234567, and 0.99999999999 gives
    // 0.9999999 rather than rounding up. Inputs of 1.0 or below 0 come out as all zeros.
    const Case cases[] = {{0.0, "0.0000000"}, {0.5, "0.5000000"}, {0.12345678, "0.1234567"},
                          {0.99999999999, "0.9999999"}, {1.0, "0.0000000"}, {-0.5, "0.0000000"}};
    for (const Case& c : cases) EXPECT_EQ(RandomText(c.r), QString::fromLatin1(c.text)) << c.r;
}

TEST_F(OutsideServices, HelpAddressesAreRecognisedWhateverTheirCase) {
    struct Case {
        const char* url;
        bool apache;
        bool iis;
    };
    // An address counts as help only on the member host and only for the named help pages. Scheme,
    // host and path are compared without regard to case, and the query does not matter. The plain
    // help page and a server command address match neither check.
    const Case cases[] = {
        {"http://m.test/kestoval/helpapachelog.asp?s=1", true, false},
        {"HTTP://M.TEST/Kestoval/HelpApacheLog2.asp", true, false},
        {"http://m.test/kestoval/HelpReadKeyWordLog2.asp?version=380", false, true},
        {"http://m.test/kestoval/helpreadkeywordlog.asp", false, true},
        {"http://other.test/kestoval/helpapachelog.asp", false, false},
        {"http://m.test/kestoval/help.asp", false, false},
        {"http://127.0.0.1/qivReadKeyWordLog/x/dir/", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsApacheLogHelpUrl(c.url), c.apache) << c.url;
        EXPECT_EQ(IsIIsLogHelpUrl(c.url), c.iis) << c.url;
    }
}

TEST_F(OutsideServices, IisCommandsHaveTheirPrefixDigestAndTail) {
    // Any 32-character text serves as the digest; it is copied into the path unchanged.
    const QString d = "0123456789abcdef0123456789abcdef";
    struct Case {
        QString url;
        const char* expected;
    };
    // Each command address is the host, a fixed prefix, the digest, the command words, a trailing
    // slash and then s. The host is trimmed first, as " srv.test " shows.
    const Case cases[] = {
        {IIsSwitchUrl(" srv.test ", d, IIsSwitch::StatusOn, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/status/1/?s=0.1"},
        {IIsSwitchUrl("srv.test", d, IIsSwitch::StatusOff, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/status/0/?s=0.1"},
        {IIsSwitchUrl("srv.test", d, IIsSwitch::ScriptAll, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/script/0/?s=0.1"},
        {IIsSwitchUrl("srv.test", d, IIsSwitch::ScriptProg, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/script/1/?s=0.1"},
        {IIsSwitchUrl("srv.test", d, IIsSwitch::RestartApp, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/restart/app/app/?s=0.1"},
        {IIsSiteRestartUrl("srv.test", SiteKind::Index, "3", d, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/restart/index/3/?s=0.1"},
        {IIsSiteRestartUrl("srv.test", SiteKind::Dn, "srv.test", d, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/restart/dn/srv.test/?s=0.1"},
        {IIsDataUrl("srv.test", d, 1, "(不用填写)", "100", 2, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/viewiisapp/NULL/100/2/?s=0.1"},
        {IIsDataUrl("srv.test", d, 2, "7", " 50", 1, "0.1"),
         "http://srv.test/qivReadIIsLog/0123456789abcdef0123456789abcdef/viewiisindex/7/ 50/1/?s=0.1"},
        {IIsDataUrl("srv.test:8080", d, 3, "(不用填写)", "100", 9, "0.1"),
         "http://srv.test:8080/qivReadIIsLog/0123456789abcdef0123456789abcdef/viewiisdn/srv.test:8080/100/0/?s=0.1"},
        {KeyWordLogUrl(" srv.test", d, KeyWordLogCommand::Dir, "0.1"),
         "http://srv.test/qivReadKeyWordLog/0123456789abcdef0123456789abcdef/dir/?s=0.1"},
        {KeyWordLogUrl("srv.test", d, KeyWordLogCommand::Del, "0.1"),
         "http://srv.test/qivReadKeyWordLog/0123456789abcdef0123456789abcdef/del/?s=0.1"},
        {KeyWordLogUrl("srv.test", d, KeyWordLogCommand::DynIpShow, "0.1"),
         "http://srv.test/qivReadKeyWordLog/0123456789abcdef0123456789abcdef/dynipshow/?s=0.1"},
        {KeyWordLogUrl("srv.test", d, KeyWordLogCommand::DynIpDelAll, "0.1"),
         "http://srv.test/qivReadKeyWordLog/0123456789abcdef0123456789abcdef/dynipdelall/?s=0.1"},
    };
    // In the data cases, the third argument picks viewiisapp, viewiisindex or viewiisdn. The
    // placeholder site text becomes NULL for type 1, and the host with its port for type 3. Type 2
    // keeps the site and the " 50" text verbatim. The last number 9 given with type 3 comes out as
    // 0.
    for (const Case& c : cases) EXPECT_EQ(c.url, QString::fromUtf8(c.expected));
}

TEST_F(OutsideServices, ShowTypeChoosesTokenKeyAndDigest) {
    // A fixed day keeps the site digests reproducible, since they take a date.
    const QDate day(2024, 5, 6);
    // Host, user name, password, site id and show type; each case below overwrites the show type.
    IIsMonitorLogin login{"srv.test", "Admin", "pw1", "4", 0};
    struct Case {
        int showType;
        QString digest;
        const char* dataTail;
        const char* restartTail;
    };
    // Type 1 uses the app digest of user and password and the app commands. Type 2 uses the index
    // digest of the site id, and type 3 the dn digest of the host. The data URL reuses the same
    // site id or host that the digest was made from.
    const Case cases[] = {
        {1, AppDigest("Admin", "pw1"), "/viewiisapp/NULL/100/2/?s=0.2", "/restart/app/app/?s=0.2"},
        {2, SiteDigest("index", "4", "pw1", day), "/viewiisindex/4/100/2/?s=0.2", "/restart/index/4/?s=0.2"},
        {3, SiteDigest("dn", "srv.test", "pw1", day), "/viewiisdn/srv.test/100/2/?s=0.2",
         "/restart/dn/srv.test/?s=0.2"},
    };
    for (const Case& c : cases) {
        login.showType = c.showType;
        const QString head = "http://srv.test/qivReadIIsLog/" + c.digest;
        // The digest chosen for the login must equal the one each case built directly.
        EXPECT_EQ(IIsShowTypeDigest(login, day), c.digest) << c.showType;
        EXPECT_EQ(IIsMonitorDataUrl(login, "100", 2, day, "0.2"), head + c.dataTail) << c.showType;
        EXPECT_EQ(IIsMonitorRestartUrl(login, day, "0.2"), head + c.restartTail) << c.showType;
    }
    // Show types outside 1 to 3 yield a null string for both commands. The check is isNull, so an
    // empty but non-null string would fail it.
    for (int other : {0, 4, -1}) {
        login.showType = other;
        EXPECT_TRUE(IIsMonitorDataUrl(login, "100", 2, day, "0.2").isNull()) << other;
        EXPECT_TRUE(IIsMonitorRestartUrl(login, day, "0.2").isNull()) << other;
    }
}

}  // namespace
}  // namespace velomin
