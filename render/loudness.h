#pragma once

// The loudness (programme_loudness.h, EBU R 128: integrated loudness in LUFS, loudness range in
// LU) and the true peak (true_peak.h, in dBTP) of the samples as the file holds them. The meter
// works on threads of its own while the file is written: the loudness on one thread and the true
// peak on another, each fed every chunk in order. The queue is deep enough for the meter to fall
// behind while the file is written and catch up while it is read back for checking.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "programme_loudness.h"
#include "true_peak.h"

namespace velostra::render {

struct LoudnessFigures {
    double integratedLufs;  // -inf for silence or a file shorter than one 400 ms block
    double rangeLu;
    double truePeak;               // linear, full scale being 1
    bool loudnessMeasured = true;  // false at rates below the loudness meter's lowest, or when not asked
};

// The lowest rate the loudness is measured at (libebur128's lowest, which the reports keep).
constexpr int kLowestLoudnessRate = 16;

class LoudnessMeter {
public:
    // At a rate below kLowestLoudnessRate, or without `loudness`, only the true peak is measured.
    // One channel counts as one, as ITU-R BS.1770 measures a mono signal; with `dualMono`, as the
    // two of a mono signal heard from both speakers (3 dB louder).
    LoudnessMeter(int channels, int sampleRate, bool dualMono = false, bool loudness = true);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // The samples as the file holds them, interleaved, in order.
    void add(std::vector<double>&& interleaved);
    // After the last add.
    LoudnessFigures finish();

private:
    using Samples = std::shared_ptr<const std::vector<double>>;
    Samples next(std::deque<Samples>& pending);
    void measureLoudness();
    void measurePeaks();
    void stop();

    int channels_;
    TruePeak truePeak_;
    std::optional<ProgrammeLoudness> loudness_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Samples> loudnessPending_;
    std::deque<Samples> peakPending_;
    double peak_ = 0.0;
    bool done_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velostra::render
