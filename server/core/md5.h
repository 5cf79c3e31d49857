// MD5 (RFC 1321) and the upper-case hex form the command digests use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestoval {

class Md5 {
public:
    Md5();
    void update(const void* data, size_t len);
    void update(std::string_view text) { update(text.data(), text.size()); }
    std::array<uint8_t, 16> final();

private:
    void block(const uint8_t* p);

    uint32_t state_[4];
    uint64_t length_ = 0;  // bytes hashed so far
    uint8_t buffer_[64];
};

// Writes 2 * n upper-case hex digits for the n bytes at org, then a NUL; returns dst.
char* hextocstr(const unsigned char* org, char* dst, size_t n);

// 32 upper-case hex digits of the MD5 of text.
std::string Md5HexUpper(std::string_view text);

}  // namespace kestoval
