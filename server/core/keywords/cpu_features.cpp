/*
 * Asks the processor once, on the first call, and keeps the flags in a function-local static that
 * later calls return; off x86-64 every flag stays false.
 */
#include "core/keywords/cpu_features.h"

namespace kestoval {

const CpuFeatures& HostCpu() noexcept {
    static const CpuFeatures host = [] {
        CpuFeatures f;
#if defined(__x86_64__)
        __builtin_cpu_init();
        f.ssse3_popcnt = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
        f.avx2 = __builtin_cpu_supports("avx2");
        // Each AVX-512 flag also needs its narrower one: AVX2 here, SSSE3 with POPCNT below.
        f.avx512_bitalg = f.avx2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                          __builtin_cpu_supports("avx512bitalg");
        f.avx512_vbmi2 = f.ssse3_popcnt && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi");
#endif
        return f;
    }();
    return host;
}

}  // namespace kestoval
