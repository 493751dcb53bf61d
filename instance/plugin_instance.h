#pragma once

// One plug-in instance as the formats that carry the VST 2's values see it (VST 3, CLAP): the
// table's parameters with IDs that are their indices and values that are their stored 0..1
// values, a bypass with the ID 'byps', the two channels' states, the saved state, and a render
// that splits a block at timed parameter changes as a VST 2 host sets parameters between calls.
// A binding translates its format's calls onto this and does nothing of its own.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "channel_state.h"
#include "float_mode.h"
#include "parameter_set.h"
#include "state_chunk.h"
#include "stereo_block.h"

namespace velostra {

// A parameter change at a frame of the block being rendered.
struct TimedChange {
    int32_t frame;
    int index;  // PluginInstance::indexOf
    double value;
};

class PluginInstance {
public:
    static constexpr uint32_t kBypassId = 0x62797073;  // 'byps'
    static constexpr int kBypassIndex = kNumParameters;
    static constexpr int kParameterCount = kNumParameters + 1;
    static constexpr size_t kStateBytes = kBypassedStateBytes;

    PluginInstance();  // draws its noise seeds as a new instance of any format does

    // The index of a parameter ID (the table's parameters, then the bypass); -1 for no parameter.
    static int indexOf(uint32_t id);
    static uint32_t idOf(int index) { return index == kBypassIndex ? kBypassId : static_cast<uint32_t>(index); }
    static double defaultValue(int index) { return index == kBypassIndex ? 0.0 : kParameters[index].defaultValue; }
    static const char* name(int index) { return index == kBypassIndex ? "Bypass" : kParameters[index].name; }
    // The VST 2's short name, for hosts with little room.
    static const char* shortName(int index) { return index == kBypassIndex ? "Bypass" : kParameters[index].vstName; }

    // A parameter's stored value, or the bypass as 0 or 1.
    double value(int index) const;
    // As the VST 2's setParameter sets it (a float); the bypass is on from 0.5.
    void set(int index, double value);
    bool bypassed() const { return bypassed_.load(std::memory_order_relaxed); }

    // The rate, kept in single precision as the VST 2 keeps its host's; one that is not a
    // positive number is refused and the last good one stays.
    bool setSampleRate(double rate);
    // The highpass forgets what it held; the noise runs on, as it would through silence.
    void resetHighpass();

    // The VST 2's chunk with the bypass after it (see state_chunk.h).
    void saveState(unsigned char (&bytes)[kStateBytes]) const;
    // A state that is not one changes nothing: false.
    bool loadState(const void* bytes, int64_t size);
    // Reads a state without taking it, for a controller that only shows it.
    static bool readState(const void* bytes, int64_t size, float (&values)[kNumParameters], bool& bypassed);

    // Renders `frames` frames of `in` into `out` (either may be the other), the changes that
    // `next(TimedChange&)` gives in time order applied between the runs; a change at or past the
    // end is applied after the last frame. Without input, only the changes are applied. A block
    // of no frames is a VST 2 call of none: no sample is touched, but the block's start is (a
    // highpass turned off forgets its memory).
    template <typename Sample, typename NextChange>
    void render(const Sample* const* in, Sample* const* out, int32_t frames, NextChange&& next) {
        // The specified floating-point mode once for the block, however many runs it is cut into:
        // each run's own guard then finds it set and leaves it.
        const SpecifiedFloatMode mode;
        frames = std::max(frames, int32_t{0});
        int32_t done = 0;
        TimedChange change{};
        while (next(change)) {
            const int32_t at = std::clamp(change.frame, done, frames);
            if (in && at > done) run(in, out, done, at - done);
            done = at;
            set(change.index, change.value);
        }
        if (in && (frames > done || frames == 0)) run(in, out, done, frames - done);
    }

private:
    template <typename Sample>
    void run(const Sample* const* in, Sample* const* out, int32_t start, int32_t frames) {
        const Sample* inputs[2] = {in[0] + start, in[1] + start};
        Sample* outputs[2] = {out[0] + start, out[1] + start};
        if (bypassed()) {
            passStereoThrough(inputs, outputs, frames);
        } else {
            processStereoBlock(parameters_, sampleRate_.load(std::memory_order_relaxed), {left_, right_, &ahead_},
                               inputs, outputs, frames);
        }
    }

    ParameterSet parameters_;
    std::atomic<bool> bypassed_{false};
    std::atomic<float> sampleRate_{44100.0f};
    ChannelState left_, right_;
    StereoAhead ahead_;  // the audio thread's alone
};

}  // namespace velostra
