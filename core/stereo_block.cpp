/*
 * Renders one stereo call for float or double buffers. The four public overloads meet in one
 * template, which sets up the float mode, gets the coefficients, begins both channels with them
 * and then picks a loop by frame count and path.
 */
#include "stereo_block.h"

#include "float_mode.h"
#include "tile_paths.h"

namespace velostra {
namespace {

template <typename Sample>
void run(SimdPath path, const ParameterSet& parameters, float sampleRate, StereoChannels ch,
         const Sample* const* inputs, Sample* const* outputs, int32_t frames) {
    // A named object lasts until run returns, so its scope spans the coefficients as well as the
    // loops.
    const SpecifiedFloatMode mode;
    // c is a copy even when coefficientsFor returns a reference into the cache, so it stays fixed
    // while the loops work with ch and its cache.
    const BlockCoefficients c = ch.ahead ? coefficientsFor(*ch.ahead, parameters, sampleRate)
                                         : computeBlockCoefficients(parameters, sampleRate);
    beginBlock(ch.left, c);
    beginBlock(ch.right, c);
    // Checked only after beginBlock, so a call with no frames still begins the block on both
    // states but touches no buffer.
    if (frames <= 0) return;
    if (frames < kFewFrames) {
        stereoFramesOneByOne(c, ch, inputs, outputs, frames);
    } else {
#if defined(__aarch64__)
        static_cast<void>(path);  // NEON alone
        neon::stereoTiles(c, ch, inputs, outputs, frames);
#else
        if (path == SimdPath::kAvx2) {
            avx2::stereoTiles(c, ch, inputs, outputs, frames);
        } else {
            sse2::stereoTiles(c, ch, inputs, outputs, frames);
        }
#endif
    }
}

}  // namespace

void processStereoBlock(const ParameterSet& p, float sampleRate, StereoChannels ch, const float* const* in,
                        float* const* out, int32_t frames) {
    run(bestSimdPath(), p, sampleRate, ch, in, out, frames);
}

void processStereoBlock(const ParameterSet& p, float sampleRate, StereoChannels ch, const double* const* in,
                        double* const* out, int32_t frames) {
    run(bestSimdPath(), p, sampleRate, ch, in, out, frames);
}

void processStereoBlock(SimdPath path, const ParameterSet& p, float sampleRate, StereoChannels ch,
                        const float* const* in, float* const* out, int32_t frames) {
    run(path, p, sampleRate, ch, in, out, frames);
}

void processStereoBlock(SimdPath path, const ParameterSet& p, float sampleRate, StereoChannels ch,
                        const double* const* in, double* const* out, int32_t frames) {
    run(path, p, sampleRate, ch, in, out, frames);
}

}  // namespace velostra
