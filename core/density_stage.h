#pragma once

#include <cmath>

#include "block_coefficients.h"
#include "channel_state.h"
#include "float_bits.h"

namespace velostra {

constexpr double kTinySignalThreshold = 1.18e-23;
constexpr double kSubstituteScale = 1.18e-17;
constexpr double kHalfPi = 1.5707963267948966;

// Sine series up to the eleventh power, in the grouping that every deliverable shares.
inline double saturate(double v) {
    const double v2 = v * v;
    const double v3 = v2 * v;
    const double v5 = v3 * v2;
    const double v7 = v5 * v2;
    const double v9 = v7 * v2;
    const double v11 = v9 * v2;
    return ((((v - v3 / 6.0) + v5 / 120.0) - v7 / 5040.0) + v9 / 362880.0) - v11 / 39916800.0;
}

// Series of 1 - cos(sqrt(w)) up to the fifth power of w.
inline double expand(double w) {
    const double w2 = w * w;
    const double w3 = w2 * w;
    const double w4 = w3 * w;
    const double w5 = w4 * w;
    return ((((w * 0.5) - w2 / 24.0) + w3 / 720.0) - w4 / 40320.0) + w5 / 3628800.0;
}

// One sample of one channel, before output noise. Reads the noise state, updates the highpass.
inline double processDensitySample(ChannelState& state, const BlockCoefficients& c, double x) {
    if (std::fabs(x) < kTinySignalThreshold) x = static_cast<double>(state.noiseState) * kSubstituteScale;
    const double dry = x;

    state.highpassMemory = (state.highpassMemory * c.highpassRetain) + (x * c.highpassCoefficient);
    x = x - state.highpassMemory;
    // One non-finite input must not silence the channel for good: the filter forgets it.
    if (!std::isfinite(state.highpassMemory)) state.highpassMemory = 0.0;

    double y = x;
    if (c.drive > 1.0) {
        double v = (x * c.drive) * kHalfPi;
        v = minNum(v, kHalfPi);
        v = maxNum(v, -kHalfPi);
        y = saturate(v);
    } else if (c.drive < 1.0) {
        double u = minNum(x, 1.0);
        u = maxNum(u, -1.0);
        const double w = u * x;
        y = expand(w) * (u < 0.0 ? -1.0 : 1.0);
    }
    if (!(c.drive > 2.0)) {
        const double p = c.blendWeight;
        y = ((1.0 - p) * x) + (p * y);
    }
    return ((y * c.outputGain) * c.wetGain) + (c.dryGain * dry);
}

}  // namespace velostra
