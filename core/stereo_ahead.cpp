#include "stereo_ahead.h"

#include <cstring>

namespace velostra {
namespace {

// Bit for bit, so that a NaN a host sent matches itself and -0 does not match 0.
uint32_t bitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

bool sameBits(const ParameterSet::Values& a, const ParameterSet::Values& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (bitsOf(a[i]) != bitsOf(b[i])) return false;
    }
    return true;
}

}  // namespace

StereoAhead::StereoAhead() = default;

const BlockCoefficients& coefficientsFor(StereoAhead& ahead, const ParameterSet& parameters, float sampleRate) {
    // One reading of the values, which a host thread may be changing: the coefficients kept are
    // always those of the values they are kept under.
    const ParameterSet::Values values = parameters.values();
    if (ahead.coefficientsKnown && bitsOf(ahead.rate) == bitsOf(sampleRate) && sameBits(ahead.parameters, values)) {
        return ahead.coefficients;
    }
    ahead.coefficients = computeBlockCoefficients(ParameterSet(values), sampleRate);
    ahead.parameters = values;
    ahead.rate = sampleRate;
    ahead.coefficientsKnown = true;
    return ahead.coefficients;
}

}  // namespace velostra
