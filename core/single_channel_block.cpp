/*
 * Sends a call over one or two channels to the loop that renders it: short calls run frame by
 * frame, longer ones in the tile loop of the chosen instruction set. The overloads without a path
 * pass bestSimdPath() to those that take one. Coefficients and states go through unchanged here,
 * and the loops work on them.
 */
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
        // Any path other than kAvx2 lands on SSE2, and nothing here checks that the processor has
        // AVX2.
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

void processChannelPair(SimdPath path, const BlockCoefficients& c, ChannelState& first, ChannelState& second,
                        const float* inFirst, float* outFirst, const float* inSecond, float* outSecond, int32_t frames,
                        uint32_t stride) {
#if !defined(__aarch64__)
    // The pair pays where the recurrence is the slowest chain; without one (no highpass) two
    // channels one after the other measured a few per cent faster.
    if (path == SimdPath::kAvx2 && frames >= kFewFrames && c.highpassCoefficient != 0.0) {
        avx2::pairTiles(c, first, second, inFirst, outFirst, inSecond, outSecond, frames, stride);
        // Falling through would render both channels a second time and advance their states twice.
        return;
    }
#endif
    // The first channel is written to its end before the second is read, so outFirst must not
    // cover samples of inSecond.
    processSingleChannel(path, c, first, inFirst, outFirst, frames, stride);
    processSingleChannel(path, c, second, inSecond, outSecond, frames, stride);
}

void processChannelPair(const BlockCoefficients& c, ChannelState& first, ChannelState& second, const float* inFirst,
                        float* outFirst, const float* inSecond, float* outSecond, int32_t frames, uint32_t stride) {
    processChannelPair(bestSimdPath(), c, first, second, inFirst, outFirst, inSecond, outSecond, frames, stride);
}

}  // namespace velostra
