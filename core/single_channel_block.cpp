#include "single_channel_block.h"

#include "tile_paths.h"

namespace velostra {

void processSingleChannel(SimdPath path, const BlockCoefficients& c, ChannelState& s, const float* in, float* out,
                          int32_t frames, uint32_t stride) {
    if (frames <= 0) return;
    if (frames < kFewFrames) {
        processSingleChannelFrameByFrame(c, s, in, out, frames, stride);
    } else {
#if defined(__aarch64__)
        static_cast<void>(path);  // NEON alone
        neon::singleTiles(c, s, in, out, frames, stride);
#else
        if (path == SimdPath::kAvx2) {
            avx2::singleTiles(c, s, in, out, frames, stride);
        } else {
            sse2::singleTiles(c, s, in, out, frames, stride);
        }
#endif
    }
}

void processSingleChannel(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                          uint32_t stride) {
    processSingleChannel(bestSimdPath(), c, s, in, out, frames, stride);
}

}  // namespace velostra
