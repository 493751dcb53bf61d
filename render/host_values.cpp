#include "host_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velostra::render {

const ShownRange kShownRanges[kNumParameters] = {
    {"--density", "Density", -1.0, 4.0},
    {"--highpass", "Highpass", 0.0, 1.0},
    {"--output", "Output", 0.0, 1.0},
    {"--dry-wet", "Dry/Wet", 0.0, 1.0},
};

double shownValue(int index, float value) {
    const double shown = index == kParamDensity ? shownDensity(value) : value;
    return std::round(shown * 1e6) / 1e6;
}

std::string parseShown(const std::string& text, const ShownRange& range, double& value) {
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    const bool number = !text.empty() && end == text.c_str() + text.size() && std::isfinite(parsed);
    const std::string what = std::string(range.option) + " sets " + range.name + ", from " +
                             std::to_string(static_cast<int>(range.minimum)) + " to " +
                             std::to_string(static_cast<int>(range.maximum));
    if (!number) {
        std::string message = what + "; '" + text + "' is not a number";
        if (range.name == std::string("Output")) message += " (to name the output file, use -o)";
        return message;
    }
    if (parsed < range.minimum || parsed > range.maximum) return what + "; " + text + " is outside that range";
    value = parsed;
    return {};
}

std::string describeShown(const ParameterSet& parameters) {
    std::string text;
    for (int i = 0; i < kNumParameters; ++i) {
        char value[32];
        std::snprintf(value, sizeof value, "%.6g", shownValue(i, parameters.get(i)));
        text += (i ? ", " : "") + std::string(kShownRanges[i].name) + " " + value;
    }
    return text;
}

}  // namespace velostra::render
