#pragma once

// The parameters as a host shows them, which is how a user reads them off and types them in
// (Density from -1 to 4, the others from 0 to 1), after the parameter table.
#include <string>

#include "parameter_set.h"
#include "parameters.h"

namespace velostra::render {

// The option that sets a parameter: "--" and its symbol, "_" written "-" ("--dry-wet").
std::string optionFor(int index);

// What a host shows for a parameter's value, to six decimals as a host's display has them
// (Density 0 is the value 0.2f, which is 1.5e-8 above it).
double displayedValue(int index, float value);

// Reads a shown value typed for a parameter; returns a message for the user, or an empty string.
std::string parseShown(const std::string& text, int index, double& value);

// "Density 2.5, Highpass 0.3, Output 1, Dry/Wet 1"
std::string describeShown(const ParameterSet& parameters);

}  // namespace velostra::render
