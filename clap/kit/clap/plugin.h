/*
 * Defines what a plug-in hands its host: a description and a table of functions that each take the
 * table itself. plugin_data leads from the table back to the plug-in's own object. The calls nest:
 * init comes first and destroy last, activate and deactivate enclose the processing, and
 * start_processing and stop_processing enclose the process calls.
 */
#pragma once

#include "host.h"
#include "process.h"

struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // ends with a null pointer
};
using clap_plugin_descriptor_t = clap_plugin_descriptor;

struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool(CLAP_ABI* init)(const clap_plugin* plugin);
    void(CLAP_ABI* destroy)(const clap_plugin* plugin);
    bool(CLAP_ABI* activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                             uint32_t max_frames_count);
    void(CLAP_ABI* deactivate)(const clap_plugin* plugin);
    bool(CLAP_ABI* start_processing)(const clap_plugin* plugin);
    void(CLAP_ABI* stop_processing)(const clap_plugin* plugin);
    void(CLAP_ABI* reset)(const clap_plugin* plugin);
    clap_process_status(CLAP_ABI* process)(const clap_plugin* plugin, const clap_process_t* process);
    const void*(CLAP_ABI* get_extension)(const clap_plugin* plugin, const char* id);
    void(CLAP_ABI* on_main_thread)(const clap_plugin* plugin);
};
using clap_plugin_t = clap_plugin;

constexpr const char* CLAP_PLUGIN_FEATURE_AUDIO_EFFECT = "audio-effect";
constexpr const char* CLAP_PLUGIN_FEATURE_DISTORTION = "distortion";
constexpr const char* CLAP_PLUGIN_FEATURE_STEREO = "stereo";

// Version and nine pointers: 16 + 72 = 88 bytes on 64 bits, 12 + 36 = 48 on 32.
static_assert(sizeof(clap_plugin_descriptor) == (sizeof(void*) == 8 ? 88 : 48), "clap_plugin_descriptor");
// Twelve pointers, with no padding.
static_assert(sizeof(clap_plugin) == (sizeof(void*) == 8 ? 96 : 48), "clap_plugin");
