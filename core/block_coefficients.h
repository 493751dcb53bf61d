#pragma once

#include <cmath>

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

// The largest coefficient for which the one-pole highpass raises no frequency above unity gain:
// its gain at Nyquist, 2|1 - h| / (2 - h), is 1 there, and the magnitudes of its impulse response
// sum to 1, so its output never peaks above its input. Rates below 33075 Hz with a high Highpass
// would otherwise ask for more, up to a pole on or outside the unit circle.
constexpr double kMaxHighpassCoefficient = 4.0 / 3.0;

// The sample rate enters the coefficients as its ratio to 44.1 kHz, a product with the double
// nearest 1/44100 rather than a division by 44100.
constexpr double kPerReferenceRate = 2.2675736961451248e-05;

// A parameter as the coefficients read it. One that is not a finite number, which only a confused
// host sends, counts as its default, and a finite one beyond the parameter's range as the nearest
// end of the range, so that neither can drive the curves into overflow and the output into NaN.
// A subnormal counts as zero: a saved state holds zero for it (a chunk with a subnormal is taken
// for one in the other byte order), and the sound must not change when a project is reopened.
// Any other value within the range keeps every bit. The stored value stays as the host sent it.
inline float withinRange(float value, float minimum, float maximum, float fallback) {
    if (!std::isfinite(value)) return fallback;
    if (std::fpclassify(value) == FP_SUBNORMAL) value = 0.0f;
    return value < minimum ? minimum : value > maximum ? maximum : value;
}

// A stored 0..1 value as the coefficients read it.
inline float processedSetting(int32_t index, float stored) {
    return withinRange(stored, 0.0f, 1.0f, kParameters[index].defaultValue);
}

// The coefficients of a call as the VST computes them, and with it every binding that stores the
// VST's 0..1 values: the rate in single precision, the highpass cube rounded to single precision,
// the drive 5 x Density.
BlockCoefficients computeBlockCoefficients(const ParameterSet& parameters, float sampleRate);

// The coefficients of a call as the Audio Unit's kernel computes them from its published values:
// the rate in double precision, the highpass cube in double (x * x is exact for a float, so this
// is the correctly rounded pow(x, 3.0)), the drive Density + 1 on the shown scale.
BlockCoefficients computeAudioUnitBlockCoefficients(const float (&published)[kNumParameters], double sampleRate);

// Bounds the highpass coefficient to 0..kMaxHighpassCoefficient (a NaN, from a rate of 0, counts
// as 0) and fills the fields that follow from the first six; for tests that set those themselves.
void completeBlockCoefficients(BlockCoefficients& coefficients);

inline void beginBlock(ChannelState& state, const BlockCoefficients& coefficients) {
    if (coefficients.highpassCoefficient == 0.0) state.highpassMemory = 0.0;
}

}  // namespace velostra
