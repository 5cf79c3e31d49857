#include "core/text.h"

#include "core/keywords/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestoval {
namespace {

// The value of each hex digit, -1 for every other byte.
struct HexValues {
    signed char value[256];
    constexpr HexValues() : value() {
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
        for (int d = 0; d < 6; ++d) value['a' + d] = value['A' + d] = static_cast<signed char>(10 + d);
    }
};
constexpr HexValues kHex;

// The byte that an escape at p[i] stands for, or -1 where none begins.
int EscapeAt(const char* p, size_t n, size_t i) noexcept {
    if (p[i] != '%' || n - i <= 2) return -1;
    const int hi = kHex.value[static_cast<unsigned char>(p[i + 1])];
    const int lo = kHex.value[static_cast<unsigned char>(p[i + 2])];
    return (hi | lo) >= 0 ? hi << 4 | lo : -1;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiToLower(text[i]) != AsciiToLower(prefix[i])) return false;
    }
    return true;
}

void AppendHtmlEscaped(std::string& out, std::string_view text, HtmlQuotes quotes) {
    const bool escape_quotes = quotes == HtmlQuotes::kEscape;
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* ref = nullptr;
        switch (text[i]) {
            case '&': ref = "&amp;"; break;
            case '<': ref = "&lt;"; break;
            case '>': ref = "&gt;"; break;
            case '"': ref = escape_quotes ? "&quot;" : nullptr; break;
            case '\'': ref = escape_quotes ? "&#39;" : nullptr; break;
            default: break;
        }
        if (ref == nullptr) continue;
        out.append(text.data() + plain, i - plain);
        out += ref;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

std::string HtmlEscape(std::string_view text, HtmlQuotes quotes) {
    std::string out;
    out.reserve(text.size());
    AppendHtmlEscaped(out, text, quotes);
    return out;
}

std::string ReplaceAll(std::string_view subject, std::string_view search, std::string_view replace,
                       size_t max_bytes) {
    std::string out;
    auto append = [&out, max_bytes](std::string_view s) {
        out.append(s.substr(0, max_bytes - out.size()));
        return out.size() < max_bytes;
    };
    if (search.empty()) {
        append(subject);
        return out;
    }
    size_t pos = 0;
    for (;;) {
        const size_t hit = subject.find(search, pos);
        if (hit == std::string_view::npos) {
            append(subject.substr(pos));
            break;
        }
        if (!append(subject.substr(pos, hit - pos)) || !append(replace)) break;
        pos = hit + search.size();
    }
    return out;
}

namespace {

// Sixteen bytes a step.
void LowerNarrow(char* p, size_t n) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    // Shifted so that 'A'..'Z' become the 26 lowest signed bytes.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(0x80 + 26));
    const __m128i gap = _mm_set1_epi8(32);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(v, bias), limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_add_epi8(v, _mm_and_si128(upper, gap)));
    }
#endif
    for (; i < n; ++i) p[i] = AsciiToLower(p[i]);
}

// From src[i] on, writing from dst[j] on (where dst is src, j <= i).
size_t UnescapeFrom(const char* src, size_t i, size_t n, char* dst, size_t j) noexcept {
    // A form body is mostly escapes at random places: a branch on '%' would
    // be mispredicted every few bytes, so each step chooses by arithmetic.
    while (i + 2 < n) {
        const int hi = kHex.value[static_cast<unsigned char>(src[i + 1])];
        const int lo = kHex.value[static_cast<unsigned char>(src[i + 2])];
        const bool escape = src[i] == '%' && (hi | lo) >= 0;
        dst[j++] = escape ? static_cast<char>(hi << 4 | lo) : src[i];
        i += escape ? 3 : 1;
    }
    while (i < n) dst[j++] = src[i++];
    return j;
}

#if defined(__x86_64__)
#define KESTOVAL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi")))

// Tables of 64 bytes that a byte permute indexes by a byte's low six bits,
// where the hex digits do not collide: '0'-'9' at 0x30-0x39, 'A'-'F' at
// 0x01-0x06, 'a'-'f' at 0x21-0x26. spelled holds the digit that owns a place
// (another byte where none does, one that the place's bytes never equal), so
// a byte is a digit when it equals its entry; low and high hold its value.
struct DigitTables {
    alignas(64) char spelled[64];
    alignas(64) char low[64];
    alignas(64) char high[64];  // the value times 16
    constexpr DigitTables() : spelled(), low(), high() {
        for (int i = 0; i < 64; ++i) spelled[i] = static_cast<char>(i ^ 1);
        for (int c = 0; c < 256; ++c) {
            if (kHex.value[c] < 0) continue;
            spelled[c & 63] = static_cast<char>(c);
            low[c & 63] = static_cast<char>(kHex.value[c]);
            high[c & 63] = static_cast<char>(kHex.value[c] << 4);
        }
    }
};
constexpr DigitTables kDigits;

