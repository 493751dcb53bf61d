#pragma once

// Two samples at a time as the compiler's vector extension, one SSE2 register on x86-64 (one NEON
// register on aarch64): what the renderer's loops over samples compute with.
#include <cstdint>
#include <cstring>

namespace velostra::render::lanes {

using Doubles = double __attribute__((vector_size(2 * sizeof(double))));
using Masks = int64_t __attribute__((vector_size(2 * sizeof(int64_t))));  // what comparing Doubles gives
using Words = int32_t __attribute__((vector_size(2 * sizeof(int32_t))));
using UnsignedWords = uint32_t __attribute__((vector_size(2 * sizeof(uint32_t))));
constexpr size_t kLanes = 2;

inline Doubles splat(double v) { return Doubles{v, v}; }

// Two samples from memory, widened to double.
inline Doubles load(const double* at) {
    Doubles v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
inline Doubles load(const float* at) { return Doubles{static_cast<double>(at[0]), static_cast<double>(at[1])}; }
inline Doubles load(const int32_t* at) { return Doubles{static_cast<double>(at[0]), static_cast<double>(at[1])}; }

inline Doubles magnitude(Doubles v) { return v < 0.0 ? -v : v; }

// Lane by lane, the larger of `peak` and the magnitude of `v`; a NaN leaves the peak as it was.
inline Doubles largerMagnitude(Doubles peak, Doubles v) {
    const Doubles m = magnitude(v);
    return m > peak ? m : peak;
}

}  // namespace velostra::render::lanes
