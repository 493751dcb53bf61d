#include "output_noise.h"

namespace velostra {

float audioUnitDitherToSingle(double mixed, const ChannelState& state) {
    // The power of two scales the centred state exactly in double, so only one value enters the
    // x87 unit; scaling before or after the rounded product gives the same bits.
    return addAudioUnitNoise(mixed, audioUnitNoiseBase(mixed, state.noiseState));
}

void audioUnitDitherToSingle(const double* mixed, const uint32_t* noise, float* out, uint32_t stride, int frames) {
    for (int i = 0; i < frames; ++i, out += stride)
        *out = audioUnitDitherToSingle(mixed[i], ChannelState{0.0, noise[i]});
}

}  // namespace velostra
