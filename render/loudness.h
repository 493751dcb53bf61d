#pragma once

// The loudness a mastering engineer reads off a file, by EBU R 128 with libebur128: integrated
// loudness in LUFS, loudness range in LU and the true peak in dBTP, over the samples as the file
// holds them.
//
// libebur128 as Debian builds it costs more than the rendering (here, for ten minutes of stereo,
// 0.6 s of K-weighting and 2.3 s of 4x oversampling against 0.7 s of rendering), so it measures on
// threads of its own while the file is written: one for the loudness, one for each channel's true
// peak, each fed the same chunks in order.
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

    // The samples as the file holds them, in order.
    void add(const double* interleaved, size_t frames);
    // After the last add.
    LoudnessFigures finish();

private:
    using Chunk = std::shared_ptr<const std::vector<double>>;
    struct Measure {
        ebur128_state* state = nullptr;
        int channel = -1;  // -1: every channel; else the one channel this state measures
        std::deque<Chunk> pending;
        bool failed = false;
        std::thread worker;
    };
    void run(Measure& m);
    void stop();

    int channels_;
    std::vector<std::unique_ptr<Measure>> measures_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

}  // namespace velostra::render
