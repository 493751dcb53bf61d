#pragma once

// The true peak of a signal: the largest magnitude of the signal oversampled, by ITU-R BS.1770's
// method (4x below 96 kHz, 2x below 192 kHz, the samples themselves above).
//
// libebur128 does this with a scalar polyphase filter that costs four times the rendering of the
// file; this one is the same kind of filter (a Hann-windowed sinc, 12 input samples per output)
// evaluated over a run of frames, every phase of a group of outputs at once, four outputs to an
// SSE register or eight to an AVX one, the same bits either way. The filter's middle phase is the unit impulse, so the samples
// themselves are among the values it looks at and the true peak is never below the sample peak.
#include <array>
#include <cstddef>

#include "simd_path.h"

namespace velostra::render {

class TruePeak {
public:
    static constexpr size_t kHistoryFrames = 12;  // frames before a frame that its values read

    explicit TruePeak(int sampleRate, SimdPath path = bestSimdPath());
    int factor() const { return factor_; }

    // The largest magnitude among the oversampled values of `frames` interleaved frames, given the
    // frames just before them (`history`, up to kHistoryFrames of them; fewer at the start of a
    // signal, where silence is assumed). Linear, full scale being 1.
    double of(const double* history, size_t historyFrames, const double* frames, size_t count, int channels) const;

private:
    static constexpr size_t kTaps = kHistoryFrames;  // per phase
    float ofAvx2(const double* history, size_t historyFrames, const double* frames, size_t count,
                 size_t channels) const;

    int factor_;
    SimdPath path_;
    std::array<std::array<float, kTaps>, 4> phases_{};  // phase p: the taps p, p + factor, ...; 0 unused
};

}  // namespace velostra::render
