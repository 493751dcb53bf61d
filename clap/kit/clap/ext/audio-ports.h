/*
 * Lets a host ask how many audio ports a plug-in has in each direction, then fetch each
 * description by index.
 */
#pragma once

#include "../id.h"
#include "../plugin.h"

constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
constexpr const char* CLAP_PORT_STEREO = "stereo";

enum : uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};
using clap_audio_port_info_t = clap_audio_port_info;

struct clap_plugin_audio_ports {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};
using clap_plugin_audio_ports_t = clap_plugin_audio_ports;

/* On 64 bits the fields before port_type end at byte 268, padded to 272; the pointer and
   in_place_pair reach 284, rounded up to 288. */
static_assert(sizeof(clap_audio_port_info) == (sizeof(void*) == 8 ? 288 : 276), "clap_audio_port_info");
