#pragma once

// The parameters as a host shows them, which is how a user reads them off and types them in:
// Density from -1 to 4, Highpass, Output and Dry/Wet from 0 to 1.
#include <string>

#include "parameter_set.h"
#include "shown_density.h"

namespace velostra::render {

struct ShownRange {
    const char* option;  // as typed, "--density"
    const char* name;    // as a host names it, "Density"
    double minimum, maximum;
};

extern const ShownRange kShownRanges[kNumParameters];

// What a host shows for a parameter's value: Density as 5 x value - 1 rounded to single precision,
// the others as they are; to six decimals, as a host's display has them (Density 0 is the value
// 0.2f, which is 1.5e-8 above it).
double shownValue(int index, float value);

// Reads a shown value typed for a parameter; returns a message for the user, or an empty string.
std::string parseShown(const std::string& text, const ShownRange& range, double& value);

// "Density 2.5, Highpass 0.3, Output 1, Dry/Wet 1"
std::string describeShown(const ParameterSet& parameters);

}  // namespace velostra::render
