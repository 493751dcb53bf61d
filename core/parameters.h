#pragma once

// The effect's parameters, each described once. Every binding, the renderer's options, help and
// reports, and the LV2 description take from this table what they tell a host or a user, so that
// a parameter is added here and in the signal path, nowhere else (CONTRIBUTING.md lists the steps).
//
// Every binding but the Audio Unit stores a parameter as the VST's 0..1 value, so that automation
// and saved state carry from one format to another; hosts show Density on a -1..4 scale (drive
// minus one), the others as stored. The Audio Unit publishes the shown scale itself, with a
// neutral Density as its default.
#include <cstdint>

namespace velostra {

enum ParameterIndex : int32_t {
    kParamDensity = 0,
    kParamHighpass = 1,
    kParamOutput = 2,
    kParamDryWet = 3,
    kNumParameters = 4,
};

struct ParameterInfo {
    const char* symbol;       // stable forever: the LV2 port symbol, the renderer's option without "--"
    const char* name;         // as hosts show it
    const char* vstName;      // the VST 2.4 name, seven letters at most
    const char* description;  // a line for help texts and the LV2 description
    float defaultValue;       // the stored value of a new instance
    float shownMinimum, shownMaximum;
    float audioUnitDefault;  // the Audio Unit's published default, on the shown scale
    bool densityScale;       // shown as 5 x value - 1 rather than as stored
    bool linearGain;         // a gain factor: hosts may show it as such (LV2 units:coef)
};

inline constexpr ParameterInfo kParameters[kNumParameters] = {
    {"density", "Density", "Density",
     "Drive: 0 is neutral, below it the signal is expanded, above it saturated, fully from 1 up.", 0.0f, -1.0f, 4.0f,
     0.0f, true, false},
    {"highpass", "Highpass", "Highpas",
     "Amount of the highpass ahead of the drive; its corner follows the sample rate.", 0.0f, 0.0f, 1.0f, 0.0f, false,
     false},
    {"output", "Output", "Output", "Level of the processed signal.", 1.0f, 0.0f, 1.0f, 1.0f, false, true},
    {"dry_wet", "Dry/Wet", "Dry/Wet", "Share of the processed signal in the output.", 1.0f, 0.0f, 1.0f, 1.0f, false,
     true},
};

// What a host shows for a stored value, in single precision as the VST hands it over: Density as
// 5 x value - 1, computed in double.
inline float shownValue(int32_t index, float stored) {
    return kParameters[index].densityScale ? static_cast<float>(static_cast<double>(stored) * 5.0 - 1.0) : stored;
}

// The stored value of a shown one: for Density (shown + 1) / 5 in double, rounded to single
// precision, which the VST shows again as the same number.
inline float storedValue(int32_t index, double shown) {
    return static_cast<float>(kParameters[index].densityScale ? (shown + 1.0) / 5.0 : shown);
}

}  // namespace velostra
