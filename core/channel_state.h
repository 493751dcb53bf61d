#pragma once

#include <cstdint>

namespace velostra {

struct ChannelState {
    double highpassMemory = 0.0;
    uint32_t noiseState = 1;  // never 0; seedNoiseState draws the real value
};

// Clears the highpass memory and draws a fresh noise state.
void resetChannelState(ChannelState& state);

// A noise seed from a generator of non-negative ints: the two's complement of a draw, drawn again
// while below 16386 (which only a draw of 0 gives), so the seed is never 0.
template <typename Draw>
uint32_t drawNoiseSeed(Draw&& draw) {
    uint32_t seed = 1;
    while (seed < 16386) seed = static_cast<uint32_t>(draw()) * 4294967295u;
    return seed;
}

// Seeds from the runtime's rand(), whose sequence is the platform's.
void seedNoiseState(ChannelState& state);

}  // namespace velostra
