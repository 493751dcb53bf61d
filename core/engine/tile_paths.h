#pragma once

// The tile engine's paths, one for each instruction set, and the frame-by-frame loops that the
// dispatch takes for calls too short to pay for tiles; only the dispatch calls these.
//
// A processing call runs in tiles of up to kTileFrames frames, each in passes over time rather
// than frame by frame: what depends on the previous sample (the noise states with the stereo
// separation, the highpass recurrence) apart from what does not (the tiny-input substitutes, the
// drive curve, the blend and the mix, the output noise), which then runs in lanes, its divisions
// side by side. Every arithmetic operation is the one of the frame-by-frame formulation, in the
// same order and grouping, so the bits are the same. Each path is compiled in a translation unit
// of its own, for its instruction set, and everything the units share from headers has internal
// linkage, so that no function compiled for one set can stand in for another's at link time.
#include <cstdint>

#include "block_coefficients.h"
#include "channel_state.h"
#include "stereo_block.h"

namespace velostra {

// A few frames: below this many, starting the tiles costs more than it saves.
constexpr int32_t kFewFrames = 8;
constexpr int kTileFrames = 64;

void stereoFramesOneByOne(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                          int32_t frames);
void stereoFramesOneByOne(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                          int32_t frames);

#if defined(__aarch64__)
namespace neon {
void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                 int32_t frames);
void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                 int32_t frames);
void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride);
}  // namespace neon
#else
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
// Two channels of the Audio Unit in the lanes of one, each with singleTiles' bits.
void pairTiles(const BlockCoefficients& c, ChannelState& first, ChannelState& second, const float* inFirst,
               float* outFirst, const float* inSecond, float* outSecond, int32_t frames, uint32_t stride);
// 2^(e + 62), e being frexpf's exponent of `mixed` rounded to single precision, as this path's
// noise works it out without the rounding; for the tests.
double noisePower(double mixed);
}  // namespace avx2
#endif

}  // namespace velostra
