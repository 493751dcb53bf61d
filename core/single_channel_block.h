#pragma once

#include <cstdint>

#include "block_coefficients.h"
#include "channel_state.h"
#include "simd_path.h"

namespace velostra {

// One call over one channel of float samples lying `stride` apart, as the Audio Unit kernel makes
// it, after it has derived the call's coefficients and begun the block: per frame the density
// stage, one noise step, the noise added in extended precision. Each sample is read before the
// output at its place is written, so the output may be the input.

void processSingleChannel(const BlockCoefficients& coefficients, ChannelState& state, const float* input, float* output,
                          int32_t frames, uint32_t stride);
void processSingleChannel(SimdPath path, const BlockCoefficients& coefficients, ChannelState& state, const float* input,
                          float* output, int32_t frames, uint32_t stride);
// Two channels of one call, each with its own state, the same coefficients and stride: each
// output is what processSingleChannel gives that channel alone. On AVX2, with the highpass on, the
// pair runs in the lanes of one channel, the recurrence of both in one register; otherwise one
// channel after the other.
void processChannelPair(const BlockCoefficients& coefficients, ChannelState& first, ChannelState& second,
                        const float* inFirst, float* outFirst, const float* inSecond, float* outSecond, int32_t frames,
                        uint32_t stride);
void processChannelPair(SimdPath path, const BlockCoefficients& coefficients, ChannelState& first, ChannelState& second,
                        const float* inFirst, float* outFirst, const float* inSecond, float* outSecond, int32_t frames,
                        uint32_t stride);
void processSingleChannelFrameByFrame(const BlockCoefficients& coefficients, ChannelState& state, const float* input,
                                      float* output, int32_t frames, uint32_t stride);

}  // namespace velostra
