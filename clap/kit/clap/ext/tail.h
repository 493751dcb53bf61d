/*
 * Reports how many samples a plug-in sounds after its input ends.
 */
#pragma once

#include "../plugin.h"

constexpr const char* CLAP_EXT_TAIL = "clap.tail";

struct clap_plugin_tail {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};
using clap_plugin_tail_t = clap_plugin_tail;
