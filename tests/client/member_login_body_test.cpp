/*
 * Checks the form body that MemberPageLoginBody builds from the global strVipUserName and
 * strVipPassWord. The body is a fixed logintype=1 field followed by both values, percent-encoded
 * either as local code page bytes (Ansi) or as UTF-8. Each test sets the globals first and calls
 * ResetAppState at its end, so later tests start from clean state.
 */
#include "core/AppState.h"
#include "core/MemberLogin.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace velomin {
namespace {

// Only the Chinese case tells the two encodings apart. In the form-characters case '&', '=', '+',
// '%' and '~' are escaped and a space becomes '+', while '*', '-', '.' and '_' pass unchanged.
TEST(MemberPageLoginBody, EncodesBothValuesForTheWayTheBodyTravels) {
    struct Case {
        const char* name;
        QString user;
        QString password;
        QByteArray ansi;
        QByteArray utf8;
    } const cases[] = {
        {"plain", QStringLiteral("admin"), QStringLiteral("Pass123"), "logintype=1&username=admin&password=Pass123",
         "logintype=1&username=admin&password=Pass123"},
        {"empty", QString(), QString(), "logintype=1&username=&password=", "logintype=1&username=&password="},
        {"form characters", QStringLiteral("a&b=c"), QStringLiteral("1+2 %x*-._~"),
         "logintype=1&username=a%26b%3Dc&password=1%2B2+%25x*-._%7E",
         "logintype=1&username=a%26b%3Dc&password=1%2B2+%25x*-._%7E"},
        {"Chinese", QStringLiteral("用户"), QStringLiteral("中"), "logintype=1&username=%D3%C3%BB%A7&password=%D6%D0",
         "logintype=1&username=%E7%94%A8%E6%88%B7&password=%E4%B8%AD"},
    };
    for (const auto& c : cases) {
        strVipUserName = c.user;
        strVipPassWord = c.password;
        EXPECT_EQ(MemberPageLoginBody(BodyEncoding::Ansi), c.ansi) << c.name;
        EXPECT_EQ(MemberPageLoginBody(BodyEncoding::Utf8), c.utf8) << c.name;
    }
    ResetAppState();
}

TEST(MemberPageLoginBody, DecodesBackToExactlyThreeFields) {
    strVipUserName = QStringLiteral("a&password=evil");
    strVipPassWord = QStringLiteral("p q+r%");
    // QUrlQuery does not read '+' as a space, so each '+' is swapped for a blank before decoding.
    // A literal '+' was sent as %2B and survives the swap. Latin-1 is enough because the encoded
    // body is all ASCII.
    const QUrlQuery form(QString::fromLatin1(MemberPageLoginBody(BodyEncoding::Utf8)).replace(QLatin1Char('+'),
                                                                                           QLatin1Char(' ')));
    const auto items = form.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1].second, strVipUserName);
    EXPECT_EQ(items[2].second, strVipPassWord);
    ResetAppState();
}

}  // namespace
}  // namespace velomin
