#pragma once

// How large an output the curves allow, for tests that drive the effect with arbitrary settings:
// worked out from the shape of the stage, not from its code.
#include <algorithm>
#include <cmath>

namespace bound {

// The largest sample the effect can give for these gains and drive when no input sample since the
// channel started exceeded `inputPeak` in magnitude. A bounded highpass (coefficient 0..4/3)
// keeps its memory within 2x the input peak, so its output stays within 3x; the saturator stays
// within 1, the expander within the sum of its terms' magnitudes; the blend extrapolates for a
// drive below 0; the dry path carries the input (or the tiny-signal substitute, below 5.07e-8).
inline double output(double drive, double outputGain, double wetGain, double dryGain, double inputPeak) {
    const double peak = std::max(inputPeak, 5.07e-8);
    const double x = 3 * peak;
    const double w = x * std::min(x, 1.0);
    const double expander = 0.5 * w + w * w / 24 + w * w * w / 720 + w * w * w * w / 40320 + w * w * w * w * w / 3628800;
    const double driven = drive > 1 ? 1.0 : drive < 1 ? expander : x;
    const double p = std::fabs(drive - 1);
    const double shaped = drive > 2 ? driven : std::fabs(1 - p) * x + p * driven;
    const double bound = std::fabs(outputGain * wetGain) * shaped + std::fabs(dryGain) * peak;
    // The roundings, and the dither: 2^-50 of a sample, up to 3.52e-16 added to a zero.
    return bound * (1 + 1e-6) + 3.6e-16;
}

// A parameter that is not a number is processed as its default.
inline double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace bound
