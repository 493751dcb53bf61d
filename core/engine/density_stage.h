#pragma once

#include <cmath>
#include <type_traits>

#include "block_coefficients.h"
#include "channel_state.h"
#include "float_bits.h"

// Internal linkage throughout: every translation unit, among them those compiled for wider
// instruction sets, inlines or keeps its own copy, so that no copy built for one set can stand in
// for another's at link time.
namespace velostra {
namespace {

constexpr double kTinySignalThreshold = 1.18e-23;
constexpr double kSubstituteScale = 1.18e-17;
constexpr double kHalfPi = 1.5707963267948966;
// No audio comes near 2^20 (+120 dBFS): a highpass memory beyond it, or not finite, came from a
// damaged sample.
constexpr double kHighpassMemoryLimit = 1048576.0;

// The scalar minNum and maxNum beside the lanes' overloads, whichever header came first.
using velostra::maxNum;
using velostra::minNum;

// Scalar forms of the lane operations, so that one text of the stage serves a single channel
// (double) and lanes of several (Sse2Lanes, Avx2Lanes).
inline double magnitude(double x) { return std::fabs(x); }
inline bool lessThan(double a, double b) { return a < b; }
inline bool notAbove(double a, double b) { return a <= b; }
inline double select(bool condition, double ifTrue, double ifFalse) { return condition ? ifTrue : ifFalse; }
inline bool isNumber(double x) { return x == x; }  // NOLINT(misc-redundant-expression): false for NaN
inline bool isNaN(double x) { return x != x; }     // NOLINT(misc-redundant-expression)
inline bool both(bool a, bool b) { return a && b; }
inline double negateWhere(bool condition, double x) { return condition ? -x : x; }

// Sine series up to the eleventh power, in the grouping that every deliverable shares.
template <typename V>
inline V saturate(V v) {
    const V v2 = v * v;
    const V v3 = v2 * v;
    const V v5 = v3 * v2;
    const V v7 = v5 * v2;
    const V v9 = v7 * v2;
    const V v11 = v9 * v2;
    return ((((v - v3 / 6.0) + v5 / 120.0) - v7 / 5040.0) + v9 / 362880.0) - v11 / 39916800.0;
}

// Series of 1 - cos(sqrt(w)) up to the fifth power of w.
template <typename V>
inline V expand(V w) {
    const V w2 = w * w;
    const V w3 = w2 * w;
    const V w4 = w3 * w;
    const V w5 = w4 * w;
    return ((((w * 0.5) - w2 / 24.0) + w3 / 720.0) - w4 / 40320.0) + w5 / 3628800.0;
}

// The tiny-signal substitute: an input too small to matter is replaced.
template <typename V>
inline V substituteTiny(V x, V substitute) {
    return select(lessThan(magnitude(x), kTinySignalThreshold), substitute, x);
}

// The one-pole highpass: updates the memory and returns the highpassed sample.
template <typename V>
inline V highpass(V& memory, const BlockCoefficients& c, V x) {
    memory = (memory * c.highpassRetain) + (x * c.highpassCoefficient);
    x = x - memory;
    // One damaged input must not silence the channel for seconds or for good: the filter forgets
    // it at once (the comparison is false for NaN).
    memory = select(notAbove(magnitude(memory), kHighpassMemoryLimit), memory, V{});
    return x;
}

// Which drive curve a call runs, and whether it blends toward the undriven signal.
enum class Curve { kSaturate, kExpand, kNeutral };

inline Curve curveOf(const BlockCoefficients& c) {
    return c.drive > 1.0 ? Curve::kSaturate : c.drive < 1.0 ? Curve::kExpand : Curve::kNeutral;
}

// Calls body with the call's curve as a compile-time constant (a std::integral_constant), so that
// each curve's loops are compiled apart and the choice is made once per call.
template <typename Body>
inline decltype(auto) withCurve(const BlockCoefficients& c, Body&& body) {
    switch (curveOf(c)) {
        case Curve::kSaturate: return body(std::integral_constant<Curve, Curve::kSaturate>{});
        case Curve::kExpand: return body(std::integral_constant<Curve, Curve::kExpand>{});
        default: return body(std::integral_constant<Curve, Curve::kNeutral>{});
    }
}

// The drive curve alone, from the highpassed sample.
template <Curve curve, typename V>
inline V driveCurve(const BlockCoefficients& c, V x) {
    if constexpr (curve == Curve::kSaturate) {
        V v = (x * c.drive) * kHalfPi;
        v = minNum(v, kHalfPi);
        v = maxNum(v, -kHalfPi);
        return saturate(v);
    } else if constexpr (curve == Curve::kExpand) {
        V u = minNum(x, 1.0);
        u = maxNum(u, -1.0);
        const V y = expand(u * x);
        // The sign of u, as a product by -1 gives it: a NaN is left as it is. Written as that
        // product, a compiler may flip the sign bit instead (the sign of a NaN is its to choose),
        // as clang does and GCC does not, and the bits of a NaN would depend on the compiler.
        return negateWhere(both(lessThan(u, 0.0), isNumber(y)), y);
    } else {
        return x;
    }
}

// The blend of the driven sample y toward the highpassed one x near neutral, and the output mix.
// kBlend = blends(c); the callers that run many samples choose it once.
inline bool blends(const BlockCoefficients& c) { return !(c.drive > 2.0); }

template <bool kBlend, typename V>
inline V mixOutput(const BlockCoefficients& c, V x, V y, V dry) {
    if constexpr (kBlend) {
        const double p = c.blendWeight;
        y = ((1.0 - p) * x) + (p * y);
    }
    return ((y * c.outputGain) * c.wetGain) + (c.dryGain * dry);
}

// A NaN that the stage makes from an input that is a number (inf - inf, 0 x inf, from an infinite
// or huge input) is the processor's default NaN: x86's has the sign bit set, aarch64's not. The
// specified bits are x86's, so on aarch64 such a NaN takes the sign bit. None other can be made:
// the highpass memory never holds a NaN and the coefficients are numbers, so a NaN from a NaN input
// carries that input's payload, on both, and is left as it is.
template <typename V>
inline V withSpecifiedNaN(V mixed, V dry) {
#if defined(__aarch64__)
    return negateWhere(both(isNaN(mixed), isNumber(dry)), mixed);
#else
    static_cast<void>(dry);
    return mixed;
#endif
}

// Calls body with the call's curve and whether it blends, both as compile-time constants, so that
// the loops of a call carry neither test (only the saturator can go without the blend).
template <typename Body>
inline void withCurveAndBlend(const BlockCoefficients& c, Body&& body) {
    withCurve(c, [&](auto curve) {
        if (decltype(curve)::value == Curve::kSaturate && !blends(c)) return body(curve, std::false_type{});
        body(curve, std::true_type{});
    });
}

// The drive curve, the blend near neutral and the output mix, from the highpassed sample and the
// dry value; everything that does not depend on the previous sample.
template <Curve curve, bool kBlend, typename V>
inline V shape(const BlockCoefficients& c, V x, V dry) {
    return withSpecifiedNaN(mixOutput<kBlend>(c, x, driveCurve<curve>(c, x), dry), dry);
}

template <typename V>
inline V shape(const BlockCoefficients& c, V x, V dry) {
    return withCurve(c, [&](auto curve) {
        const V y = driveCurve<decltype(curve)::value>(c, x);
        return withSpecifiedNaN(blends(c) ? mixOutput<true>(c, x, y, dry) : mixOutput<false>(c, x, y, dry), dry);
    });
}

// One sample of a channel (or one frame of a pair), before output noise: `substitute` replaces an
// input too small to matter; the highpass memory is updated.
template <typename V>
inline V densityStage(V& highpassMemory, const BlockCoefficients& c, V x, V substitute) {
    const V dry = substituteTiny(x, substitute);
    return shape(c, highpass(highpassMemory, c, dry), dry);
}

// One sample of one channel; the substitute for a tiny input comes from the channel's noise state
// before this sample's advance.
inline double processDensitySample(ChannelState& state, const BlockCoefficients& c, double x) {
    return densityStage(state.highpassMemory, c, x, static_cast<double>(state.noiseState) * kSubstituteScale);
}

}  // namespace
}  // namespace velostra
