// The vector body of the prefilter, built with AVX2 in a file of its own.
// Kept to plain types: that file must share no inline code with the rest of
// the program, which runs on processors without AVX2 too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestoval::detail {

// The four-byte filter has 2^kFilterBits bits, two per key, taken from two
// multiplicative hashes of the key.
inline constexpr uint32_t kFilterBits = 17;
inline constexpr uint32_t kHashMul = 0x9e3779b1u;
inline constexpr uint32_t kHashMul2 = 0x85ebca6bu;

// For each step s < steps, sets bit b of masks[s] when the filters let
// position 8 s + b of t through: both bits of its four-byte window in filter4,
// or, with filter2 (not null), the bit of its two-byte window there. Reads
// t[0, 8 (steps - 1) + 16).
void MarkCandidatesAvx2(const uint32_t* filter4, const uint32_t* filter2, const unsigned char* t, size_t steps,
                        uint8_t* masks) noexcept;

}  // namespace kestoval::detail
