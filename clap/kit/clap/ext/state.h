/*
 * Saves a plug-in's settings to a host's byte stream and loads them back from one.
 */
#pragma once

#include "../plugin.h"
#include "../stream.h"

constexpr const char* CLAP_EXT_STATE = "clap.state";

struct clap_plugin_state {
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};
using clap_plugin_state_t = clap_plugin_state;
