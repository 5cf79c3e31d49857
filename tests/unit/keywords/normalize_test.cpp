/*
 * Tests SmartTextStrip, which copies text while dropping blanks, tab, CR, LF, ASCII punctuation
 * and each lower-case "&nbsp;" unit, and keeps every other byte. Each test compares every CPU
 * variant with the plain reference, ref::SmartTextStrip. The tests use fixed cases, units placed
 * around the 16- and 64-byte vector steps, and many short random texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/keywords/normalize.h"
#include "keyword_list.h"
#include "keyword_reference.h"
#include "samples.h"

namespace {

using namespace kestoval::test;
namespace ref = kestoval::reference;

// The strip never writes more bytes than it reads, so the output buffer is the input's size and is
// shrunk to the returned length.
std::string Strip(const std::string& in, const kestoval::CpuFeatures& cpu) {
    std::string out(in.size(), '\0');
    out.resize(kestoval::SmartTextStrip(in.data(), in.size(), out.data(), cpu));
    return out;
}

TEST(SmartTextStrip, DropsBlanksPunctuationAndNbsp) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"dash and blank", "a-b c", "abc"},
        {"nbsp unit", "a&nbsp;bc", "abc"},
        {"dots, case kept", "A.B.C.", "ABC"},
        {"lone ampersand", "a&nbs;b", "anbsb"},
        {"nbsp is lower-case only", "x&NBSP;y", "xNBSPy"},
        {"nbsp cut at the end", "x&nbsp", "xnbsp"},
        {"tab cr lf", "a\tb\r\nc", "abc"},
        {"every punctuation range", "!/0:@A[`a{~", "0Aa"},
        {"other control bytes and DEL kept", std::string("\x01\x0b\x0c\x1f\x7f", 5),
         std::string("\x01\x0b\x0c\x1f\x7f", 5)},
        {"high bytes kept", kZhongGbk + "," + kZhongUtf8, kZhongGbk + kZhongUtf8},
        {"GBK trail byte that is punctuation is lost", "\x81\x40x", "\x81x"},
        {"NUL kept like a control byte", std::string("a-b\0cd", 6), std::string("ab\0cd", 5)},
        {"NUL inside nbsp", std::string("&nb\0sp;", 7), std::string("nb\0sp", 5)},
    };
    // Each case runs bare and padded with 37 'x' bytes on each side, under every CPU variant.
    for (const Case& c : cases) {
        for (const kestoval::CpuFeatures& cpu : kestoval::CpuVariants()) {
            EXPECT_EQ(Strip(c.in, cpu), c.out) << c.name;
            // Far enough into a long text to take the vector path.
            const std::string pad(37, 'x');
            EXPECT_EQ(Strip(pad + c.in + pad, cpu), pad + c.out + pad) << c.name << " (long)";
        }
        // The reference strip is checked once for each case, since it takes no CPU features.
        std::vector<char> want(c.in.size() + 1, '\0');
        want.resize(ref::SmartTextStrip(c.in, want.data()));
        EXPECT_EQ(std::string(want.begin(), want.end()), c.out) << c.name << " (reference)";
    }
}

// The vector strips take 16 and 64 bytes a step: an "&nbsp;" unit, a dropped
// byte or an "&" that begins no unit, at every place around a step's end.
TEST(SmartTextStrip, UnitsAcrossTheVectorSteps) {
    for (const std::string unit : {"&nbsp;", ".", "&nbs", "&"}) {
        for (size_t at = 0; at < 140; ++at) {
            // Units start at offsets 0 to 139, so with up to 6 bytes they always end before the
            // '-' at 150.
            std::string in(200, 'x');
            in.replace(at, unit.size(), unit);
            // A dropped byte past the unit shifts the later output, so a step that wrote too many
            // or too few bytes shows up in the tail.
            in[150] = '-';
            std::vector<char> want(in.size() + 1);
            want.resize(ref::SmartTextStrip(in, want.data()));
            for (const kestoval::CpuFeatures& cpu : kestoval::CpuVariants()) {
                ASSERT_EQ(Strip(in, cpu), std::string(want.begin(), want.end())) << unit << " at " << at;
            }
        }
    }
}

TEST(SmartTextStrip, AgreesWithThePlainStripOnLongTexts) {
    // Long runs of kept bytes with the odd byte of each kind in between.
    std::mt19937 rng(3);
    const std::vector<kestoval::CpuFeatures> variants = kestoval::CpuVariants();
    for (int round = 0; round < 6000; ++round) {
        // Rounds take the CPU variants in turn, so each variant sees about the same number of
        // texts.
        const kestoval::CpuFeatures cpu = variants[static_cast<size_t>(round) % variants.size()];
        std::string in;
        // Lengths run from 0 to 119, so the empty text is among them, and a text may overrun len
        // by up to five bytes when the last draw is "&nbsp;".
        const size_t len = rng() % 120;
        while (in.size() < len) {
            // About one draw in sixteen adds an "&nbsp;" unit, two in sixteen an ASCII byte of any
            // kind, including NUL, '&' and punctuation, and the rest a high byte, which is always
            // kept.
            const unsigned k = rng() % 16;
            if (k == 0) in += "&nbsp;";
            else if (k == 1) in += static_cast<char>(rng() % 128);
            else if (k == 2) in += static_cast<char>(rng() % 128);
            else in += static_cast<char>(0x80 + rng() % 128);
        }
        std::vector<char> want(in.size() + 1);
        want.resize(ref::SmartTextStrip(in, want.data()));
        ASSERT_EQ(Strip(in, cpu), std::string(want.begin(), want.end())) << "round " << round;
    }
}

}  // namespace
