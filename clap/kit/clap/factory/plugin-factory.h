/*
 * Lists the plug-ins a module holds and creates one by its id. The host reads descriptors by index
 * below the count, then passes a descriptor's id and its own clap_host to create_plugin.
 */
#pragma once

#include "../plugin.h"

constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

struct clap_plugin_factory {
    uint32_t(CLAP_ABI* get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                                     uint32_t index);
    const clap_plugin_t*(CLAP_ABI* create_plugin)(const clap_plugin_factory* factory, const clap_host_t* host,
                                                  const char* plugin_id);
};
using clap_plugin_factory_t = clap_plugin_factory;
