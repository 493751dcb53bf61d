#pragma once

// A fixed sequence of processing calls on one instance whose output every target must reproduce
// bit for bit. The input comes from integer arithmetic only, so it is the same everywhere.
#include <cstdint>
#include <vector>

namespace scenario {

struct Call {
    float sampleRate;  // 0: leave as it is (44100 before the first change)
    float density, highpass, output, dryWet;
    int precision;  // 32 or 64
    int32_t frames;
};

// Highpass values whose cubes both ways of rounding agree on (all do), several rates, both
// precisions alternating, blocks of odd lengths, and empty calls.
inline const std::vector<Call>& calls() {
    static const std::vector<Call> c = {
        {0, 0.0f, 0.0f, 1.0f, 1.0f, 32, 300},  // new-instance defaults at 44100 Hz
        {0, 0.0f, 0.0f, 1.0f, 1.0f, 64, 211},        {48000, 0.1f, 0.3f, 1.0f, 1.0f, 32, 512},
        {48000, 0.2f, 0.3f, 0.9f, 0.8f, 64, 512},    {48000, 0.7f, 0.3f, 1.0f, 1.0f, 32, 0},
        {48000, 0.7f, 0.3f, 1.0f, 1.0f, 32, 777},    {96000, 1.0f, 0.9f, 0.5f, 0.7f, 64, 401},
        {22050, 0.4f, 1.0f, 1.0f, 1.0f, 32, 333},    {16000, 0.35f, 0.95f, 1.0f, 1.0f, 32, 250},  // capped coefficient
        {44100, 0.55f, 0.05f, 0.25f, 1.0f, 64, 129}, {44100, 0.55f, 0.05f, 0.25f, 1.0f, 32, 1},
    };
    return c;
}

inline uint32_t step(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Frames of stereo input in [-1.5, 1.5), with runs of digital silence and tiny values.
inline void input(std::vector<double>& left, std::vector<double>& right, int32_t frames, uint32_t& state) {
    left.resize(frames);
    right.resize(frames);
    for (int32_t i = 0; i < frames; ++i) {
        state = step(state);
        const double a = (static_cast<double>(state >> 8) - 8388608.0) / 5592405.3333333333;
        state = step(state);
        const double b = (static_cast<double>(state >> 8) - 8388608.0) / 5592405.3333333333;
        const bool silent = (state & 0x3F) == 0, tiny = (state & 0x3F) == 1;
        left[i] = silent ? 0.0 : tiny ? a * 1e-24 : a;
        right[i] = silent ? 0.0 : tiny ? b * 1e-23 : b;
    }
}

// The first values of each runtime's rand() after srand(1), from which a new instance seeds its
// left and then its right noise state.
#if defined(_WIN32)
constexpr uint32_t kFirstDraws[] = {41u, 18467u, 6334u, 26500u};
#else
constexpr uint32_t kFirstDraws[] = {1804289383u, 846930886u, 1681692777u, 1714636915u};
#endif

}  // namespace scenario
