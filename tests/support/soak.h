#pragma once

// What the host-level soaks share: how large an output the curves allow, worked out from the shape
// of the stage and not from its code; the settings they draw from; a generator of their input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace soak {

// The largest sample the effect can give for these gains and drive when no input sample since the
// channel started exceeded `inputPeak` in magnitude. A bounded highpass (coefficient 0..4/3)
// keeps its memory within 2x the input peak, so its output stays within 3x; the saturator stays
// within 1, the expander within the sum of its terms' magnitudes; the blend extrapolates for a
// drive below 0; the dry path carries the input (or the tiny-signal substitute, below 5.07e-8).
inline double outputBound(double drive, double outputGain, double wetGain, double dryGain, double inputPeak) {
    const double peak = std::max(inputPeak, 5.07e-8);
    const double x = 3 * peak;
    const double w = x * std::min(x, 1.0);
    const double expander =
        0.5 * w + w * w / 24 + w * w * w / 720 + w * w * w * w / 40320 + w * w * w * w * w / 3628800;
    const double driven = drive > 1 ? 1.0 : drive < 1 ? expander : x;
    const double p = std::fabs(drive - 1);
    const double shaped = drive > 2 ? driven : std::fabs(1 - p) * x + p * driven;
    const double bound = std::fabs(outputGain * wetGain) * shaped + std::fabs(dryGain) * peak;
    // The roundings, and the dither: 2^-50 of a sample, up to 3.52e-16 added to a zero.
    return bound * (1 + 1e-6) + 3.6e-16;
}

// A parameter is processed as its default when it is not a finite number, as zero when it is a
// subnormal float, and as the nearer end of its range when it lies beyond.
inline double asProcessed(double value, double low, double high, double fallback) {
    if (value != 0.0 && std::fabs(value) < 1.17549435e-38) value = 0.0;
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// The values each parameter takes in a soak, one drawn for every block.
struct Settings {
    const char* name;
    std::vector<float> values[4];
};

// Finite values far outside every range, the ends of a float among them, which no good host sends.
inline const std::vector<float> kFarOutOfRange = {-3.4028235e38f, -1e30f, -1.0f, 2.0f, 1e30f, 3.4028235e38f};
inline const Settings kFarOutOfRangeSettings = {"far outside the range",
                                                {kFarOutOfRange, kFarOutOfRange, kFarOutOfRange, kFarOutOfRange}};

// Input levels from digital silence to +12 dBFS.
constexpr double kLevels[] = {0.0, 1e-30, 1e-3, 0.3, 1.0, 4.0};

struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double uniform() { return static_cast<double>(next()) / 2147483648.0 - 1.0; }  // [-1, 1)
};

}  // namespace soak
