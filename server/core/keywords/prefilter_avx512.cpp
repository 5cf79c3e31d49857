// Compiled with -mavx512bw -mavx512vbmi -mavx512bitalg;
// called only where the processor has them.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's intrinsics start their results from a self-initialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "core/keywords/prefilter_kernel.h"

namespace kestoval::detail {
namespace {

// A gather merges into its destination and so waits for whatever that
// register held: left to itself the compiler picks the register of the step
// before, chaining every gather to the previous one. An opaque zero breaks
// the chain.
inline __m512i Opaque(__m512i v) noexcept {
    __asm__ volatile("" : "+v"(v));
    return v;
}

// Sixteen positions a step, as eight pairs: qword i of the step tests the
// even position 2i in its low half and the odd 2i + 1 in its high half, both
// against the one table word it gathers. Lane q holds the eight bytes at 4q,
// so its pairs start at 4q and 4q + 2.
template <bool kShort>
void Mark(const WideTables& tables, const unsigned char* t, size_t positions, uint8_t* marks) noexcept {
    const __m512i pick = _mm512_setr_epi32(0, 1, 0, 0, 1, 2, 0, 0, 2, 3, 0, 0, 3, 4, 0, 0);
    const __m512i key3 = _mm512_broadcast_i32x4(_mm_setr_epi8(1, 2, 3, -1, 1, 2, 3, -1, 3, 4, 5, -1, 3, 4, 5, -1));
    const __m512i mixed = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 2, 2, 2, 2, 6, 6, 6, 6));
    const __m512i key2 = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, -1, -1, 1, 2, -1, -1, 2, 3, -1, -1, 3, 4, -1, -1));
    const __m512i odd_half = _mm512_set1_epi64(static_cast<int64_t>(0xffffffff00000000u));
    const __m512i fields = _mm512_set1_epi64(static_cast<int64_t>(kFieldShifts));
    const __m512i mul = _mm512_set1_epi32(static_cast<int>(kHashMul));
    const __m512i ones = _mm512_set1_epi32(-1);
    const __m512i word_shift = _mm512_set1_epi64(64 - tables.word_bits);
    const __mmask16 asked = tables.odd ? 0xffff : 0x5555;
    for (size_t s = 0; s < positions; s += 16) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + s));
        const __m512i v = _mm512_permutexvar_epi32(pick, _mm512_castsi256_si512(bytes));
        // The hash in both halves of a qword: its top bits pick the word.
        const __m512i h = _mm512_mullo_epi32(_mm512_shuffle_epi8(v, key3), mul);
        const __m512i word = _mm512_mask_i64gather_epi64(Opaque(_mm512_setzero_si512()), 0xff,
                                                         _mm512_srlv_epi64(h, word_shift), tables.filter, 8);
        const __m512i y = _mm512_ternarylogic_epi64(h, _mm512_shuffle_epi8(v, mixed), odd_half, 0x96);
        // A test's four bits land in the four bytes of its dword: it passes when all are set.
        const __mmask64 bits = _mm512_bitshuffle_epi64_mask(word, _mm512_multishift_epi64_epi8(fields, y));
        __mmask16 m = _mm512_mask_cmpeq_epi32_mask(asked, _mm512_movm_epi8(bits), ones);
        if (kShort) {
            const __m512i k2 = _mm512_shuffle_epi8(v, key2);
            const __m512i word2 = _mm512_mask_i32gather_epi32(Opaque(_mm512_setzero_si512()), 0xffff,
                                                              _mm512_srli_epi32(k2, 5), tables.filter2, 4);
            // Rotated by 31 - k2 % 32, the bit of k2 is on top.
            const __m512i top = _mm512_rolv_epi32(word2, _mm512_ternarylogic_epi32(k2, k2, k2, 0x55));
            m = _kor_mask16(m, _mm512_cmplt_epi32_mask(top, _mm512_setzero_si512()));
        }
        const uint16_t mark16 = m;
        std::memcpy(marks + s / 8, &mark16, 2);
    }
}

}  // namespace

void MarkCandidatesAvx512(const WideTables& tables, const unsigned char* t, size_t positions, uint8_t* marks) noexcept {
    if (tables.filter2 != nullptr) {
        Mark<true>(tables, t, positions, marks);
    } else {
        Mark<false>(tables, t, positions, marks);
    }
}

}  // namespace kestoval::detail
