/*
 * Tells a plug-in whether it renders in real time or offline, and lets it say whether it depends
 * on real time.
 */
#pragma once

#include "../plugin.h"

constexpr const char* CLAP_EXT_RENDER = "clap.render";

enum : int32_t { CLAP_RENDER_REALTIME = 0, CLAP_RENDER_OFFLINE = 1 };
using clap_plugin_render_mode = int32_t;

struct clap_plugin_render {
    bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
};
using clap_plugin_render_t = clap_plugin_render;
