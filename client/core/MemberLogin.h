// The member login as member-only pages receive it.
#pragma once

#include <QByteArray>
#include <QString>

namespace velomin {

namespace platform {
class BrowserPane;
}

// How the body travels: posted by a browser pane (ANSI code page) or by the
// HTTP POST helper (UTF-8).
enum class BodyEncoding { Ansi, Utf8 };

// "logintype=1&username=" + strVipUserName + "&password=" + strVipPassWord,
// both values form-encoded over their bytes in that encoding. Pure ASCII.
QByteArray MemberPageLoginBody(BodyEncoding encoding);

// The header line that a pane sends with the posted body.
QString MemberPageLoginHeader();

// Opens a member-only page in the pane by a POST of MemberPageLoginBody (ANSI
// code page) built from the member login of this moment; returns 1 at once,
// the page loads on its own.
int MemberPagePost(platform::BrowserPane& pane, const QString& address);

// The value of `s` for a page: count random texts joined without a separator
// (three for the pages posted with the login and a `version`, else one).
QString RandomTexts(int count);

// Form encoding of bytes: ASCII letters, digits and * - . _ stay, a space
// becomes "+", every other byte "%XX".
QByteArray FormEncode(const QByteArray& bytes);

}  // namespace velomin
