#include "stereo_block.h"

#include "density_stage.h"
#include "output_noise.h"
#include "stereo_lanes.h"

namespace velostra {
namespace {

inline void advanceStereoNoise(ChannelState& left, ChannelState& right) {
    left.noiseState = advanceNoiseState(left.noiseState);
    right.noiseState = advanceNoiseState(right.noiseState);
    separateStereoNoise(left, right);
}

inline void store(float* out, double mixed, const ChannelState& state) { *out = ditherToSingle(mixed, state); }
inline void store(double* out, double mixed, const ChannelState&) { *out = mixed; }

template <typename Sample>
void run(const ParameterSet& parameters, float sampleRate, StereoChannels ch,
         const Sample* const* inputs, Sample* const* outputs, int32_t frames) {
    const BlockCoefficients c = computeBlockCoefficients(parameters, sampleRate);
    beginBlock(ch.left, c);
    beginBlock(ch.right, c);
    if (frames <= 0) return;

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    // Both channels run through the density stage together, one lane each.
    StereoLanes memory = StereoLanes::of(ch.left.highpassMemory, ch.right.highpassMemory);
    for (int32_t i = 0; i < frames; ++i) {
        const StereoLanes x = StereoLanes::of(inL[i], inR[i]);  // both read before either is written
        const StereoLanes substitute = StereoLanes::of(static_cast<double>(ch.left.noiseState),
                                                       static_cast<double>(ch.right.noiseState)) * kSubstituteScale;
        const StereoLanes mixed = densityStage(memory, c, x, substitute);
        advanceStereoNoise(ch.left, ch.right);
        store(&outL[i], mixed.left(), ch.left);
        store(&outR[i], mixed.right(), ch.right);
    }
    ch.left.highpassMemory = memory.left();
    ch.right.highpassMemory = memory.right();
}

}  // namespace

void processStereoBlock(const ParameterSet& p, float sampleRate, StereoChannels ch,
                        const float* const* in, float* const* out, int32_t frames) {
    run(p, sampleRate, ch, in, out, frames);
}

void processStereoBlock(const ParameterSet& p, float sampleRate, StereoChannels ch,
                        const double* const* in, double* const* out, int32_t frames) {
    run(p, sampleRate, ch, in, out, frames);
}

}  // namespace velostra
