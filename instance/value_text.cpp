#include "value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "parameters.h"

namespace velostra {
namespace {

constexpr int kBypassIndex = kNumParameters;

// A minus sign, the integer digits, a point that is always there, then as many fractional digits
// as still fit, truncated; "Huge!" beyond eight integer places. The locale plays no part.
void formatPlaces(double v, char (&out)[kValueTextPlaces + 1]) {
    if (std::isnan(v) || std::isinf(v)) {  // no digits to write; casting them to an integer is undefined
        std::strcpy(out, std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
        return;
    }
    if (v > 99999999.0 || v < -9999999.0) {
        std::strcpy(out, "Huge!");
        return;
    }
    char text[32];
    size_t n = 0;
    if (v < 0) {
        text[n++] = '-';
        v = -v;
    }
    const auto whole = static_cast<uint64_t>(v);
    double fraction = v - static_cast<double>(whole);  // exact: both parts of one double
    char digits[24];
    int d = 0;
    uint64_t w = whole;
    do {
        digits[d++] = static_cast<char>('0' + w % 10);
        w /= 10;
    } while (w);
    while (d) text[n++] = digits[--d];
    text[n++] = '.';
    while (n < kValueTextPlaces) {
        fraction *= 10.0;  // exact for the few digits a float's fraction needs here
        const int digit = static_cast<int>(fraction);
        text[n++] = static_cast<char>('0' + digit);
        fraction -= digit;
    }
    text[std::min(n, kValueTextPlaces)] = 0;
    std::memcpy(out, text, kValueTextPlaces + 1);
}

}  // namespace

bool valueText(int32_t index, double stored, char* text, size_t capacity) {
    if (index < 0 || index > kBypassIndex || !text) return false;
    char shown[kValueTextPlaces + 1];
    if (index == kBypassIndex) {
        std::strcpy(shown, stored >= 0.5 ? "On" : "Off");
    } else {
        // The shown value as the VST 2 hands it over, in single precision.
        formatPlaces(shownValue(index, static_cast<float>(stored)), shown);
    }
    const size_t length = std::strlen(shown);
    if (length >= capacity) return false;
    std::memcpy(text, shown, length + 1);
    return true;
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

ShownText readShownText(int32_t index, const std::string& text, double& shown) {
    const double parsed = isDecimalNumber(text) ? std::strtod(text.c_str(), nullptr) : NAN;
    if (!std::isfinite(parsed)) return ShownText::kNotANumber;
    const ParameterInfo& p = kParameters[index];
    if (parsed < p.shownMinimum || parsed > p.shownMaximum) return ShownText::kOutOfRange;
    shown = parsed;
    return ShownText::kValue;
}

bool storedValueOfText(int32_t index, const char* text, double& stored) {
    if (index < 0 || index > kBypassIndex || !text) return false;
    if (index == kBypassIndex) {
        if (!std::strcmp(text, "On") || !std::strcmp(text, "1")) return stored = 1.0, true;
        if (!std::strcmp(text, "Off") || !std::strcmp(text, "0")) return stored = 0.0, true;
        return false;
    }
    double shown = 0.0;
    if (readShownText(index, text, shown) != ShownText::kValue) return false;
    stored = storedValue(index, shown);
    return true;
}

}  // namespace velostra
