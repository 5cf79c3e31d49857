#include <gtest/gtest.h>

#include <string>

#include "core/md5.h"

namespace kestoval {
namespace {

TEST(Md5, MatchesTheReferenceSuite) {
    const struct {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5HexUpper(c.input), c.hex) << '"' << c.input << '"';
}

// Lengths around the 56- and 64-byte padding boundaries, fed in pieces of
// every size, must give the one-shot digest.
TEST(Md5, PiecewiseUpdatesGiveTheOneShotDigest) {
    for (size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
        std::string text;
        for (size_t i = 0; i < len; ++i) text.push_back(char('a' + i % 26));
        std::string whole = Md5HexUpper(text);
        for (size_t piece = 1; piece <= 70; piece += 3) {
            Md5 md5;
            for (size_t at = 0; at < text.size(); at += piece) md5.update(std::string_view(text).substr(at, piece));
            auto digest = md5.final();
            char hex[33];
            EXPECT_EQ(std::string(hextocstr(digest.data(), hex, 16)), whole) << len << " in pieces of " << piece;
        }
    }
}

TEST(Md5, HexIsUpperCaseHighHalfFirstAndTerminated) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    char out[10];
    std::fill(std::begin(out), std::end(out), 'x');
    EXPECT_STREQ(hextocstr(bytes, out, 4), "000FA5FF");
}

}  // namespace
}  // namespace kestoval
