#pragma once

// The effect's parameters, each described once. Every binding, the renderer's options, help and
// reports, and the LV2 description take from this table what they tell a host or a user, so that
// a parameter is added here and in the signal path, nowhere else (CONTRIBUTING.md lists the steps).
//
// Every binding but the Audio Unit stores a parameter as the VST's 0..1 value, so that automation
// and saved state carry from one format to another; hosts show each on its row's scale (Density
// from -1 to 4, drive minus one; the others as stored). The Audio Unit publishes the shown scale
// itself, with a neutral Density as its default.
#include <cstdint>

namespace velostra {

enum ParameterIndex : int32_t {
    kParamDensity = 0,
    kParamHighpass = 1,
    kParamOutput = 2,
    kParamDryWet = 3,
#ifdef VELOSTRA_EXTRA_TEST_PARAMETER
    kParamExtra = 4,
    kNumParameters = 5,
#else
    kNumParameters = 4,
#endif
};

struct ParameterInfo {
    const char* symbol;       // stable forever: the LV2 port symbol, the renderer's option without "--"
    const char* name;         // as hosts show it
    const char* vstName;      // the VST 2.4 name, seven letters at most
    const char* description;  // a line for help texts and the LV2 description
    float defaultValue;       // the stored value of a new instance
    float shownMinimum, shownMaximum;
    float audioUnitDefault;  // the Audio Unit's published default, on the shown scale
    double shownScale;       // shown = stored x shownScale + shownAtZero
    double shownAtZero;
    bool linearGain;  // a gain factor: hosts may show it as such (LV2 units:coef)
};

inline constexpr ParameterInfo kParameters[kNumParameters] = {
    {"density", "Density", "Density",
     "Drive: 0 is neutral, below it the signal is expanded, above it saturated, fully from 1 up.", 0.0f, -1.0f, 4.0f,
     0.0f, 5.0, -1.0, false},
    {"highpass", "Highpass", "Highpas",
     "Amount of the highpass ahead of the drive; its corner follows the sample rate.", 0.0f, 0.0f, 1.0f, 0.0f, 1.0, 0.0,
     false},
    {"output", "Output", "Output", "Level of the processed signal.", 1.0f, 0.0f, 1.0f, 1.0f, 1.0, 0.0, true},
    {"dry_wet", "Dry/Wet", "Dry/Wet", "Share of the processed signal in the output.", 1.0f, 0.0f, 1.0f, 1.0f, 1.0, 0.0,
     true},
#ifdef VELOSTRA_EXTRA_TEST_PARAMETER
    // Only in the build that shows a parameter can be added with a row alone; nothing reads it.
    {"extra", "Extra", "Extra", "A parameter of the test build that adds one.", 0.25f, -2.0f, 2.0f, 0.0f, 4.0, -1.0,
     false},
#endif
};

// What a host shows for a stored value, in double (Density: 5 x value - 1). The offset is taken
// away from zero rather than added, so that a stored -0 stays -0 where the offset is 0.
inline double shownInDouble(int32_t index, double stored) {
    const ParameterInfo& p = kParameters[index];
    return stored * p.shownScale - (0.0 - p.shownAtZero);
}

// The same in single precision, as the VST hands it over.
inline float shownValue(int32_t index, float stored) {
    return static_cast<float>(shownInDouble(index, static_cast<double>(stored)));
}

// The stored value of a shown one, in double (Density: (shown + 1) / 5).
inline double storedInDouble(int32_t index, double shown) {
    const ParameterInfo& p = kParameters[index];
    return (shown - p.shownAtZero) / p.shownScale;
}

// The same rounded to single precision, which the VST shows again as the same number.
inline float storedValue(int32_t index, double shown) { return static_cast<float>(storedInDouble(index, shown)); }

}  // namespace velostra
