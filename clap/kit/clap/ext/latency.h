/*
 * Gives the host a plug-in's delay, in samples, through one call.
 */
#pragma once

#include "../plugin.h"

constexpr const char* CLAP_EXT_LATENCY = "clap.latency";

struct clap_plugin_latency {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};
using clap_plugin_latency_t = clap_plugin_latency;
