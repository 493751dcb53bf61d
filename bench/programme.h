#pragma once

// What the benches feed: a stereo programme that successive calls take successive windows of, as
// a host's buffers follow a song, so that no call sees the buffer of the call before and none
// begins on a pattern of the bench's making (one fixed buffer that starts at an exact 0.0 sends
// the first tile of every call down the tiny-input path, and the figures with it).
//
// Three materials: music (partials under a slow swell, with a little noise; no exact zero), music
// with quiet passages (a quarter of every 8192 frames digital silence, each entered by a tail
// that decays through the tiny-input range, as a fade of a float mix does), and silence.
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

enum class Material { kMusic, kQuietPassages, kSilence };

inline const char* materialName(Material m) {
    return m == Material::kMusic ? "music" : m == Material::kQuietPassages ? "quiet passages" : "silence";
}

template <typename Sample>
class Programme {
public:
    // A programme that windows of up to `longestCall` frames can be taken from at every start.
    Programme(Material material, int longestCall)
        : left_(kCycle + static_cast<size_t>(longestCall)), right_(left_.size()) {
        uint32_t noise = 0x2545F491u;
        for (size_t i = 0; i < left_.size(); ++i) {
            const double t = static_cast<double>(i % kCycle) / 48000.0;
            const double swell = 0.6 + 0.3 * std::sin(2.0 * M_PI * 1.7 * t + 0.5);
            noise = noise * 1664525u + 1013904223u;
            const double hiss = 0.01 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            double l =
                swell * (0.35 * std::sin(2.0 * M_PI * 220.7 * t + 0.4) + 0.20 * std::sin(2.0 * M_PI * 331.9 * t + 1.1) +
                         0.08 * std::sin(2.0 * M_PI * 1234.5 * t + 2.0)) +
                hiss;
            double r =
                swell * (0.30 * std::sin(2.0 * M_PI * 164.9 * t + 0.9) + 0.22 * std::sin(2.0 * M_PI * 247.3 * t + 1.7) +
                         0.07 * std::sin(2.0 * M_PI * 987.6 * t + 0.3)) -
                hiss;
            const double gain = gainOf(material, i % kCycle);
            left_[i] = static_cast<Sample>(l * gain);
            right_[i] = static_cast<Sample>(r * gain);
        }
    }

    // The next call's window of `frames` frames, just after the last one's (the cycle's length
    // is a prime, so that windows of any block size start everywhere in turn).
    void next(int frames) {
        first_ += static_cast<size_t>(frames);
        if (first_ >= kCycle) first_ -= kCycle;
    }
    const Sample* left() const { return left_.data() + first_; }
    const Sample* right() const { return right_.data() + first_; }

private:
    static constexpr size_t kCycle = 16411;  // frames, a prime

    // A quiet passage: 2048 frames of every 8192 silent, entered through a tail that falls by
    // 1e-45 over 1024 frames (past the tiny-input threshold of 1.18e-23 halfway).
    static double gainOf(Material m, size_t i) {
        if (m == Material::kSilence) return 0.0;
        if (m == Material::kMusic) return 1.0;
        const size_t phase = i % 8192;
        if (phase >= 6144) return 0.0;
        if (phase < 5120) return 1.0;
        return std::pow(10.0, -45.0 * static_cast<double>(phase - 5120) / 1024.0);
    }

    std::vector<Sample> left_, right_;
    size_t first_ = 0;
};

}  // namespace bench
