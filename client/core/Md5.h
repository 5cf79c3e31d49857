// The client's only hash: MD5 as upper-case hexadecimal digits.
#pragma once

#include <QByteArray>
#include <QString>

namespace velomin {

// MD5 of the text's bytes in the ANSI code page (GBK: a Chinese character
// contributes its two bytes, so digests agree with servers that hash the same
// GBK text), as 32 upper-case hexadecimal digits.
QString Md5Hex(const QString& text);

// MD5 of raw bytes, as 32 upper-case hexadecimal digits.
QString Md5HexOfBytes(const QByteArray& bytes);

}  // namespace velomin
