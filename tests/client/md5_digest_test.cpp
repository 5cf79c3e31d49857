/*
 * Checks the MD5 hex routine against reference digests, including lengths at the padding
 * boundaries, and checks that text is hashed as its GBK bytes. It then checks known answers for
 * each digest builder, which salt their inputs with values fixed at build time. The DigestBuilders
 * fixture skips itself when the build's salts differ from the defaults the answers were computed
 * with. The remaining tests cover trimming of outer spaces, the case of user names, dependence on
 * the day, date formatting, and the link between strIniMd5 and the build salt.
 */
#include "core/Digests.h"
#include "core/Md5.h"

#include <kestoval/build_settings.h>

#include <gtest/gtest.h>

#include <QDate>
#include <QString>

#include <cstring>

namespace velomin {
namespace {

// Every expected digest below was computed with md5sum.

TEST(Md5Hex, MatchesReferenceDigestsInUpperCase) {
    struct Case {
        const char* name;
        QByteArray message;
        const char* hex;
    } const cases[] = {
        // RFC 1321's test suite.
        {"empty", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"alphabet", "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"alphanumerics", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"eight times 1234567890",
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        // 55 bytes leave room for the length in the first block, 56 do not.
        {"55 bytes", QByteArray(55, 'x'), "04364420E25C512FD958A70738AA8F72"},
        {"56 bytes", QByteArray(56, 'x'), "668A72D5BA17F08E62DABCAFAD6DB14B"},
        {"64 bytes", QByteArray(64, 'x'), "C1BB4F81D892B2D57947682AEB252456"},
        {"119 bytes", QByteArray(119, 'y'), "B2EA3DB8221FA9AE01EE0ADF42970BA0"},
    };
    // MD5 appends one 0x80 byte and an 8-byte length to a 64-byte block: 55 + 1 + 8 = 64 fits one
    // block, and 56 needs a second. 64 bytes fill a block and force a whole padding block, and 119
    // = 64 + 55 is the largest that fits in two.
    for (const auto& c : cases) EXPECT_EQ(Md5HexOfBytes(c.message), QString::fromLatin1(c.hex)) << c.name;
}

TEST(Md5Hex, HashesTextAsItsGbkBytes) {
    // For ASCII text the GBK bytes equal the ASCII bytes, so the digest matches the byte digest of
    // "abc".
    EXPECT_EQ(Md5Hex(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // 防火墙 is B7C0 BBF0 C7BD in GBK.
    EXPECT_EQ(Md5Hex(QStringLiteral("防火墙")), QStringLiteral("F845E38E380EF6CAF69986A7F41376A4"));
}

class DigestBuilders : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping rather than failing lets builds with other salts still run every test outside
        // this fixture.
        if (std::strcmp(KESTOVAL_DIGEST_SALT, "qzv") != 0 ||
            std::strcmp(KESTOVAL_SITE_SALT, "n7Rw2kLp9QxT4vZe") != 0)
            GTEST_SKIP() << "known answers assume the default salts";
    }
    const QDate day{2008, 3, 7};
};

TEST_F(DigestBuilders, MatchKnownAnswers) {
    struct Case {
        const char* name;
        QString digest;
        const char* hex;
    } const cases[] = {
        {"strIniMd5", strIniMd5(QStringLiteral("secret")), "cf3a44514409584272a827a79663ac40"},
        {"strIniMd5 of a Chinese password", strIniMd5(QStringLiteral("密码")),
         "57105e14de9c6e03fb22080a3073275f"},
        {"ApacheCmdDigest", ApacheCmdDigest(QStringLiteral("secret"), day), "A6E83DED5A9682D816AC8B2202903891"},
        {"IIsCmdDigest", IIsCmdDigest(QStringLiteral("Admin"), QStringLiteral("pass 1"), day),
         "2936681dfb1a6c006d9b555376476567"},
        {"AppDigest", AppDigest(QStringLiteral("Admin"), QStringLiteral("secret")),
         "a6583e2bdd2b31e4d6cfbc0c92505693"},
        {"strFileMd5", strFileMd5(QStringLiteral("3"), QStringLiteral("secret")),
         "d9ccba69f9543a96ed7fc3a107785484"},
        {"SiteDigest index", SiteDigest(QStringLiteral("index"), QStringLiteral("3"), QStringLiteral("secret"), day),
         "312063ba530c01cc8b5c71eec5829df9"},
        {"SiteDigest dn",
         SiteDigest(QStringLiteral("dn"), QStringLiteral("www.example.com"), QStringLiteral("secret"), day),
         "a8da3aac2aefa5c56098c5ed4caa2821"},
    };
    // ApacheCmdDigest returns upper-case hex and the other builders lower-case, which is why the
    // Apache address lower-cases its digest.
    for (const auto& c : cases) EXPECT_EQ(c.digest, QString::fromLatin1(c.hex)) << c.name;
}

// Leading and trailing spaces are trimmed from every input, including domain and user name. Inner
// spaces are kept, and a leading tab is not trimmed.
TEST_F(DigestBuilders, IgnoreOuterBlanksButNotInnerOnes) {
    const QString pw = QStringLiteral("secret");
    const QString padded = QStringLiteral("  secret  ");
    const QString user = QStringLiteral("Admin");
    EXPECT_EQ(strIniMd5(padded), strIniMd5(pw));
    EXPECT_EQ(ApacheCmdDigest(padded, day), ApacheCmdDigest(pw, day));
    EXPECT_EQ(IIsCmdDigest(QStringLiteral(" Admin "), padded, day), IIsCmdDigest(user, pw, day));
    EXPECT_EQ(AppDigest(QStringLiteral(" Admin "), padded), AppDigest(user, pw));
    EXPECT_EQ(SiteDigest(QStringLiteral("dn"), QStringLiteral(" a.com "), padded, day),
              SiteDigest(QStringLiteral("dn"), QStringLiteral("a.com"), pw, day));
    EXPECT_NE(strIniMd5(QStringLiteral("sec ret")), strIniMd5(pw));
    EXPECT_NE(AppDigest(QStringLiteral("Ad min"), pw), AppDigest(user, pw));
    // Only the space is trimmed.
    EXPECT_NE(strIniMd5(QStringLiteral("\tsecret")), strIniMd5(pw));
}

// IIsCmdDigest ignores the user name's case, which matches the IIS addresses built from "ADMIN"
// and "Admin" being equal.
TEST_F(DigestBuilders, UserNameCaseMattersOnlyToAppDigest) {
    const QString pw = QStringLiteral("secret");
    EXPECT_EQ(IIsCmdDigest(QStringLiteral("ADMIN"), pw, day), IIsCmdDigest(QStringLiteral("admin"), pw, day));
    EXPECT_NE(AppDigest(QStringLiteral("ADMIN"), pw), AppDigest(QStringLiteral("admin"), pw));
}

TEST_F(DigestBuilders, DatedDigestsChangeWithTheDay) {
    const QString pw = QStringLiteral("secret");
    const QString user = QStringLiteral("admin");
    const QDate next = day.addDays(1);
    EXPECT_EQ(ApacheCmdDigest(pw, next), QStringLiteral("A5B8C8C71756A46EFA58D00C79DFBB08"));
    EXPECT_NE(IIsCmdDigest(user, pw, next), IIsCmdDigest(user, pw, day));
    EXPECT_NE(SiteDigest(QStringLiteral("index"), QStringLiteral("3"), pw, next),
              SiteDigest(QStringLiteral("index"), QStringLiteral("3"), pw, day));
    EXPECT_EQ(DigestDate(QDate(2008, 3, 7)), QStringLiteral("2008-03-07"));
    // DigestDate pads the year to four digits, so year 812 gives "0812-11-30".
    EXPECT_EQ(DigestDate(QDate(812, 11, 30)), QStringLiteral("0812-11-30"));
}

TEST_F(DigestBuilders, SiteDigestKindsShareTheirFirstStage) {
    const QString key = QStringLiteral("3");
    const QString pw = QStringLiteral("secret");
    // The kind string enters the digest, so "index" and "dn" give different results for the same
    // key, password and day.
    EXPECT_NE(SiteDigest(QStringLiteral("index"), key, pw, day), SiteDigest(QStringLiteral("dn"), key, pw, day));
    EXPECT_EQ(SiteDigest(QStringLiteral("dn"), key, pw, day), QStringLiteral("3319594542142e8677fb67578b900b49"));
}

// This test sits outside the fixture, so it runs with any salts. String-literal concatenation puts
// the digest salt directly after "pw", and strIniMd5 must equal that text's digest in lower case.
TEST(Digests, UseTheBuildSalts) {
    EXPECT_EQ(DigestSalt(), QStringLiteral(KESTOVAL_DIGEST_SALT));
    EXPECT_EQ(SiteSalt(), QStringLiteral(KESTOVAL_SITE_SALT));
    EXPECT_EQ(strIniMd5(QStringLiteral("pw")), Md5Hex(QStringLiteral("pw" KESTOVAL_DIGEST_SALT)).toLower());
}

}  // namespace
}  // namespace velomin
