// The tile engine on SSE2, which every x86-64 processor and every i386 one the plug-ins support
// has (two_lane_tiles.h).
#include "lanes/sse2_lanes.h"
#include "two_lane_tiles.h"

namespace velostra::sse2 {

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                 int32_t frames) {
    velostra::stereoTiles<Sse2Lanes>(c, ch, in, out, frames);
}

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                 int32_t frames) {
    velostra::stereoTiles<Sse2Lanes>(c, ch, in, out, frames);
}

void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride) {
    velostra::singleTiles<Sse2Lanes>(c, s, in, out, frames, stride);
}

}  // namespace velostra::sse2
