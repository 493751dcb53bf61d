#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "batch.h"

namespace velostra::render {
namespace {

constexpr size_t kMostPending = 4;     // chunks waiting for the loudness before the writer waits
constexpr size_t kHistoryFrames = 64;  // more than the oversampling filter remembers

// The processors this process may use, less the one that renders.
unsigned peakWorkers() { return std::clamp(usableProcessors(), 2u, 9u) - 1; }

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, int sampleRate)
    : channels_(channels),
      sampleRate_(sampleRate),
      loudness_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                             EBUR128_MODE_I | EBUR128_MODE_LRA)) {
    if (!loudness_) throw std::runtime_error("cannot measure the loudness (out of memory)");
    // A mono file is heard from both speakers: it counts as a dual mono channel.
    if (channels == 1) ebur128_set_channel(loudness_, 0, EBUR128_DUAL_MONO);
    workers_.emplace_back([this] { measureLoudness(); });
    for (unsigned k = peakWorkers(); k > 0; --k) workers_.emplace_back([this] { measurePeaks(); });
}

LoudnessMeter::~LoudnessMeter() {
    stop();
    ebur128_destroy(&loudness_);
}

void LoudnessMeter::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    for (std::thread& w : workers_) {
        if (w.joinable()) w.join();
    }
}

void LoudnessMeter::measureLoudness() {
    for (;;) {
        Samples chunk;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return done_ || !loudnessPending_.empty(); });
            if (loudnessPending_.empty()) return;
            chunk = loudnessPending_.front();
            loudnessPending_.pop_front();
        }
        changed_.notify_all();
        if (ebur128_add_frames_double(loudness_, chunk->data(), chunk->size() / channels_) != EBUR128_SUCCESS) {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
        }
    }
}

void LoudnessMeter::measurePeaks() {
    for (;;) {
        PeakTask task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return done_ || !peakPending_.empty(); });
            if (peakPending_.empty()) return;
            task = std::move(peakPending_.front());
            peakPending_.pop_front();
        }
        changed_.notify_all();
        ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels_), static_cast<unsigned long>(sampleRate_),
                                            EBUR128_MODE_TRUE_PEAK);
        bool ok = meter != nullptr;
        double peak = 0.0;
        if (ok && !task.history.empty()) {
            ok = ebur128_add_frames_double(meter, task.history.data(), task.history.size() / channels_) ==
                 EBUR128_SUCCESS;
        }
        if (ok) {
            ok =
                ebur128_add_frames_double(meter, task.chunk->data(), task.chunk->size() / channels_) == EBUR128_SUCCESS;
        }
        for (int c = 0; ok && c < channels_; ++c) {
            double v = 0.0;
            if (ebur128_prev_true_peak(meter, static_cast<unsigned>(c), &v) == EBUR128_SUCCESS)
                peak = std::max(peak, v);
        }
        if (meter) ebur128_destroy(&meter);
        std::lock_guard<std::mutex> lock(mutex_);
        truePeak_ = std::max(truePeak_, peak);
        failed_ |= !ok;
    }
}

void LoudnessMeter::add(std::vector<double>&& interleaved) {
    const size_t frames = interleaved.size() / channels_;
    const Samples chunk = std::make_shared<const std::vector<double>>(std::move(interleaved));
    PeakTask task{tail_, chunk};
    // The next chunk's history: the last frames of what has been added so far.
    const size_t fromChunk = std::min(kHistoryFrames, frames) * channels_;
    const size_t fromTail = std::min(kHistoryFrames * channels_ - fromChunk, tail_.size());
    std::vector<double> tail(tail_.end() - static_cast<std::ptrdiff_t>(fromTail), tail_.end());
    tail.insert(tail.end(), chunk->end() - static_cast<std::ptrdiff_t>(fromChunk), chunk->end());
    tail_ = std::move(tail);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] {
        return loudnessPending_.size() < kMostPending && peakPending_.size() < kMostPending + workers_.size();
    });
    loudnessPending_.push_back(chunk);
    peakPending_.push_back(std::move(task));
    lock.unlock();
    changed_.notify_all();
}

LoudnessFigures LoudnessMeter::finish() {
    stop();
    if (failed_) throw std::runtime_error("cannot measure the loudness (out of memory)");
    LoudnessFigures f{-std::numeric_limits<double>::infinity(), 0.0, truePeak_};
    double v = 0.0;
    if (ebur128_loudness_global(loudness_, &v) == EBUR128_SUCCESS) f.integratedLufs = v;
    if (ebur128_loudness_range(loudness_, &v) == EBUR128_SUCCESS) f.rangeLu = v;
    return f;
}

}  // namespace velostra::render
