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

}  // namespace kestoval::detail
