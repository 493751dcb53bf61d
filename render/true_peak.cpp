#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velostra::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kRun = 256;  // frames filtered together, small enough to stay in the first cache
constexpr size_t kLanes = 4;  // outputs computed together, in one SSE register

// Four floats as one value (the compiler's vector extension).
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

Lanes lanesAt(const float* at) {
    Lanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Lane by lane, the larger of peak and the magnitude of v.
Lanes largerMagnitude(Lanes peak, Lanes v) {
    const Lanes magnitude = v < 0.0f ? -v : v;
    return magnitude > peak ? magnitude : peak;
}

}  // namespace

TruePeak::TruePeak(int sampleRate) : factor_(sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1) {
    // One filter of 12 * factor + 1 taps, centred: tap i of it belongs to phase i % factor. Phase 0
    // is the unit impulse (the sinc is zero at the other whole samples) and is not kept.
    const int taps = static_cast<int>(kTaps) * factor_ + 1;
    const int middle = taps / 2;
    for (int i = 0; i < taps; ++i) {
        if (i % factor_ == 0) continue;
        const double x = static_cast<double>(i - middle) / factor_;
        const double sinc = std::sin(kPi * x) / (kPi * x);
        const double hann = 0.5 * (1.0 - std::cos(2.0 * kPi * i / (taps - 1)));
        phases_[static_cast<size_t>(i % factor_)][static_cast<size_t>(i / factor_)] = static_cast<float>(sinc * hann);
    }
}

double TruePeak::of(const double* history, size_t historyFrames, const double* frames, size_t count,
                    int channels) const {
    if (historyFrames > kTaps) {
        history += (historyFrames - kTaps) * static_cast<size_t>(channels);
        historyFrames = kTaps;
    }
    const size_t channelCount = static_cast<size_t>(channels);
    // One channel at a time: its samples in a row, kTaps of history first (zeros where there is
    // none), then for each phase y[m] = sum over k of tap k times x[m - k]; phase 0 is x[m - 6].
    std::array<float, kTaps + kRun> x{};
    Lanes peak{};
    for (size_t c = 0; c < channelCount; ++c) {
        std::fill(x.begin(), x.begin() + kTaps, 0.0f);
        for (size_t i = 0; i < historyFrames; ++i) {
            x[kTaps - historyFrames + i] = static_cast<float>(history[i * channelCount + c]);
        }
        for (size_t at = 0; at < count; at += kRun) {
            const size_t n = std::min(kRun, count - at);
            for (size_t m = 0; m < n; ++m) x[kTaps + m] = static_cast<float>(frames[(at + m) * channelCount + c]);
            // Past n the row holds frames not yet here. The values that read them wait for them, in
            // the next call (or the end's silence): lanes past n are masked to zero.
            std::fill(x.begin() + static_cast<std::ptrdiff_t>(kTaps + n), x.end(), 0.0f);
            const size_t whole = n - n % kLanes;
            Lanes keep;  // the lanes of the group that straddles n: all ones up to n, zero after
            for (size_t j = 0; j < kLanes; ++j) keep[j] = j < n % kLanes ? 1.0f : 0.0f;
            for (size_t m = 0; m < n; m += kLanes) {
                const Lanes v = lanesAt(&x[kTaps + m]);
                peak = largerMagnitude(peak, m < whole ? v : v * keep);
            }
            for (size_t p = 1; p < static_cast<size_t>(factor_); ++p) {
                const std::array<float, kTaps>& taps = phases_[p];
                for (size_t m = 0; m < n; m += kLanes) {
                    Lanes y{};
                    for (size_t k = 0; k < kTaps; ++k) y += taps[k] * lanesAt(&x[kTaps + m - k]);
                    peak = largerMagnitude(peak, m < whole ? y : y * keep);
                }
            }
            // The last frames of this run are the history of the next.
            std::copy(x.begin() + static_cast<std::ptrdiff_t>(n), x.begin() + static_cast<std::ptrdiff_t>(n + kTaps),
                      x.begin());
        }
    }
    float largest = 0.0f;
    for (size_t j = 0; j < kLanes; ++j) largest = std::max(largest, peak[j]);
    return largest;
}

}  // namespace velostra::render
