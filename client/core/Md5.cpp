/*
 * Turns bytes into MD5 as upper-case hexadecimal. A text is first converted to its ANSI code page
 * bytes, which make up the input.
 */
#include "core/Md5.h"

#include "core/Md5Digest.h"
#include "platform/CodePage.h"

namespace velomin {

QString Md5HexOfBytes(const QByteArray& bytes) {
    const auto digest = Md5Digest(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    static const char hex[] = "0123456789ABCDEF";
    QString out(32, QChar('0'));
    // High nibble first: a digest byte 0x3C becomes "3C".
    for (int i = 0; i < 16; ++i) {
        out[i * 2] = QChar(hex[digest[i] >> 4]);
        out[i * 2 + 1] = QChar(hex[digest[i] & 0x0F]);
    }
    return out;
}

QString Md5Hex(const QString& text) {
    return Md5HexOfBytes(platform::textToAnsi(text));
}

}  // namespace velomin
