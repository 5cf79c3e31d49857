// The vector bodies of the prefilter, built with AVX2 and AVX-512 in files of
// their own. Kept to plain types: those files must share no inline code with
// the rest of the program, which runs on processors without them too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestoval::detail {

// The AVX2 body's four-byte filter has 2^kFilterBits bits, two per key, taken
// from two multiplicative hashes of the key.
inline constexpr uint32_t kFilterBits = 17;
inline constexpr uint32_t kHashMul = 0x9e3779b1u;
inline constexpr uint32_t kHashMul2 = 0x85ebca6bu;

// For each step s < steps, sets bit b of masks[s] when the filters let
// position 8 s + b of t through: both bits of its four-byte window in filter4,
// or, with filter2 (not null), the bit of its two-byte window there. Reads
// t[0, 8 (steps - 1) + 16).
void MarkCandidatesAvx2(const uint32_t* filter4, const uint32_t* filter2, const unsigned char* t, size_t steps,
                        uint8_t* masks) noexcept;

// The AVX-512 body hashes only even positions. Its filter has 2^word_bits
// words of 64 bits (word_bits 10 to 12, as the keys need). The five bytes
// b0..b4 at an even position i pick the word of h = (b1 | b2 << 8 | b3 << 16)
// * kHashMul, its top word_bits bits, and ask it twice for four bits: for a
// key b0..b3 at i, bits f of y = h ^ b0 * 0x01010101, and for a key b1..b4 at
// i + 1, bits f of y = h ^ ~(b4 * 0x01010101), for the six-bit fields
// f = y >> 20, y >> 15, y >> 10 and y >> 5 (each & 63).

// The fields of both tests as the byte shifts of one 64-bit lane.
inline constexpr uint64_t kFieldShifts = 0x252a2f34050a0f14u;

struct WideTables {
    const uint64_t* filter;
    uint32_t word_bits;
    const uint32_t* filter2;  // null: no pattern of two or three bytes
    bool odd;                 // some key is asked for at odd positions
};

// Sets bit p % 8 of marks[p / 8] for every position p < positions of t that
// the filters let through: at an even p the first test of the window at p, at
// an odd p (only with odd) the second test of the window at p - 1, and at any
// p, with filter2, the bit of the two bytes at p in it. positions: a multiple
// of 16; reads t[0, positions + 16).
void MarkCandidatesAvx512(const WideTables& tables, const unsigned char* t, size_t positions, uint8_t* marks) noexcept;

}  // namespace kestoval::detail
