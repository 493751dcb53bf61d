#pragma once

#include <cstdint>
#include <cstring>

// Exact helpers written out in bit operations, so that every target and runtime gives the same
// result (some Windows runtimes compute frexp and pow on the x87 unit, under the caller's
// control word).
namespace velostra {
// Internal linkage, as in density_stage.h: the AVX2 unit includes these too (tile_paths.h).
namespace {

// IEEE 754 minNum / maxNum: a NaN operand yields the other operand.
inline double minNum(double a, double b) { return (b < a || a != a) ? b : a; }
inline double maxNum(double a, double b) { return (b > a || a != a) ? b : a; }

// The exponent e of frexpf: value == f * 2^e with 0.5 <= |f| < 1; 0 for zero, inf and NaN.
inline int frexpfExponent(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t biased = (bits >> 23) & 0xFFu;
    if (__builtin_expect(biased - 1u < 0xFEu, 1)) return static_cast<int>(biased) - 126;  // normal
    const uint32_t fraction = bits & 0x7FFFFFu;
    if (biased == 0xFF || fraction == 0) return 0;  // inf, NaN, zero
    return -117 - __builtin_clz(fraction);          // subnormal: 2^(highest set bit - 149) <= |value|
}

// 2^n as a double, for n within the normal range -1022..1023.
inline double powerOfTwo(int n) {
    const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

}  // namespace
}  // namespace velostra
