#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block_coefficients.h"
#include "channel_state.h"
#include "parameter_set.h"
#include "simd_path.h"
#include "stereo_ahead.h"

namespace velostra {

// A pair's states, and what its calls keep for the next (none: each call works out its own).
struct StereoChannels {
    ChannelState& left;
    ChannelState& right;
    StereoAhead* ahead = nullptr;
};

// One processing call over a stereo pair, as a VST binding makes it: coefficients once, then per
// frame both inputs read, the density stage of both channels (each from its state at the start of
// the frame), the noise steps left then right, both outputs written. Float buffers receive the
// dither; double buffers do not. Output buffers may be the input buffers. Nothing beyond `frames`
// samples is touched; frames <= 0 processes nothing.

// On the best path of the processor.
void processStereoBlock(const ParameterSet& parameters, float sampleRate, StereoChannels channels,
                        const float* const* inputs, float* const* outputs, int32_t frames);
void processStereoBlock(const ParameterSet& parameters, float sampleRate, StereoChannels channels,
                        const double* const* inputs, double* const* outputs, int32_t frames);

// On a chosen path, which must be available; every path gives the same bits.
void processStereoBlock(SimdPath path, const ParameterSet& parameters, float sampleRate, StereoChannels channels,
                        const float* const* inputs, float* const* outputs, int32_t frames);
void processStereoBlock(SimdPath path, const ParameterSet& parameters, float sampleRate, StereoChannels channels,
                        const double* const* inputs, double* const* outputs, int32_t frames);

// A host's bypass: each output takes its input and the effect's state waits where it was. Buffers
// that cross (the left output is the right input) are copied a frame at a time, each frame read
// whole before it is written.
template <typename Sample>
inline void passStereoThrough(const Sample* const* inputs, Sample* const* outputs, int32_t frames) {
    if (outputs[0] == inputs[1] || outputs[1] == inputs[0]) {
        for (int32_t i = 0; i < frames; ++i) {
            const Sample left = inputs[0][i], right = inputs[1][i];
            outputs[0][i] = left;
            outputs[1][i] = right;
        }
        return;
    }
    for (int c = 0; c < 2 && frames > 0; ++c) {
        if (outputs[c] != inputs[c]) std::memmove(outputs[c], inputs[c], sizeof(Sample) * static_cast<size_t>(frames));
    }
}

// Frame by frame, the plain formulation that the paths are checked and measured against.
void processStereoBlockFrameByFrame(const ParameterSet& parameters, float sampleRate, StereoChannels channels,
                                    const float* const* inputs, float* const* outputs, int32_t frames);
void processStereoBlockFrameByFrame(const ParameterSet& parameters, float sampleRate, StereoChannels channels,
                                    const double* const* inputs, double* const* outputs, int32_t frames);

}  // namespace velostra
