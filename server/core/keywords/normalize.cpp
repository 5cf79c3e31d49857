#include "core/keywords/normalize.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KESTOVAL_X86 1
#endif

#include <cstdint>
#include <cstring>

#include "core/keywords/scan_util.h"

namespace kestoval {
namespace {

// 0: dropped, 1: kept, 2: '&' (may begin "&nbsp;").
struct StripTable {
    uint8_t cls[256];
    constexpr StripTable() : cls() {
        for (int c = 0; c < 256; ++c) {
            const bool dropped = c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                                 (c >= 33 && c <= 47) || (c >= 58 && c <= 64) ||
                                 (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
            cls[c] = dropped ? 0 : 1;
        }
        cls[static_cast<unsigned char>('&')] = 2;
    }
};
constexpr StripTable kStrip;

// The strip byte by byte, from in[i] and out[j] on, up to n.
size_t StripFrom(const char* in, size_t i, size_t n, char* out, size_t j) noexcept {
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        const uint8_t k = kStrip.cls[c];
        if (k <= 1) {
            // Written either way; j only moves on for kept bytes (j <= i < n).
            out[j] = static_cast<char>(c);
            j += k;
            ++i;
        } else {
            i += n - i >= 6 && std::memcmp(in + i, "&nbsp;", 6) == 0 ? 6 : 1;
        }
    }
    return j;
}

#if KESTOVAL_X86
// For each set of kept bytes among eight, the shuffle that packs them to the front.
struct PackTable {
    uint8_t index[256][8];
    constexpr PackTable() : index() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int b = 0; b < 8; ++b)
                if (m >> b & 1) index[m][k++] = static_cast<uint8_t>(b);
            for (; k < 8; ++k) index[m][k] = 0x80;
        }
    }
};
constexpr PackTable kPack;

// Sixteen bytes a step: a mask of the kept bytes, "&nbsp;" units cleared from
// it (they may run into the next step), then each half packed with a shuffle.
__attribute__((target("ssse3,popcnt"))) size_t StripPacked(const char* in, size_t n, char* out) noexcept {
    size_t i = 0, j = 0;
    uint32_t carry = 0;  // bytes of the next step that an "&nbsp;" covers
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const auto below = [&](char from, int count) {  // from <= c < from + count, unsigned
            return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - from))),
                                  _mm_set1_epi8(static_cast<char>(0x80 + count)));
        };
        const __m128i alnum = _mm_or_si128(_mm_or_si128(below('0', 10), below('A', 26)), below('a', 26));
        __m128i drop = _mm_andnot_si128(alnum, below(0x21, 0x7e - 0x21 + 1));
        drop = _mm_or_si128(drop, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
        drop = _mm_or_si128(drop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
        drop = _mm_or_si128(drop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        drop = _mm_or_si128(drop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        uint32_t keep = ~static_cast<uint32_t>(_mm_movemask_epi8(drop)) & 0xffff & ~carry;
        carry = 0;
        for (uint32_t amp = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
             amp != 0; amp &= amp - 1) {
            const size_t a = static_cast<size_t>(__builtin_ctz(amp));
            if (n - i - a >= 6 && std::memcmp(in + i + a, "&nbsp;", 6) == 0) {
                const uint32_t unit = 0x3fu << a;  // a < 16, so this fits
                keep &= ~unit;
                carry = unit >> 16;
            }
        }
        if (keep == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), v);
            j += 16;
            continue;
        }
        const uint32_t lo = keep & 0xff, hi = keep >> 8;
        // Each store writes eight bytes at j <= i + 8, inside the room of n bytes.
        const auto pack = [](uint32_t m) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.index[m]));
        };
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_shuffle_epi8(v, pack(lo)));
        j += static_cast<size_t>(__builtin_popcount(lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_shuffle_epi8(_mm_srli_si128(v, 8), pack(hi)));
        j += static_cast<size_t>(__builtin_popcount(hi));
    }
    // An "&nbsp;" that ran over the last step.
    i += static_cast<size_t>(__builtin_popcount(carry));
    return StripFrom(in, i, n, out, j);
}

#define KESTOVAL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi")))

// Whether each ASCII byte is dropped, in two halves of 64 for a two-table byte
// permute, which tells 64 bytes in one step.
struct DroppedAscii {
    alignas(64) char low[64];
    alignas(64) char high[64];
    constexpr DroppedAscii() : low(), high() {
        for (int c = 0; c < 128; ++c) (c < 64 ? low[c] : high[c - 64]) = kStrip.cls[c] != 1;
    }
};
constexpr DroppedAscii kDropped;

KESTOVAL_AVX512 inline uint64_t Is(__m512i v, char c) noexcept {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

// Sixty-four bytes a step, as above, the kept bytes packed by one compress:
// nearly three times the packed strip, which took a third of a checked
// page's time. Processors with VBMI2 lose little clock to 512-bit work.
KESTOVAL_AVX512 size_t StripCompressed(const char* in, size_t n, char* out) noexcept {
    const __m512i low = _mm512_load_si512(kDropped.low), high = _mm512_load_si512(kDropped.high);
    size_t i = 0, j = 0;
    uint64_t carry = 0;  // bytes of the next step that an "&nbsp;" covers
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        // The table's answer for the low seven bits, of ASCII bytes only.
        const __m512i dropped = _mm512_permutex2var_epi8(low, v, high);
        const uint64_t drop = _mm512_test_epi8_mask(dropped, dropped) & ~_mm512_movepi8_mask(v);
        uint64_t keep = ~drop & ~carry;
        carry = 0;
        for (uint64_t amp = Is(v, '&'); amp != 0; amp &= amp - 1) {
            const size_t a = static_cast<size_t>(__builtin_ctzll(amp));
            if (n - i - a >= 6 && std::memcmp(in + i + a, "&nbsp;", 6) == 0) {
                keep &= ~(uint64_t{0x3f} << a);
                if (a > 58) carry = uint64_t{0x3f} >> (64 - a);
            }
        }
        // A full store at j <= i stays inside the room of n bytes.
        _mm512_storeu_si512(out + j, _mm512_maskz_compress_epi8(keep, v));
        j += static_cast<size_t>(__builtin_popcountll(keep));
    }
    // Clean upper vector halves for the SSE code after it (see UnescapeCompressed).
    _mm256_zeroupper();
    i += static_cast<size_t>(__builtin_popcountll(carry));
    return StripFrom(in, i, n, out, j);
}

#undef KESTOVAL_AVX512
#endif

}  // namespace

size_t SmartTextStrip(const char* in, size_t n, char* out) noexcept { return SmartTextStrip(in, n, out, HostCpu()); }

size_t SmartTextStrip(const char* in, size_t n, char* out, const CpuFeatures& cpu) noexcept {
#if KESTOVAL_X86
    if (cpu.avx512_vbmi2) return StripCompressed(in, n, out);
    if (cpu.ssse3_popcnt) return StripPacked(in, n, out);
#else
    (void)cpu;
#endif
    return StripFrom(in, 0, n, out, 0);
}

}  // namespace kestoval
