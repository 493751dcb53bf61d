#include "host_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velostra::render {

std::string optionFor(int index) {
    std::string option = std::string("--") + kParameters[index].symbol;
    for (char& c : option) c = c == '_' ? '-' : c;
    return option;
}

double displayedValue(int index, float value) {
    return std::round(static_cast<double>(velostra::shownValue(index, value)) * 1e6) / 1e6;
}

bool isDecimalNumber(const std::string& text) {
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    size_t digits = 0;
    const auto isDigit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    for (; isDigit(i); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        for (++i; isDigit(i); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!isDigit(i)) return false;
        while (isDigit(i)) ++i;
    }
    return i == text.size();
}

std::string parseShown(const std::string& text, int index, double& value) {
    const ParameterInfo& p = kParameters[index];
    const double parsed = isDecimalNumber(text) ? std::strtod(text.c_str(), nullptr) : NAN;
    const bool number = std::isfinite(parsed);
    char range[64];
    std::snprintf(range, sizeof range, ", from %g to %g", p.shownMinimum, p.shownMaximum);
    const std::string what = optionFor(index) + " sets " + p.name + range;
    if (!number) {
        std::string message = what + "; '" + text + "' is not a number";
        if (index == kParamOutput) message += " (to name the output file, use -o)";
        return message;
    }
    if (parsed < p.shownMinimum || parsed > p.shownMaximum) return what + "; " + text + " is outside that range";
    value = parsed;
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
