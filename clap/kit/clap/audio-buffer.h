#pragma once

#include <cstddef>
#include <cstdint>

// One port's channels for a block: data32 or data64 is set, one array per channel.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};
using clap_audio_buffer_t = clap_audio_buffer;

static_assert(sizeof(clap_audio_buffer) == (sizeof(void*) == 8 ? 32 : 24), "clap_audio_buffer");
static_assert(offsetof(clap_audio_buffer, constant_mask) == (sizeof(void*) == 8 ? 24 : 16), "constant_mask");
