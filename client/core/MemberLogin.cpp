/*
 * Builds the member login form body from the global member credentials and posts it to member-only
 * pages through a browser pane. It also supplies the random `s` value those pages carry.
 * FormEncode does the byte-level escaping for both body encodings.
 */
#include "core/MemberLogin.h"

#include "core/AppState.h"
#include "core/OutsideServices.h"
#include "platform/BrowserPane.h"
#include "platform/ClockRandom.h"
#include "platform/CodePage.h"

namespace velomin {

// Example: "a b/" becomes "a+b%2F". A byte of 128 or more, such as 0xC4, becomes "%C4".
QByteArray FormEncode(const QByteArray& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
            b == '.' || b == '_') {
            out.append(ch);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return out;
}

// Reads strVipUserName and strVipPassWord at call time, so the body reflects the login at that
// moment.
QByteArray MemberPageLoginBody(BodyEncoding encoding) {
    const auto bytes = [encoding](const QString& value) {
        return encoding == BodyEncoding::Ansi ? platform::textToAnsi(value) : value.toUtf8();
    };
    return QByteArrayLiteral("logintype=1&username=") + FormEncode(bytes(strVipUserName)) +
           QByteArrayLiteral("&password=") + FormEncode(bytes(strVipPassWord));
}

QString MemberPageLoginHeader() {
    return QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n");
}

// The return value is always 1 and says nothing about whether the page loaded.
int MemberPagePost(platform::BrowserPane& pane, const QString& address) {
    pane.navigatePost(address, MemberPageLoginBody(BodyEncoding::Ansi), MemberPageLoginHeader());
    return 1;
}

// Draws one platform random number per text; a count of zero or less gives an empty string.
QString RandomTexts(int count) {
    QString s;
    for (int i = 0; i < count; ++i) s += RandomText(platform::Rnd());
    return s;
}

}  // namespace velomin
