#pragma once

#include <cstdint>

#include "channel_state.h"
#include "float_bits.h"

namespace velostra {

constexpr double kNoiseCentre = 2147483647.0;
constexpr double kNoiseScale = 3.553e-44;
constexpr int kNoiseExponentOffset = 62;
constexpr uint32_t kStereoSeparation = 1u << 30;

// Marsaglia's 32-bit xorshift (13, 17, 5): a non-zero state never becomes zero.
inline uint32_t advanceNoiseState(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Keeps the two channels' noise from running in step: when their states lie closer than 2^30 on
// the 32-bit circle, the right one takes one extra step.
inline void separateStereoNoise(const ChannelState& left, ChannelState& right) {
    const bool close = left.noiseState - right.noiseState < kStereoSeparation ||
                       right.noiseState - left.noiseState < kStereoSeparation;
    // Taken in about half the frames at random: a select, not a branch the processor would guess.
    const uint32_t advanced = advanceNoiseState(right.noiseState);
    right.noiseState = close ? advanced : right.noiseState;
}

// Adds noise of about 2^-50 of the sample's own magnitude, scaled by the exponent of the sample
// rounded to single precision and drawn from the state after this frame's advance, then rounds.
inline float ditherToSingle(double mixed, const ChannelState& state) {
    const int exponent = frexpfExponent(static_cast<float>(mixed));
    const double noise = (static_cast<double>(state.noiseState) - kNoiseCentre) * kNoiseScale;
    return static_cast<float>(mixed + powerOfTwo(exponent + kNoiseExponentOffset) * noise);
}

// The same noise formed in x87 extended precision (64-bit significand), as the Audio Unit does:
// the product with the scale and the sum with the sample are rounded to 64 bits, the sum then to
// double and to single precision. Out of line on purpose: inlined into a sample loop, its x87
// traffic through the stack slowed the whole loop about twofold.
float ditherToSingleExtended(double mixed, const ChannelState& state);

// The same over a run of mixed values and the states after their frames' advances, stored
// `stride` samples apart.
void ditherToSingleExtended(const double* mixed, const uint32_t* noise, float* out, uint32_t stride, int frames);

}  // namespace velostra
