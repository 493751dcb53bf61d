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
void processSingleChannelFrameByFrame(const BlockCoefficients& coefficients, ChannelState& state, const float* input,
                                      float* output, int32_t frames, uint32_t stride);

}  // namespace velostra
