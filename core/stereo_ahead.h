#pragma once

#include <cstdint>

#include "block_coefficients.h"
#include "parameter_set.h"

namespace velostra {

// What a stereo pair's processing calls work out once and keep for the calls after them: the
// coefficients of the last parameters and rate, and the noise states of up to 512 frames ahead,
// which the wide path works out a chunk at a time. Without it every call works out its own, and
// a block that a host cuts at each parameter change, or a host's short blocks, pay for that
// again and again.
//
// Owned beside the pair's two ChannelStates and never shared between pairs. It is only a cache:
// each call checks that it was worked out from what the call starts with (the parameters and the
// rate; the two channels' noise states), so a reset, a loaded state or a call made without it
// costs a fresh start, never a bit of the output. The fields are the engine's.
//
// Its arrays come first, at the alignment of whatever holds it (an over-aligned type would need
// an aligned operator new, which older macOS releases do not have).
struct StereoAhead {
    static constexpr int kNoiseFrames = 512;  // the wide path's noise chunk

    // Out of line: a constructor emitted in the wide path's unit could be linked for the others.
    StereoAhead();

    // The noise: two chunks of states, noise[chunk][channel][k] the states before the chunk's
    // frame k; the right channel's orbit; the current chunk, its frames, how many of them have
    // been rendered (-1: none worked out) and the extra steps the right walk has taken.
    uint32_t noise[2][2][kNoiseFrames + 1];
    uint32_t rightOrbit[1 + 16 * (kNoiseFrames / 8) + 16];
    int32_t chunk = 0;
    int32_t chunkFrames = 0;
    int32_t rendered = -1;
    uint32_t walkBase = 0;

    // The coefficients of `parameters` at `rate`, where `coefficientsKnown`.
    ParameterSet::Values parameters{};
    float rate = 0.0f;
    bool coefficientsKnown = false;
    BlockCoefficients coefficients{};
};

// The coefficients of a call: those kept in `ahead` where the parameters and the rate are the
// last call's (compared bit for bit), else worked out again and kept.
const BlockCoefficients& coefficientsFor(StereoAhead& ahead, const ParameterSet& parameters, float sampleRate);

}  // namespace velostra