// The table's entries for the bytes' low six bits. Zero-masked: GCC 12 warns
// of an uninitialised value in the unmasked form.
KESTOVAL_AVX512 inline __m512i Entries(__m512i table, __m512i bytes) noexcept {
    return _mm512_maskz_permutexvar_epi8(~uint64_t{0}, bytes, table);
}

// Sixty-four bytes a step. No escape begins inside another ('%' is no hex
// digit), so each byte tells on its own whether it begins one: those take
// the decoded byte, the two digits after them drop out in one compress. About
// four times the byte loop on a form of escaped GBK, where unescaping had
// cost as much as the keyword scans; the digits through the tables above, a
// third less again than telling them by ranges.
KESTOVAL_AVX512 size_t UnescapeCompressed(const char* src, size_t n, char* dst) noexcept {
    const __m512i spelled = _mm512_load_si512(kDigits.spelled);
    const __m512i low = _mm512_load_si512(kDigits.low);
    const __m512i high = _mm512_load_si512(kDigits.high);
    size_t i = 0, j = 0;
    uint64_t carry = 0;  // digits at the start of the next step
    for (; i + 66 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(src + i);
        const __m512i d1 = _mm512_loadu_si512(src + i + 1), d2 = _mm512_loadu_si512(src + i + 2);
        const uint64_t starts = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('%')) &
                                _mm512_cmpeq_epi8_mask(Entries(spelled, d1), d1) &
                                _mm512_cmpeq_epi8_mask(Entries(spelled, d2), d2);
        const __m512i decoded = _mm512_or_si512(Entries(high, d1), Entries(low, d2));
        const uint64_t keep = ~(starts << 1 | starts << 2 | carry);
        carry = (starts >> 62 & 1) | (starts >> 63) * 3;
        // A full store at j <= i writes below i + 64: in place, the next
        // step's bytes stay unread-over; elsewhere, dst needs room for n bytes only.
        _mm512_storeu_si512(dst + j, _mm512_maskz_compress_epi8(keep, _mm512_mask_mov_epi8(v, starts, decoded)));
        j += static_cast<size_t>(__builtin_popcountll(keep));
    }
    // GCC leaves the upper halves of the vector registers dirty in a function
    // built for a target of its own; every SSE instruction after it, in the
    // tail below and in httpd, would pay for that until the next context switch.
    _mm256_zeroupper();
    // The carried digits stand together at i.
    return UnescapeFrom(src, i + static_cast<size_t>(__builtin_popcountll(carry)), n, dst, j);
}

// Sixty-four bytes a step, the last ones under a mask: a form's text is
// lowered whole before its scans, and sixteen bytes a step took a third of
// the time of unescaping it.
KESTOVAL_AVX512 void LowerWide(char* p, size_t n) noexcept {
    const __m512i a = _mm512_set1_epi8('A'), letters = _mm512_set1_epi8(26), gap = _mm512_set1_epi8(32);
    for (size_t i = 0; i < n; i += 64) {
        const __mmask64 in = n - i >= 64 ? ~uint64_t{0} : (uint64_t{1} << (n - i)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(in, p + i);
        const __mmask64 upper = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, a), letters);
        _mm512_mask_storeu_epi8(p + i, in, _mm512_mask_add_epi8(v, upper, v, gap));
    }
    _mm256_zeroupper();
}

#undef KESTOVAL_AVX512
#endif

}  // namespace

void AsciiLower(char* p, size_t n) noexcept { AsciiLower(p, n, HostCpu()); }

void AsciiLower(char* p, size_t n, const CpuFeatures& cpu) noexcept {
#if defined(__x86_64__)
    if (cpu.avx512_vbmi2) return LowerWide(p, n);
#else
    (void)cpu;
#endif
    LowerNarrow(p, n);
}

size_t UrlUnescape(char* p, size_t n) noexcept { return UrlUnescape(p, n, p, HostCpu()); }

size_t UrlUnescape(const char* src, size_t n, char* dst) noexcept { return UrlUnescape(src, n, dst, HostCpu()); }

size_t UrlUnescape(const char* src, size_t n, char* dst, const CpuFeatures& cpu) noexcept {
#if defined(__x86_64__)
    if (cpu.avx512_vbmi2) return UnescapeCompressed(src, n, dst);
#else
    (void)cpu;
#endif
    return UnescapeFrom(src, 0, n, dst, 0);
}

char* hextocstr(const unsigned char* org, char* dst, size_t n) noexcept {
    static const char zitohex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        dst[2 * i] = zitohex[org[i] >> 4];
        dst[2 * i + 1] = zitohex[org[i] & 0x0f];
    }
    dst[2 * n] = '\0';
    return dst;
}

size_t UnescapedWithin(const char* p, size_t n, size_t m) noexcept {
    size_t made = 0;
    for (size_t i = 0; i < n; ++made) {
        i += EscapeAt(p, n, i) >= 0 ? 3 : 1;
        if (i > m) break;
    }
    return made;
}

}  // namespace kestoval
