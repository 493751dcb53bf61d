#pragma once

// The check both state fuzzers end with: a state that an instance saved loads into a fresh one,
// which then holds the same settings: each value as the saved chunk held it, clamped to 0..1 as a
// load clamps it, and the same bypass. The saved bytes are the format's chunk of five floats.
#include <cstring>

inline bool sameSettingsAfterReload(const unsigned char* saved, const unsigned char* resaved) {
    for (int i = 0; i < 5; ++i) {
        float before, after;
        std::memcpy(&before, saved + 4 * i, 4);
        std::memcpy(&after, resaved + 4 * i, 4);
        const float loaded = before < 0.0f ? 0.0f : before > 1.0f ? 1.0f : before;
        if (std::memcmp(&loaded, &after, 4) != 0) return false;
    }
    return true;
}
