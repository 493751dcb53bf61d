#include "stereo_block.h"

#include "density_stage.h"
#include "output_noise.h"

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
    for (int32_t i = 0; i < frames; ++i) {
        const double xL = inL[i];
        const double xR = inR[i];
        const double mL = processDensitySample(ch.left, c, xL);
        const double mR = processDensitySample(ch.right, c, xR);
        advanceStereoNoise(ch.left, ch.right);
        store(&outL[i], mL, ch.left);
        store(&outR[i], mR, ch.right);
    }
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
