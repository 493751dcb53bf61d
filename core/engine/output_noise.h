#pragma once

#include <cstdint>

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
inline float addAudioUnitNoise(double mixed, double base) {
    const long double sum = static_cast<long double>(mixed) + static_cast<long double>(base) * 3.553e-44L;
    return static_cast<float>(static_cast<double>(sum));
}

}  // namespace

// The same noise formed in x87 extended precision, as the Audio Unit does (addAudioUnitNoise). Out
// of line on purpose: inlined into a sample loop, its x87 traffic through the stack slowed the
// whole loop about twofold (the AVX2 path writes it beside other work instead).
float audioUnitDitherToSingle(double mixed, const ChannelState& state);

// The same over a run of mixed values and the states after their frames' advances, stored
// `stride` samples apart.
void audioUnitDitherToSingle(const double* mixed, const uint32_t* noise, float* out, uint32_t stride, int frames);

}  // namespace velostra
