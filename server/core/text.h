// Text primitives shared by the whole core: ASCII letter case, HTML escape,
// replace-all, URL unescape and hex digits. Only ASCII letters ever fold: GBK bytes,
// trail bytes included, compare and copy as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestoval {

struct CpuFeatures;

// Branch-free, so that the digest comparison takes the same time for every byte.
constexpr char AsciiToLower(char c) noexcept {
    const unsigned char u = static_cast<unsigned char>(c);
    return static_cast<char>(u | (static_cast<unsigned>(static_cast<unsigned char>(u - 'A') < 26u) << 5));
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept;

// Lowers p[0, n) in place, with cpu by the vector code that it offers.
void AsciiLower(char* p, size_t n) noexcept;
void AsciiLower(char* p, size_t n, const CpuFeatures& cpu) noexcept;
inline void AsciiLower(std::string& s) noexcept { AsciiLower(s.data(), s.size()); }

// & < > as character references and, with kQuotes, " and ' too (for text
// that may stand inside an attribute); every other byte unchanged.
enum class HtmlQuotes : bool { kKeep, kEscape };
void AppendHtmlEscaped(std::string& out, std::string_view text, HtmlQuotes quotes = HtmlQuotes::kEscape);
std::string HtmlEscape(std::string_view text, HtmlQuotes quotes = HtmlQuotes::kEscape);

// Copies subject with every occurrence of search (non-empty) replaced, found
// left to right without overlap; inserted text is not searched again. The
// result is cut to max_bytes.
std::string ReplaceAll(std::string_view subject, std::string_view search, std::string_view replace,
                       size_t max_bytes);

// Decodes every %XX with two hex digits in place, NUL included; a '%' without
// them stays as it is. Returns the new length (never longer than n).
size_t UrlUnescape(char* p, size_t n) noexcept;
// The same from src[0, n) into dst, which is src itself or overlaps none of
// it; with cpu, by the vector code that cpu offers (tests run each).
size_t UrlUnescape(const char* src, size_t n, char* dst) noexcept;
size_t UrlUnescape(const char* src, size_t n, char* dst, const CpuFeatures& cpu) noexcept;

// Writes 2 * n upper-case hex digits for the n bytes at org, then a NUL; returns dst.
char* hextocstr(const unsigned char* org, char* dst, size_t n) noexcept;

// How many of the bytes that UrlUnescape makes of p[0, n) come wholly from
// its first m bytes (an escape that m cuts gives none).
size_t UnescapedWithin(const char* p, size_t n, size_t m) noexcept;

}  // namespace kestoval
