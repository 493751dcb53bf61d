#pragma once

// The module's one exported symbol, a data object: `clap_entry`.
#include "version.h"

struct clap_plugin_entry {
    clap_version_t clap_version;
    bool(CLAP_ABI* init)(const char* plugin_path);
    void(CLAP_ABI* deinit)(void);
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
};
using clap_plugin_entry_t = clap_plugin_entry;

static_assert(sizeof(clap_plugin_entry) == (sizeof(void*) == 8 ? 40 : 24), "clap_plugin_entry");
