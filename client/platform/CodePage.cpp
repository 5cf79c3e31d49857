#include "platform/CodePage.h"

#include <iconv.h>

#include <vector>

namespace velomin::platform {
namespace {

constexpr const char* kAnsi = "GBK";
// Non-characters: no code page maps to them.
constexpr char16_t kNotLooked = 0xFFFF;
constexpr char16_t kUndefined = 0xFFFE;

// One converter per direction, opened on first use and kept: the client has a
// single user-interface thread and converts often.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; false on any byte sequence the target cannot take.
    bool convert(const QByteArray& in, QByteArray& out) {
        if (!ok()) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 4 + 8);
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = static_cast<size_t>(in.size());
        char* dst = out.data();
        size_t dstLeft = static_cast<size_t>(out.size());
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
        out.resize(out.size() - static_cast<qsizetype>(dstLeft));
        return true;
    }

private:
    iconv_t cd_;
};

Converter& toAnsi() {
    static Converter c(kAnsi, "UTF-8");
    return c;
}

Converter& fromAnsi() {
    static Converter c("UTF-8", kAnsi);
    return c;
}

}  // namespace

QByteArray textToAnsi(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    QByteArray piece;
    // Character by character, so that one unconvertible character costs only
    // itself; ASCII (the common case) skips the converter.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out.append(static_cast<char>(c.unicode()));
            continue;
        }
        qsizetype len = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) len = 2;
        if (toAnsi().convert(text.mid(i, len).toUtf8(), piece))
            out.append(piece);
        else
            out.append('?');
        i += len - 1;
    }
    return out;
}

std::optional<QChar> ansiPairToChar(unsigned char lead, unsigned char trail) {
    // Answers are decoded pair by pair; each pair is converted once per run.
    static std::vector<char16_t> cache(65536, kNotLooked);
    char16_t& slot = cache[static_cast<size_t>(lead) << 8 | trail];
    if (slot == kNotLooked) {
        slot = kUndefined;
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        QByteArray out;
        if (fromAnsi().convert(QByteArray(pair, 2), out)) {
            const QString s = QString::fromUtf8(out);
            // A pair that decodes to two characters (a lead byte the code page
            // takes as a single byte, then an ASCII byte) is no double-byte code.
            if (s.size() == 1) slot = s.at(0).unicode();
        }
    }
    if (slot == kUndefined) return std::nullopt;
    return QChar(slot);
}

bool ansiTrailByte(unsigned char b) {
    return b >= 0x40 && b != 0x7F;
}

std::optional<QString> ansiCodeToText(int code) {
    if (code >= 0 && code < 0x80) return QString(QChar(code));
    if (code < -32768 || code >= 0) return std::nullopt;
    const unsigned v = static_cast<unsigned>(code) & 0xFFFFu;
    const auto c = ansiPairToChar(static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v & 0xFF));
    if (!c) return std::nullopt;
    return QString(*c);
}

std::optional<int> textToAnsiCode(QChar c) {
    if (c.unicode() < 0x80) return static_cast<int>(c.unicode());
    QByteArray out;
    if (!toAnsi().convert(QString(c).toUtf8(), out) || out.size() != 2) return std::nullopt;
    const int v = (static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]);
    return static_cast<int>(static_cast<int16_t>(v));
}

bool ansiConverterAvailable() {
    iconv_t cd = iconv_open(kAnsi, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

}  // namespace velomin::platform
