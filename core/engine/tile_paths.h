#pragma once

// The tile engine compiled for each instruction set (tile_engine.h), and the frame-by-frame loops
// that the dispatch takes for calls too short to pay for tiles; only the dispatch calls these.
#include <cstdint>

#include "block_coefficients.h"
#include "channel_state.h"
#include "stereo_block.h"

namespace velostra {

// A few frames: below this many, starting the tiles costs more than it saves.
constexpr int32_t kFewFrames = 8;

void stereoFramesOneByOne(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                          int32_t frames);
void stereoFramesOneByOne(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                          int32_t frames);

namespace sse2 {
void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                 int32_t frames);
void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                 int32_t frames);
void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride);
}  // namespace sse2

namespace avx2 {
void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                 int32_t frames);
void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                 int32_t frames);
void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride);
// 2^(e + 62), e being frexpf's exponent of `mixed` rounded to single precision, as this path's
// noise works it out without the rounding; for the tests.
double noisePower(double mixed);
}  // namespace avx2

}  // namespace velostra
