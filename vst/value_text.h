#pragma once

// The VST 2's texts for a parameter's stored value, as it shows them, and the stored value of a
// typed text. The formats that carry the VST 2's values (VST 3, CLAP) show and read the same.
#include <cmath>
#include <cstdlib>

#include "audioeffect.h"
#include "parameters.h"

namespace velostra {

// At most kVstMaxParamStrLen characters and the terminator.
inline void valueText(int32_t index, float stored, char (&text)[kVstMaxParamStrLen + 1]) {
    AudioEffect::float2string(shownValue(index, stored), text, kVstMaxParamStrLen);
}

// The stored value of a whole text that is a number within the parameter's shown range.
inline bool storedValueOfText(const char* text, int32_t index, double& stored) {
    char* end = nullptr;
    const double shown = std::strtod(text, &end);
    const ParameterInfo& p = kParameters[index];
    if (!*text || *end || !std::isfinite(shown) || shown < p.shownMinimum || shown > p.shownMaximum) return false;
    stored = storedValue(index, shown);
    return true;
}

}  // namespace velostra
