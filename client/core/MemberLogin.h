// The member login as member-only pages receive it.
#pragma once

#include <QByteArray>

namespace velomin {

// How the body travels: posted by a browser pane (ANSI code page) or by the
// HTTP POST helper (UTF-8).
enum class BodyEncoding { Ansi, Utf8 };

// "logintype=1&username=" + strVipUserName + "&password=" + strVipPassWord,
// both values form-encoded over their bytes in that encoding. Pure ASCII.
QByteArray MemberPageLoginBody(BodyEncoding encoding);

// Form encoding of bytes: ASCII letters, digits and * - . _ stay, a space
// becomes "+", every other byte "%XX".
QByteArray FormEncode(const QByteArray& bytes);

}  // namespace velomin
