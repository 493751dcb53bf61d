/*
 * Describes a plug-in's parameters to a host and converts their values to and from text. The host
 * walks the indexes below count through get_info, then uses the id found there for values and
 * texts; flush carries parameter events outside process.
 */
#pragma once

#include "../id.h"
#include "../plugin.h"

constexpr const char* CLAP_EXT_PARAMS = "clap.params";

enum : uint32_t {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
using clap_param_info_flags = uint32_t;

struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};
using clap_param_info_t = clap_param_info;

struct clap_plugin_params {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                                  uint32_t out_buffer_capacity);
    bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                  double* out_value);
    void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};
using clap_plugin_params_t = clap_plugin_params;

/* On 64 bits 4 + 4 + 8 + 256 + 1024 bytes put min_value at 1296; on 32 bits the smaller cookie
   gives 1292, which 8-byte alignment pads to the same 1296. Three doubles end the struct at 1320. */
static_assert(sizeof(clap_param_info) == 1320 && offsetof(clap_param_info, min_value) == 1296, "clap_param_info");
