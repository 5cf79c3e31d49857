// Text normalisation of the keyword scans: the smart strip. (ASCII lowering
// is core/text.h's AsciiLower.)
#pragma once

#include <cstddef>

#include "core/keywords/cpu_features.h"

namespace kestoval {

// Writes the smart form of in[0, n) to out, which has room for n bytes:
// "&nbsp;" is dropped as a unit; space, TAB, CR, LF and printable ASCII other
// than letters and digits are dropped singly; every other byte, NUL included,
// is kept. Returns the output length; writes no terminator.
size_t SmartTextStrip(const char* in, size_t n, char* out) noexcept;
// The same with the given processor features (tests run the plain code so).
size_t SmartTextStrip(const char* in, size_t n, char* out, const CpuFeatures& cpu) noexcept;

}  // namespace kestoval
