#include "block_coefficients.h"

#include <cmath>

namespace velostra {

float highpassCube(float highpass) {
    // x * x is exact (48 significant bits at most), so the cube is rounded once to double, as a
    // correctly rounded pow(x, 3.0) gives it, and then to single precision.
    const double x = highpass;
    return static_cast<float>(x * x * x);
}

BlockCoefficients computeBlockCoefficients(const ParameterSet& parameters, float sampleRate) {
    float value[kNumParameters];
    for (int i = 0; i < kNumParameters; ++i) value[i] = processedSetting(i, parameters.get(i));
    BlockCoefficients c;
    c.overallScale = static_cast<double>(sampleRate) * kPerReferenceRate;
    c.highpassCoefficient = static_cast<double>(highpassCube(value[kParamHighpass])) / c.overallScale;
    c.drive = static_cast<double>(value[kParamDensity]) * 5.0;
    c.outputGain = value[kParamOutput];
    c.wetGain = value[kParamDryWet];
    c.dryGain = 1.0 - c.wetGain;
    completeBlockCoefficients(c);
    return c;
}

BlockCoefficients computeAudioUnitBlockCoefficients(const float (&published)[kNumParameters], double sampleRate) {
    float value[kNumParameters];
    for (int i = 0; i < kNumParameters; ++i) {
        const ParameterInfo& p = kParameters[i];
        value[i] = withinRange(published[i], p.shownMinimum, p.shownMaximum, p.audioUnitDefault);
    }
    BlockCoefficients c;
    c.overallScale = sampleRate * kPerReferenceRate;
    const double highpass = value[kParamHighpass];
    c.highpassCoefficient = (highpass * highpass * highpass) / c.overallScale;
    c.drive = static_cast<double>(value[kParamDensity]) + 1.0;
    c.outputGain = value[kParamOutput];
    c.wetGain = value[kParamDryWet];
    c.dryGain = 1.0 - c.wetGain;
    completeBlockCoefficients(c);
    return c;
}

void completeBlockCoefficients(BlockCoefficients& c) {
    double& h = c.highpassCoefficient;
    if (!(h > 0.0)) {
        h = 0.0;  // negative (a growing memory), NaN, or zero of either sign
    } else if (h > kMaxHighpassCoefficient) {
        h = kMaxHighpassCoefficient;
    }
    c.highpassRetain = 1.0 - c.highpassCoefficient;
    c.blendWeight = std::fabs(c.drive - 1.0);
}

}  // namespace velostra
