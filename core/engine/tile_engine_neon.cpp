// The tile engine on NEON, the Advanced SIMD of every aarch64 processor, chosen at compile time
// there (two_lane_tiles.h).
#include "lanes/neon_lanes.h"
#include "two_lane_tiles.h"

namespace velostra::neon {

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                 int32_t frames) {
    velostra::stereoTiles<NeonLanes>(c, ch, in, out, frames);
}

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                 int32_t frames) {
    velostra::stereoTiles<NeonLanes>(c, ch, in, out, frames);
}

void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride) {
    velostra::singleTiles<NeonLanes>(c, s, in, out, frames, stride);
}

}  // namespace velostra::neon
