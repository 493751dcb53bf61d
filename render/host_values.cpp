/*
 * Turns stored parameter values into display text and typed text into shown values, with names and
 * ranges taken from kParameters. Error messages get their option name from optionFor, and
 * describeShown prints what displayedValue has rounded. An index passed in must lie within the
 * table.
 */
#include "host_values.h"

#include <cmath>
#include <cstdio>

#include "value_text.h"

namespace velostra::render {

std::string optionFor(int index) {
    std::string option = std::string("--") + kParameters[index].symbol;
    for (char& c : option) c = c == '_' ? '-' : c;
    return option;
}

double displayedValue(int index, float value) {
    // Scaled by 1e6, an excess of 1.5e-8 becomes 0.015 and rounds to 0.
    return std::round(static_cast<double>(velostra::shownValue(index, value)) * 1e6) / 1e6;
}

std::string parseShown(const std::string& text, int index, double& value) {
    const ParameterInfo& p = kParameters[index];
    const ShownText read = readShownText(index, text, value);
    char range[64];
    std::snprintf(range, sizeof range, ", from %g to %g", p.shownMinimum, p.shownMaximum);
    const std::string what = optionFor(index) + " sets " + p.name + range;
    if (read == ShownText::kNotANumber) {
        std::string message = what + "; '" + text + "' is not a number";
        // A file name typed after this option fails as a number, so the message points to the
        // option that takes one.
        if (index == kParamOutput) message += " (to name the output file, use -o)";
        return message;
    }
    if (read == ShownText::kOutOfRange) return what + "; " + text + " is outside that range";
    return {};
}

std::string describeShown(const ParameterSet& parameters) {
    std::string text;
    for (int i = 0; i < kNumParameters; ++i) {
        char value[32];
        std::snprintf(value, sizeof value, "%.6g", displayedValue(i, parameters.get(i)));
        text += (i ? ", " : "") + std::string(kParameters[i].name) + " " + value;
    }
    return text;
}

}  // namespace velostra::render
