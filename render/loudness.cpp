#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velostra::render {
namespace {

constexpr size_t kMostPending = 4;  // chunks waiting for a measure before the writer waits

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, int sampleRate) : channels_(channels) {
    auto make = [&](unsigned stateChannels, int mode, int channel) {
        auto m = std::make_unique<Measure>();
        m->state = ebur128_init(stateChannels, static_cast<unsigned long>(sampleRate), mode);
        if (!m->state) throw std::runtime_error("cannot measure the loudness (out of memory)");
        m->channel = channel;
        measures_.push_back(std::move(m));
    };
    make(static_cast<unsigned>(channels), EBUR128_MODE_I | EBUR128_MODE_LRA, -1);
    // A mono file is heard from both speakers: it counts as a dual mono channel.
    if (channels == 1) ebur128_set_channel(measures_[0]->state, 0, EBUR128_DUAL_MONO);
    for (int c = 0; c < channels; ++c) make(1, EBUR128_MODE_TRUE_PEAK, c);
    for (auto& m : measures_) {
        Measure* measure = m.get();
        measure->worker = std::thread([this, measure] { run(*measure); });
    }
}

LoudnessMeter::~LoudnessMeter() {
    stop();
    for (auto& m : measures_) ebur128_destroy(&m->state);
}

void LoudnessMeter::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    for (auto& m : measures_) {
        if (m->worker.joinable()) m->worker.join();
    }
}

void LoudnessMeter::run(Measure& m) {
    std::vector<double> one;
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return done_ || !m.pending.empty(); });
            if (m.pending.empty()) return;
            chunk = m.pending.front();
            m.pending.pop_front();
        }
        changed_.notify_all();
        const std::vector<double>& samples = *chunk;
        const size_t frames = samples.size() / channels_;
        int result;
        if (m.channel < 0) {
            result = ebur128_add_frames_double(m.state, samples.data(), frames);
        } else {
            one.resize(frames);
            for (size_t i = 0; i < frames; ++i) one[i] = samples[i * channels_ + m.channel];
            result = ebur128_add_frames_double(m.state, one.data(), frames);
        }
        if (result != EBUR128_SUCCESS) m.failed = true;
    }
}

void LoudnessMeter::add(const double* interleaved, size_t frames) {
    const Chunk chunk = std::make_shared<const std::vector<double>>(interleaved, interleaved + frames * channels_);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] {
        return std::all_of(measures_.begin(), measures_.end(),
                           [](const auto& m) { return m->pending.size() < kMostPending; });
    });
    for (auto& m : measures_) m->pending.push_back(chunk);
    lock.unlock();
    changed_.notify_all();
}

LoudnessFigures LoudnessMeter::finish() {
    stop();
    for (const auto& m : measures_) {
        if (m->failed) throw std::runtime_error("cannot measure the loudness (out of memory)");
    }
    LoudnessFigures f{-std::numeric_limits<double>::infinity(), 0.0, 0.0};
    double v = 0.0;
    if (ebur128_loudness_global(measures_[0]->state, &v) == EBUR128_SUCCESS) f.integratedLufs = v;
    if (ebur128_loudness_range(measures_[0]->state, &v) == EBUR128_SUCCESS) f.rangeLu = v;
    for (size_t k = 1; k < measures_.size(); ++k) {
        if (ebur128_true_peak(measures_[k]->state, 0, &v) == EBUR128_SUCCESS) f.truePeak = std::max(f.truePeak, v);
    }
    return f;
}

}  // namespace velostra::render
