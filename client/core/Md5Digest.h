// MD5 (RFC 1321) of raw bytes. Free of Qt, so that the stand-in servers and
// the tests of the module hash with the client's own digest code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velomin {

std::array<uint8_t, 16> Md5Digest(std::string_view bytes);

}  // namespace velomin
