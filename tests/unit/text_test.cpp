#include "core/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "keyword_list.h"
#include "keyword_reference.h"

namespace {

using kestoval::HtmlQuotes;

// Decoded in place and into other memory, which must agree.
std::string Unescaped(std::string s, const kestoval::CpuFeatures& cpu) {
    std::string out(s.size(), '\0');
    out.resize(kestoval::UrlUnescape(s.data(), s.size(), out.data(), cpu));
    s.resize(kestoval::UrlUnescape(s.data(), s.size(), s.data(), cpu));
    EXPECT_EQ(out, s);
    return s;
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"GET", "get", true},
        {"Get", "gEt", true},
        {"get", "gets", false},
        {"", "", true},
        {"@[", "`{", false},              // the neighbours of A-Z and a-z do not fold
        {"\xc4\xe3", "\xe4\xe3", false},  // nor do GBK bytes
        {"\xd6\xd0" "Ab", "\xd6\xd0" "aB", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestoval::EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(kestoval::StartsWithNoCase(c.a + "tail", c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_FALSE(kestoval::StartsWithNoCase("/q", "/qiv"));
}

TEST(AsciiCase, LowersInPlaceByteByByte) {
    // Every byte value, at every offset of a buffer long enough for the
    // vector steps, ending at every place of a step; the bytes after the end stay.
    std::string s;
    for (int round = 0; round < 3; ++round)
        for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    for (const kestoval::CpuFeatures& cpu : kestoval::CpuVariants()) {
        for (size_t from = 0; from < 70; ++from) {
            const std::string after(40, 'Q');
            std::string lowered = s.substr(from) + after;
            kestoval::AsciiLower(lowered.data(), s.size() - from, cpu);
            ASSERT_EQ(lowered.substr(s.size() - from), after) << "from " << from;
            for (size_t i = 0; i < s.size() - from; ++i) {
                const unsigned char c = static_cast<unsigned char>(s[from + i]);
                const unsigned char want = c >= 'A' && c <= 'Z' ? c + 32 : c;
                ASSERT_EQ(static_cast<unsigned char>(lowered[i]), want) << "byte " << int(c) << " from " << from;
            }
        }
    }
    for (int c = 0; c < 256; ++c) {
        const unsigned char want = c >= 'A' && c <= 'Z' ? c + 32 : c;
        ASSERT_EQ(static_cast<unsigned char>(kestoval::AsciiToLower(static_cast<char>(c))), want);
    }
}

TEST(HtmlEscape, QuotesOnlyWhenAsked) {
    const std::string in = "a&b<c>d\"e'f\xd6\xd0g";
    EXPECT_EQ(kestoval::HtmlEscape(in), "a&amp;b&lt;c&gt;d&quot;e&#39;f\xd6\xd0g");
    EXPECT_EQ(kestoval::HtmlEscape(in, HtmlQuotes::kKeep), "a&amp;b&lt;c&gt;d\"e'f\xd6\xd0g");
    EXPECT_EQ(kestoval::HtmlEscape(""), "");
    std::string out = "x";
    kestoval::AppendHtmlEscaped(out, "<>");
    EXPECT_EQ(out, "x&lt;&gt;");
}

// The loop itself is tested through the template fills and str_replace;
// these are the cases that only the shared form allows.
TEST(ReplaceAll, EmptySearchOrReplacement) {
    EXPECT_EQ(kestoval::ReplaceAll("a-b-c", "-", "", 100), "abc");
    EXPECT_EQ(kestoval::ReplaceAll("abc", "", "x", 2), "ab");
}

TEST(UrlUnescape, DecodesValidEscapesAndKeepsBadOnes) {
    struct Case {
        const char* name;
        std::string in, want;
    } cases[] = {
        {"plain", "abc", "abc"},
        {"both cases of hex", "%41%6a%6A", "Ajj"},
        {"slash and high bytes", "%2f%D6%d0", "/\xd6\xd0"},
        {"NUL decodes as a byte", "a%00b", std::string("a\0b", 3)},
        {"plus stays", "a+b", "a+b"},
        {"bad digit", "%4g%", "%4g%"},
        {"escape at the very end", "ab%41", "abA"},
        {"cut short at the end", "ab%4", "ab%4"},
        {"lone percent at the end", "ab%", "ab%"},
        {"percent of a percent", "%%41", "%A"},
        {"decoded percent not decoded again", "%2541", "%41"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        s.resize(kestoval::UrlUnescape(s.data(), s.size()));
        EXPECT_EQ(s, c.want) << c.name;
    }
}

// The vector code takes 64 bytes a step: escapes, broken ones and runs of
// them at every place around a step's end, and long random forms, with bytes
// that share their low six bits with a digit ("q" with "1", 0xC1 with "A").
TEST(UrlUnescape, VectorStepsAgreeWithThePlainDecoding) {
    const std::vector<kestoval::CpuFeatures> variants = kestoval::CpuVariants();
    for (const std::string piece : {"%41", "%d6%D0", "%4", "%", "%zz", "%%41", "%2541"}) {
        for (size_t at = 0; at < 140; ++at) {
            std::string in(200, 'x');
            in.replace(at, piece.size(), piece);
            for (const kestoval::CpuFeatures& cpu : variants) {
                ASSERT_EQ(Unescaped(in, cpu), kestoval::reference::UrlUnescape(in)) << piece << " at " << at;
            }
        }
    }
    std::mt19937 rng(9);
    for (int round = 0; round < 3000; ++round) {
        std::string in(rng() % 300, '\0');
        for (char& c : in) c = "%%%4aF0g\xd6@G`f9:/+q\xb5\xc1\xe6"[rng() % 21];
        for (const kestoval::CpuFeatures& cpu : variants) {
            ASSERT_EQ(Unescaped(in, cpu), kestoval::reference::UrlUnescape(in)) << "round " << round;
        }
    }
}

}  // namespace
