/*
 * Starts a channel's filter and noise; rand() is shared, so call order decides the seeds.
 */
#include "channel_state.h"

#include <cstdlib>

namespace velostra {

void resetChannelState(ChannelState& state) {
    state.highpassMemory = 0.0;
    seedNoiseState(state);
}

void seedNoiseState(ChannelState& state) {
    state.noiseState = drawNoiseSeed([] { return std::rand(); });
}

}  // namespace velostra
