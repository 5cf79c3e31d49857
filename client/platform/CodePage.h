// The ANSI code page of the client: GBK, the code page its Chinese texts are
// written for, whatever the locale of the machine it runs on.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velomin::platform {

// The text's bytes in the code page. A character the code page cannot write
// becomes "?", as the system conversion does.
QByteArray textToAnsi(const QString& text);

// The character of a double-byte code (lead byte * 256 + trail byte), or
// nothing when the code page defines none for it.
std::optional<QChar> ansiPairToChar(unsigned char lead, unsigned char trail);

// True when the byte may stand second in a double-byte code. The ASCII bytes
// below '@' and DEL never do: a lead byte before one of them is a stray byte.
bool ansiTrailByte(unsigned char b);

// The text that a code of the code page stands for: 0..127 an ASCII
// character, a negative number a double-byte code read as a signed 16-bit
// value. Nothing for a code that is no character.
std::optional<QString> ansiCodeToText(int code);

// The code of one character: its ASCII code, a double-byte code as a signed
// 16-bit value; nothing when the code page cannot write it.
std::optional<int> textToAnsiCode(QChar c);

// True when the converter can be opened (it is loaded at run time).
bool ansiConverterAvailable();

}  // namespace velomin::platform
