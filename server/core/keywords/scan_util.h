// Small helpers of the keyword scans: pattern sets as bit words, and where a
// text ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestoval::detail {

inline bool TestBit(const uint64_t* set, int32_t i) noexcept {
    return (set[static_cast<uint32_t>(i) >> 6] >> (static_cast<uint32_t>(i) & 63)) & 1;
}
inline void SetBit(uint64_t* set, int32_t i) noexcept {
    set[static_cast<uint32_t>(i) >> 6] |= uint64_t{1} << (static_cast<uint32_t>(i) & 63);
}

// The text ends at its first NUL.
inline size_t SearchLength(const char* p, size_t n) noexcept {
    const void* z = std::memchr(p, 0, n);
    return z ? static_cast<size_t>(static_cast<const char*>(z) - p) : n;
}

}  // namespace kestoval::detail
