#pragma once

// The loudness a mastering engineer reads off a file, by EBU R 128 with libebur128: integrated
// loudness in LUFS, loudness range in LU and the true peak in dBTP, over the samples as the file
// holds them.
//
// libebur128 as Debian builds it costs more than the rendering (for ten minutes of stereo here,
// 0.6 s of K-weighting and 2.8 s of 4x oversampling against 0.7 s of rendering), so it measures on
// threads of its own while the file is written:
//   - the loudness on one thread, fed every chunk in order (its gating needs the whole history);
//   - the true peak on a pool, a chunk a task. The oversampling filter remembers only its last
//     dozen input samples, so a fresh meter fed the 64 frames before a chunk and then the chunk
//     computes, for the chunk's add, exactly the values one meter over the whole file computes
//     there; and the values each chunk's add produces meet the next chunk's without a gap.
#include <ebur128.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velostra::render {

struct LoudnessFigures {
    double integratedLufs;  // -inf for silence or a file shorter than one 400 ms block
    double rangeLu;
    double truePeak;  // linear, full scale being 1
};

class LoudnessMeter {
public:
    LoudnessMeter(int channels, int sampleRate);  // throws std::runtime_error
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // The samples as the file holds them, interleaved, in order.
    void add(std::vector<double>&& interleaved);
    // After the last add.
    LoudnessFigures finish();

private:
    using Samples = std::shared_ptr<const std::vector<double>>;
    struct PeakTask {
        std::vector<double> history;  // the frames just before the chunk, none at the start
        Samples chunk;
    };
    void measureLoudness();
    void measurePeaks();
    void stop();

    int channels_, sampleRate_;
    ebur128_state* loudness_;
    std::vector<double> tail_;  // the last frames added, the next chunk's history

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Samples> loudnessPending_;
    std::deque<PeakTask> peakPending_;
    double truePeak_ = 0.0;
    bool done_ = false, failed_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velostra::render
