// What the processor offers the keyword scans, found out once per process.
#pragma once

namespace kestoval {

struct CpuFeatures {
    bool ssse3_popcnt = false;   // the packed strip
    bool avx512_vbmi2 = false;   // the compressed strip and unescape (with AVX-512 BW, VBMI and BMI)
    bool avx2 = false;           // the hashed prefilter
    bool avx512_bitalg = false;  // its even-position body (with AVX-512 BW and VBMI)
};

// The features of this machine (none where the vector code is not built).
const CpuFeatures& HostCpu() noexcept;

}  // namespace kestoval
