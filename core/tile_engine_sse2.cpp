// The tile engine on SSE2, which every x86-64 processor and every i386 one the plug-ins support has.
#include "tile_engine.h"
#include "tile_paths.h"

namespace velostra {
namespace {

// Two samples to a register buy little here: the noise is added one sample at a time.
template <>
void ditherRun<Sse2Lanes>(const double* mixed, const uint32_t* noise, float* out, int frames) {
    for (int i = 0; i < frames; ++i) out[i] = ditherToSingle(mixed[i], ChannelState{0.0, noise[i]});
}

}  // namespace

namespace sse2 {

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out, int32_t frames) {
    processStereoTiles<Sse2Lanes>(c, ch, in, out, frames);
}

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out, int32_t frames) {
    processStereoTiles<Sse2Lanes>(c, ch, in, out, frames);
}

void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames, uint32_t stride) {
    processSingleTiles<Sse2Lanes>(c, s, in, out, frames, stride);
}

}  // namespace sse2
}  // namespace velostra
