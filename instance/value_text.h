#pragma once

// A parameter's value as text, both ways, as every format shows and reads it: the VST 2's display
// of the shown value (eight places, truncated), and a typed decimal number on the shown scale.
// The bypass, one index past the table's parameters, reads "On" or "Off".
#include <cstddef>
#include <cstdint>
#include <string>

namespace velostra {

// The places a value's text fills, as the VST 2 shows it.
constexpr size_t kValueTextPlaces = 8;

// The text a host shows for a stored value (or a bypass value): at most kValueTextPlaces
// characters and a terminator. False, writing nothing, when `capacity` cannot hold it.
bool valueText(int32_t index, double stored, char* text, size_t capacity);

// Whether a text is a decimal number as a user types one: a sign, digits with a point, an
// exponent; not "nan", "inf", hexadecimal or spaces, which strtod also reads.
bool isDecimalNumber(const std::string& text);

enum class ShownText { kValue, kNotANumber, kOutOfRange };

// Reads a value typed on a parameter's shown scale, which must lie within its shown range.
ShownText readShownText(int32_t index, const std::string& text, double& shown);

// The stored value of a typed text (a bypass: "On", "1", "Off" or "0"). False for any other text.
bool storedValueOfText(int32_t index, const char* text, double& stored);

}  // namespace velostra
