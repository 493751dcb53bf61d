// The plain formulation, frame by frame: the stereo pair in two lanes, one channel in scalars.
#include "density_stage.h"
#include "float_mode.h"
#include "lanes/pair_lanes.h"
#include "output_noise.h"
#include "single_channel_block.h"
#include "stereo_block.h"
#include "tile_paths.h"

namespace velostra {
namespace {

// Both states advance before the comparison, since separation expects states already moved on for
// this frame. With left at 5 and right at 7 after the advance, they count as close and the right
// one steps a second time.
inline void advanceStereoNoise(ChannelState& left, ChannelState& right) {
    left.noiseState = advanceNoiseState(left.noiseState);
    right.noiseState = advanceNoiseState(right.noiseState);
    separateStereoNoise(left, right);
}

inline void store(float* out, double mixed, const ChannelState& state) { *out = ditherToSingle(mixed, state); }
// Double output takes no noise, yet the states still advance each frame because the tiny-input
// substitute is drawn from them.
inline void store(double* out, double mixed, const ChannelState&) { *out = mixed; }

// The highpass memories travel in one lane pair during the loop, while the noise states stay in
// the channel structs and are updated every frame.
template <typename Sample>
void frames(const BlockCoefficients& c, StereoChannels ch, const Sample* const* inputs, Sample* const* outputs,
            int32_t frames) {
    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    PairLanes memory = PairLanes::of(ch.left.highpassMemory, ch.right.highpassMemory);
    for (int32_t i = 0; i < frames; ++i) {
        const PairLanes x = PairLanes::of(inL[i], inR[i]);  // both read before either is written
        // Taken from the states before this frame's advance; at most about 2^32 * 1.18e-17, or
        // 5.1e-8.
        const PairLanes substitute =
            PairLanes::of(static_cast<double>(ch.left.noiseState), static_cast<double>(ch.right.noiseState)) *
            kSubstituteScale;
        const PairLanes mixed = densityStage(memory, c, x, substitute);
        // Must stay between the substitute above and the stores below, whose dither reads the
        // advanced states.
        advanceStereoNoise(ch.left, ch.right);
        store(&outL[i], mixed.first(), ch.left);
        store(&outR[i], mixed.second(), ch.right);
    }
    // Without this write-back the next call would restart the filters from stale memories.
    ch.left.highpassMemory = memory.first();
    ch.right.highpassMemory = memory.second();
}

template <typename Sample>
void run(const ParameterSet& parameters, float sampleRate, StereoChannels ch, const Sample* const* inputs,
         Sample* const* outputs, int32_t count) {
    // Constructed before the coefficients are computed and destroyed after the last frame, so it
    // spans both.
    const SpecifiedFloatMode mode;
    const BlockCoefficients c = computeBlockCoefficients(parameters, sampleRate);
    beginBlock(ch.left, c);
    beginBlock(ch.right, c);
    // A count of zero or less skips only the loop; beginBlock has already run on both channels.
    if (count > 0) frames(c, ch, inputs, outputs, count);
}

}  // namespace

// Runs the loop alone: coefficients come ready-made, and neither beginBlock nor SpecifiedFloatMode
// is applied here.
void stereoFramesOneByOne(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                          int32_t count) {
    frames(c, ch, in, out, count);
}

void stereoFramesOneByOne(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                          int32_t count) {
    frames(c, ch, in, out, count);
}

void processStereoBlockFrameByFrame(const ParameterSet& p, float sampleRate, StereoChannels ch, const float* const* in,
                                    float* const* out, int32_t frames) {
    run(p, sampleRate, ch, in, out, frames);
}

void processStereoBlockFrameByFrame(const ParameterSet& p, float sampleRate, StereoChannels ch, const double* const* in,
                                    double* const* out, int32_t frames) {
    run(p, sampleRate, ch, in, out, frames);
}

// Input and output both step by stride, so 2 visits samples 0, 2, 4. No stereo separation is
// applied to the noise state.
void processSingleChannelFrameByFrame(const BlockCoefficients& c, ChannelState& state, const float* in, float* out,
                                      int32_t frames, uint32_t stride) {
    for (int32_t i = 0; i < frames; ++i, in += stride, out += stride) {
        const double mixed = processDensitySample(state, c, *in);
        state.noiseState = advanceNoiseState(state.noiseState);
        *out = audioUnitDitherToSingle(mixed, state);
    }
}

}  // namespace velostra
