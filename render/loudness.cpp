#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velostra::render {
namespace {

constexpr size_t kMostPending = 24;  // chunks waiting for the loudness before the writer waits

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, bool dualMono, bool loudness)
    : channels_(channels), truePeak_(sampleRate) {
    if (loudness && sampleRate >= kLowestLoudnessRate) {
        loudness_.emplace(channels, sampleRate, dualMono);
        workers_.emplace_back([this] { measureLoudness(); });
    }
    workers_.emplace_back([this] { measurePeaks(); });
}

LoudnessMeter::~LoudnessMeter() { stop(); }

void LoudnessMeter::stop() {
    {
        // Set under the lock, or a worker that has just tested its condition and is about to sleep
        // could miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    for (std::thread& w : workers_) {
        // After finish, the destructor comes here a second time with the threads already joined.
        if (w.joinable()) w.join();
    }
}

// The next chunk of a queue, or none when the meter is done and the queue empty.
LoudnessMeter::Samples LoudnessMeter::next(std::deque<Samples>& pending) {
    Samples chunk;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_ || !pending.empty(); });
        if (pending.empty()) return chunk;
        chunk = pending.front();
        pending.pop_front();
    }
    // Wakes add, which may be waiting for room.
    changed_.notify_all();
    return chunk;
}

void LoudnessMeter::measureLoudness() {
    while (const Samples chunk = next(loudnessPending_)) loudness_->add(chunk->data(), chunk->size() / channels_);
}

void LoudnessMeter::measurePeaks() {
    std::vector<double> history;  // the last frames before the chunk, none at the start
    while (const Samples chunk = next(peakPending_)) {
        const size_t frames = chunk->size() / channels_;
        peak_ =
            std::max(peak_, truePeak_.of(history.data(), history.size() / channels_, chunk->data(), frames, channels_));
        const size_t kept = std::min(TruePeak::kHistoryFrames, frames) * channels_;
        history.insert(history.end(), chunk->end() - static_cast<std::ptrdiff_t>(kept), chunk->end());
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(std::min(
                                                           history.size(), TruePeak::kHistoryFrames * channels_)));
    }
    // The signal ends in silence, as it starts in it: the values between its last samples and
    // that silence count too.
    const std::vector<double> silence(TruePeak::kHistoryFrames * channels_, 0.0);
    peak_ = std::max(peak_, truePeak_.of(history.data(), history.size() / channels_, silence.data(),
                                         TruePeak::kHistoryFrames, channels_));
}

void LoudnessMeter::add(std::vector<double>&& interleaved) {
    const Samples chunk = std::make_shared<const std::vector<double>>(std::move(interleaved));
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [this] { return loudnessPending_.size() < kMostPending && peakPending_.size() < kMostPending; });
    if (loudness_) loudnessPending_.push_back(chunk);
    peakPending_.push_back(chunk);
    lock.unlock();
    changed_.notify_all();
}

LoudnessFigures LoudnessMeter::finish() {
    stop();
    if (!loudness_) return {-std::numeric_limits<double>::infinity(), 0.0, peak_, false};
    return {loudness_->integratedLufs(), loudness_->rangeLu(), peak_};
}

}  // namespace velostra::render
