#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "channel_state.h"
#include "float_bits.h"

namespace velostra {
// Internal linkage, as in density_stage.h: the AVX2 unit includes these too (tile_paths.h).
namespace {

constexpr double kNoiseCentre = 2147483647.0;
constexpr double kNoiseScale = 3.553e-44;
constexpr int kNoiseExponentOffset = 62;
constexpr uint32_t kStereoSeparation = 1u << 30;

// Marsaglia's 32-bit xorshift (13, 17, 5): a non-zero state never becomes zero.
constexpr uint32_t advanceNoiseState(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Whether two states lie closer than 2^30 on the 32-bit circle (left - right < 2^30 or
// right - left < 2^30): exactly when left - right + 2^30, read as a signed number, is positive.
constexpr bool noiseStatesClose(uint32_t left, uint32_t right) {
    return static_cast<int32_t>(left - right + kStereoSeparation) > 0;
}

// Keeps the two channels' noise from running in step: when their states, each already advanced
// for this frame, lie close, the right one takes one extra step. The choice is made with masks:
// it goes either way about half the time, and a branch would be mispredicted as often.
inline uint32_t separatedRightState(uint32_t left, uint32_t right) {
    const uint32_t close = 0u - static_cast<uint32_t>(noiseStatesClose(left, right));
    return (advanceNoiseState(right) & close) | (right & ~close);
}

inline void separateStereoNoise(const ChannelState& left, ChannelState& right) {
    right.noiseState = separatedRightState(left.noiseState, right.noiseState);
}

// The scale of a sample's noise: 2^(e + 62), e the exponent of the sample rounded to single
// precision, so that the noise stays about 2^-50 of the sample's own magnitude.
inline double noisePower(double mixed) {
    return powerOfTwo(frexpfExponent(static_cast<float>(mixed)) + kNoiseExponentOffset);
}

// A state as noise around zero; the difference is exact in double, the product rounds once.
inline double centredNoise(uint32_t state) { return (static_cast<double>(state) - kNoiseCentre) * kNoiseScale; }

// Adds a sample's noise, drawn from the state after this frame's advance, then rounds.
inline float ditherToSingle(double mixed, uint32_t state) {
    return static_cast<float>(mixed + noisePower(mixed) * centredNoise(state));
}
inline float ditherToSingle(double mixed, const ChannelState& state) { return ditherToSingle(mixed, state.noiseState); }

// The Audio Unit's noise in its two parts (audioUnitDitherToSingle below): the centred state
// scaled by the sample's power of two, exact in double; then, in x87 extended precision (64-bit
// significand), its product with the scale and the sum with the sample, each rounded to 64 bits,
// the sum then to double and to single precision.
inline double audioUnitNoiseBase(double mixed, uint32_t state) {
    return (static_cast<double>(state) - kNoiseCentre) * noisePower(mixed);
}
#if defined(__x86_64__) || defined(__i386__)
inline float addAudioUnitNoise(double mixed, double base) {
    const long double sum = static_cast<long double>(mixed) + static_cast<long double>(base) * 3.553e-44L;
    return static_cast<float>(static_cast<double>(sum));
}
#endif

#if defined(__SIZEOF_INT128__)
// addAudioUnitNoise without the x87 unit, for the targets that lack its format (aarch64, where
// long double is 128-bit; Apple silicon, where it is double): the same two roundings to a 64-bit
// significand in integer arithmetic, then the same roundings to double and to single precision.
// A value here is significand x 2^(exponent - 63), the significand's top bit set.
struct ExtendedValue {
    bool negative;
    int exponent;
    uint64_t significand;
};

// 3.553e-44 rounded to a 64-bit significand, as the x87 literal 3.553e-44L is.
constexpr ExtendedValue kExtendedNoiseScale{false, -145, 0xCAD727366F70C47Du};

// A 128-bit magnitude, its top bit set, rounded to nearest-even at 64 bits; `sticky` tells whether
// bits below the 128 were lost. Carries into the exponent when the rounding overflows.
inline ExtendedValue roundToExtended(bool negative, int exponent, unsigned __int128 magnitude, bool sticky) {
    uint64_t kept = static_cast<uint64_t>(magnitude >> 64);
    const uint64_t rest = static_cast<uint64_t>(magnitude);
    const uint64_t half = uint64_t{1} << 63;
    if (rest > half || (rest == half && (sticky || (kept & 1)))) {
        if (++kept == 0) {
            kept = half;
            ++exponent;
        }
    }
    return {negative, exponent, kept};
}

inline ExtendedValue extendedOf(double x) {  // finite and not zero
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    int exponent = field - 1023;
    if (field == 0) {  // subnormal
        exponent = -1022;
        while (!(m & (uint64_t{1} << 52))) {
            m <<= 1;
            --exponent;
        }
    } else {
        m |= uint64_t{1} << 52;
    }
    return {(bits >> 63) != 0, exponent, m << 11};
}

inline ExtendedValue extendedProduct(const ExtendedValue& a, const ExtendedValue& b) {
    unsigned __int128 p = static_cast<unsigned __int128>(a.significand) * b.significand;  // in [2^126, 2^128)
    int exponent = a.exponent + b.exponent;
    if (p >> 127) {
        ++exponent;
    } else {
        p <<= 1;
    }
    return roundToExtended(a.negative != b.negative, exponent, p, false);
}

// Zero, when the two cancel exactly, is +0 (a significand of 0), as on the x87.
inline ExtendedValue extendedSum(const ExtendedValue& x, const ExtendedValue& y) {
    const bool xLarger = x.exponent > y.exponent || (x.exponent == y.exponent && x.significand >= y.significand);
    const ExtendedValue& big = xLarger ? x : y;
    const ExtendedValue& small = xLarger ? y : x;
    const unsigned __int128 b = static_cast<unsigned __int128>(big.significand) << 64;
    unsigned __int128 s = static_cast<unsigned __int128>(small.significand) << 64;
    const int shift = big.exponent - small.exponent;
    bool sticky = false;
    if (shift >= 128) {
        sticky = s != 0;
        s = 0;
    } else if (shift > 0) {
        sticky = (s & ((static_cast<unsigned __int128>(1) << shift) - 1)) != 0;
        s >>= shift;
    }
    int exponent = big.exponent;
    unsigned __int128 sum;
    if (big.negative == small.negative) {
        sum = b + s;
        if (sum < b) {  // carried out of the 128 bits
            sticky |= (sum & 1) != 0;
            sum = (sum >> 1) | (static_cast<unsigned __int128>(1) << 127);
            ++exponent;
        }
    } else {
        // The sticky bit stands below the kept bits of the subtrahend: take one unit more.
        sum = b - s - (sticky ? 1 : 0);
        if (sum == 0 && !sticky) return {false, 0, 0};
        while (!(sum >> 127)) {
            sum <<= 1;
            --exponent;
        }
    }
    return roundToExtended(big.negative, exponent, sum, sticky);
}

// Rounds to double, nearest-even at 53 bits, and from there to single precision (a significand of 0
// is +0).
inline float singleOfExtended(const ExtendedValue& v) {
    uint64_t kept = v.significand >> 11;
    const uint64_t rest = v.significand & 0x7FF;
    int exponent = v.exponent;
    if (rest > 0x400 || (rest == 0x400 && (kept & 1))) {
        if (++kept == (uint64_t{1} << 53)) {
            kept >>= 1;
            ++exponent;
        }
    }
    const double magnitude = exponent > 1023 ? HUGE_VAL : std::ldexp(static_cast<double>(kept), exponent - 52);
    return static_cast<float>(v.negative ? -magnitude : magnitude);
}

inline float addAudioUnitNoiseInIntegers(double mixed, double base) {
    if (!std::isfinite(mixed)) return static_cast<float>(mixed);  // the sum is the sample itself
    if (base == 0.0) return static_cast<float>(mixed + 0.0);      // -0 + +0 is +0, as on the x87
    const ExtendedValue product = extendedProduct(extendedOf(base), kExtendedNoiseScale);
    if (mixed == 0.0) return singleOfExtended(product);
    return singleOfExtended(extendedSum(extendedOf(mixed), product));
}
#endif

#if !defined(__x86_64__) && !defined(__i386__)
inline float addAudioUnitNoise(double mixed, double base) { return addAudioUnitNoiseInIntegers(mixed, base); }
#endif

}  // namespace

// The same noise formed in x87 extended precision, as the Audio Unit does (addAudioUnitNoise). Out
// of line on purpose: inlined into a sample loop, its x87 traffic through the stack slowed the
// whole loop about twofold (the AVX2 path writes it beside other work instead).
float audioUnitDitherToSingle(double mixed, const ChannelState& state);

// The same over a run of mixed values and the states after their frames' advances, stored
// `stride` samples apart.
void audioUnitDitherToSingle(const double* mixed, const uint32_t* noise, float* out, uint32_t stride, int frames);

}  // namespace velostra
