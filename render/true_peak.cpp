#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velostra::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kRun = 256;  // frames filtered together, small enough to stay in the first cache

// Four or eight floats as one value (the compiler's vector extension): one SSE register, or one
// AVX register where the processor has AVX2. Each lane computes its outputs the same way, so the
// widths give the same bits.
using Lanes4 = float __attribute__((vector_size(4 * sizeof(float))));
using Lanes8 = float __attribute__((vector_size(8 * sizeof(float))));

// One channel at a time: its samples in a row, kTaps of history first (zeros where there is none),
// then for each phase y[m] = sum over k of tap k times x[m - k]; phase 0 is x[m - 6]. Inlined into
// each width's function, compiled for its instruction set.
template <typename Lanes, size_t kTaps, size_t kPhases, typename Phases>
[[gnu::always_inline]] inline float peakOf(const Phases& phases, const double* history, size_t historyFrames,
                                           const double* frames, size_t count, size_t channels) {
    constexpr size_t kLanes = sizeof(Lanes) / sizeof(float);
    static_assert(kRun % kLanes == 0, "a run's groups end where it does");
    float x[kTaps + kRun];
    Lanes peak{};
    for (size_t c = 0; c < channels; ++c) {
        std::fill(x, x + kTaps, 0.0f);
        for (size_t i = 0; i < historyFrames; ++i) {
            x[kTaps - historyFrames + i] = static_cast<float>(history[i * channels + c]);
        }
        for (size_t done = 0; done < count; done += kRun) {
            const size_t n = std::min(kRun, count - done);
            for (size_t m = 0; m < n; ++m) x[kTaps + m] = static_cast<float>(frames[(done + m) * channels + c]);
            // Past n the row holds frames not yet here. The values that read them wait for them, in
            // the next call (or the end's silence): lanes past n are masked to zero.
            std::fill(x + kTaps + n, x + kTaps + kRun, 0.0f);
            const size_t whole = n - n % kLanes;
            Lanes keep;  // the lanes of the group that straddles n: all ones up to n, zero after
            for (size_t j = 0; j < kLanes; ++j) keep[j] = j < n % kLanes ? 1.0f : 0.0f;
            // Lane by lane, the larger of the peak and the magnitude of each group. (Written out,
            // not as functions: a function passing eight floats would need AVX for its calls too.)
            for (size_t m = 0; m < n; m += kLanes) {
                Lanes v;
                std::memcpy(&v, &x[kTaps + m], sizeof v);
                if (m >= whole) v *= keep;
                const Lanes magnitude = v < 0.0f ? -v : v;
                peak = magnitude > peak ? magnitude : peak;
            }
            // The phases together, so that each group of samples is loaded once for all of them;
            // each phase's sum still runs over the taps in order.
            for (size_t m = 0; m < n; m += kLanes) {
                Lanes y[kPhases + 1]{};
                for (size_t k = 0; k < kTaps; ++k) {
                    Lanes v;
                    std::memcpy(&v, &x[kTaps + m - k], sizeof v);
                    for (size_t p = 1; p <= kPhases; ++p) y[p] += phases[p][k] * v;
                }
                for (size_t p = 1; p <= kPhases; ++p) {
                    if (m >= whole) y[p] *= keep;
                    const Lanes magnitude = y[p] < 0.0f ? -y[p] : y[p];
                    peak = magnitude > peak ? magnitude : peak;
                }
            }
            // The last frames of this run are the history of the next.
            std::copy(x + n, x + n + kTaps, x);
        }
    }
    float largest = 0.0f;
    for (size_t j = 0; j < kLanes; ++j) largest = std::max(largest, peak[j]);
    return largest;
}

}  // namespace

TruePeak::TruePeak(int sampleRate, SimdPath path)
    : factor_(sampleRate < 96000    ? 4
              : sampleRate < 192000 ? 2
                                    : 1),
      path_(path) {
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

#if defined(__x86_64__) || defined(__i386__)
// The only function built for AVX2: what it inlines is compiled for AVX2 within it, what it calls
// stays the shared SSE2 code.
__attribute__((target("avx2"))) float TruePeak::ofAvx2(const double* history, size_t historyFrames,
                                                       const double* frames, size_t count, size_t channels) const {
    switch (factor_) {
        case 4: return peakOf<Lanes8, kTaps, 3>(phases_, history, historyFrames, frames, count, channels);
        case 2: return peakOf<Lanes8, kTaps, 1>(phases_, history, historyFrames, frames, count, channels);
        default: return peakOf<Lanes8, kTaps, 0>(phases_, history, historyFrames, frames, count, channels);
    }
}
#endif

double TruePeak::of(const double* history, size_t historyFrames, const double* frames, size_t count,
                    int channels) const {
    if (historyFrames > kTaps) {
        history += (historyFrames - kTaps) * static_cast<size_t>(channels);
        historyFrames = kTaps;
    }
    const size_t channelCount = static_cast<size_t>(channels);
#if defined(__x86_64__) || defined(__i386__)
    if (path_ == SimdPath::kAvx2) return ofAvx2(history, historyFrames, frames, count, channelCount);
#endif
    switch (factor_) {
        case 4: return peakOf<Lanes4, kTaps, 3>(phases_, history, historyFrames, frames, count, channelCount);
        case 2: return peakOf<Lanes4, kTaps, 1>(phases_, history, historyFrames, frames, count, channelCount);
        default: return peakOf<Lanes4, kTaps, 0>(phases_, history, historyFrames, frames, count, channelCount);
    }
}

}  // namespace velostra::render
