#pragma once

#include "channel_state.h"
#include "parameter_set.h"

namespace velostra {

// Everything the per-sample path needs that depends only on the parameters and the sample rate.
struct BlockCoefficients {
    double overallScale;
    double highpassCoefficient;
    double drive;
    double outputGain;
    double wetGain;
    double dryGain;
    // Derived once per call as well, so the sample loop does no work that is constant over it.
    double highpassRetain;  // 1 - highpassCoefficient
    double blendWeight;     // |drive - 1|
};

// Highpass cubed and rounded to single precision. The x86-64 plug-in takes the single-precision
// power, the i386 plug-in rounds the double-precision power; correctly rounded, the two agree on
// every float, and both equal this exact computation. A runtime's powf is not called: some are
// not correctly rounded, and the deliverables must give the same bits on every target.
float highpassCube(float highpass);

// The coefficient of a stable one-pole highpass stays at or below this; rates below 22050 Hz with
// Highpass near 1 would otherwise ask for more.
constexpr double kMaxHighpassCoefficient = 2.0;

BlockCoefficients computeBlockCoefficients(const ParameterSet& parameters, float sampleRate);

// Fills the fields that follow from the first six; for bindings that derive those themselves.
void completeBlockCoefficients(BlockCoefficients& coefficients);

inline void beginBlock(ChannelState& state, const BlockCoefficients& coefficients) {
    if (coefficients.highpassCoefficient == 0.0) state.highpassMemory = 0.0;
}

}  // namespace velostra
