#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "apr_md5.h"
#include "core/Md5Digest.h"
#include "core/commands.h"
#include "core/text.h"

// The module builds its command digests with APR-util's MD5, the client and
// the stand-in servers with the client's: both must give the same digits.
namespace kestoval {
namespace {

std::array<uint8_t, 16> AprMd5(std::string_view bytes) {
    std::array<uint8_t, 16> digest;
    apr_md5(digest.data(), bytes.data(), bytes.size());
    return digest;
}

const struct {
    const char* name;
    Md5Function md5;
} kMd5s[] = {{"client", velomin::Md5Digest}, {"APR-util", AprMd5}};

std::string Hex(const std::array<uint8_t, 16>& digest) {
    char hex[33];
    return hextocstr(digest.data(), hex, digest.size());
}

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
    for (const auto& m : kMd5s) {
        for (const auto& c : cases) EXPECT_EQ(Hex(m.md5(c.input)), c.hex) << m.name << " \"" << c.input << '"';
    }
}

// Every length across the 56- and 64-byte padding boundaries, with bytes of
// every value (GBK text is hashed as it is).
TEST(Md5, ClientAndAprUtilAgreeOnEveryLength) {
    std::string text;
    for (size_t len = 0; len <= 300; ++len) {
        EXPECT_EQ(Hex(velomin::Md5Digest(text)), Hex(AprMd5(text))) << len << " bytes";
        text.push_back(static_cast<char>(len * 37 + 11));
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
