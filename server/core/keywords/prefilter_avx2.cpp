// Compiled with -mavx2; called only where the processor has AVX2.
#include <immintrin.h>

#include "core/keywords/prefilter_kernel.h"

namespace kestoval::detail {
namespace {

// A gather merges into its destination and so waits for whatever that
// register held. Left to itself the compiler picks the register of the step
// before, which chains every gather to the previous one; an opaque zero and
// mask (the compiler would drop a plain all-ones mask) break the chain.
inline __m256i Opaque(__m256i v) noexcept {
    __asm__("" : "+x"(v));
    return v;
}

// Eight positions a step: their four-byte windows hashed, the filter words
// gathered, each position's bits moved to the top, where movemask reads them.
template <bool kShort>
void Mark(const uint32_t* filter4, const uint32_t* filter2, const unsigned char* t, size_t steps,
          uint8_t* masks) noexcept {
    // The eight windows of four bytes at t[i..i+8) out of the 16 bytes at t[i].
    const __m256i windows = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                             4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
    const __m256i mul = _mm256_set1_epi32(static_cast<int>(kHashMul));
    const __m256i mul2 = _mm256_set1_epi32(static_cast<int>(kHashMul2));
    const __m256i low5 = _mm256_set1_epi32(31);
    const __m256i low16 = _mm256_set1_epi32(0xffff);
    const auto* f4 = reinterpret_cast<const int*>(filter4);
    const auto* f2 = reinterpret_cast<const int*>(filter2);
    for (size_t s = 0; s < steps; ++s) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8 * s));
        const __m256i w = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), windows);
        const __m256i h = _mm256_srli_epi32(_mm256_mullo_epi32(w, mul), 32 - kFilterBits);
        const __m256i h2 = _mm256_srli_epi32(_mm256_mullo_epi32(w, mul2), 27);
        const __m256i word = _mm256_mask_i32gather_epi32(Opaque(_mm256_setzero_si256()), f4, _mm256_srli_epi32(h, 5),
                                                           Opaque(_mm256_set1_epi32(-1)), 4);
        __m256i top = _mm256_and_si256(_mm256_sllv_epi32(word, _mm256_sub_epi32(low5, _mm256_and_si256(h, low5))),
                                       _mm256_sllv_epi32(word, _mm256_sub_epi32(low5, h2)));
        if (kShort) {
            const __m256i w2 = _mm256_and_si256(w, low16);
            const __m256i word2 = _mm256_mask_i32gather_epi32(Opaque(_mm256_setzero_si256()), f2, _mm256_srli_epi32(w2, 5),
                                                                Opaque(_mm256_set1_epi32(-1)), 4);
            top = _mm256_or_si256(top,
                                  _mm256_sllv_epi32(word2, _mm256_sub_epi32(low5, _mm256_and_si256(w2, low5))));
        }
        masks[s] = static_cast<uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(top)));
    }
}

}  // namespace

void MarkCandidatesAvx2(const uint32_t* filter4, const uint32_t* filter2, const unsigned char* t, size_t steps,
                        uint8_t* masks) noexcept {
    if (filter2 != nullptr) {
        Mark<true>(filter4, filter2, t, steps, masks);
    } else {
        Mark<false>(filter4, filter2, t, steps, masks);
    }
}

}  // namespace kestoval::detail
