/*
 * Bridges CLAP's C function table to a C++ object. The host calls the static functions with the
 * clap_plugin pointer it was given, and of() turns that pointer back into the instance through
 * plugin_data. CLAP's order is init, activate, startProcessing, process, then stopProcessing,
 * deactivate and destroy. The parameter, state and port functions are reached through tables the
 * host asks getExtension for.
 */
#pragma once

#include "clap/clap.h"
#include "plugin_instance.h"

// The CLAP plug-in: one instance embeds the clap_plugin the host holds, over the format-neutral
// instance (the VST 2's parameters, IDs their indices and values their stored 0..1 values, and a
// bypass); events split a block at their times; the state is the instance's behind a small header
// of our own.
class VelostraClap {
public:
    static const clap_plugin_descriptor_t kDescriptor;

    explicit VelostraClap(const clap_host_t* host);
    // The pointer leads into this object, so it is good only while the object lives at the same
    // address; a copy's plugin_data would still name the first object.
    const clap_plugin_t* plugin() const { return &plugin_; }

private:
    static VelostraClap& of(const clap_plugin_t* plugin) { return *static_cast<VelostraClap*>(plugin->plugin_data); }

    // clap_plugin
    static bool CLAP_ABI init(const clap_plugin_t* plugin);
    static void CLAP_ABI destroy(const clap_plugin_t* plugin);
    static bool CLAP_ABI activate(const clap_plugin_t* plugin, double rate, uint32_t minFrames, uint32_t maxFrames);
    static void CLAP_ABI deactivate(const clap_plugin_t* plugin);
    static bool CLAP_ABI startProcessing(const clap_plugin_t* plugin);
    static void CLAP_ABI stopProcessing(const clap_plugin_t* plugin);
    static void CLAP_ABI reset(const clap_plugin_t* plugin);
    static clap_process_status CLAP_ABI process(const clap_plugin_t* plugin, const clap_process_t* process);
    static const void* CLAP_ABI getExtension(const clap_plugin_t* plugin, const char* id);
    static void CLAP_ABI onMainThread(const clap_plugin_t* plugin);

    // clap.audio-ports
    static uint32_t CLAP_ABI portCount(const clap_plugin_t* plugin, bool isInput);
    static bool CLAP_ABI portInfo(const clap_plugin_t* plugin, uint32_t index, bool isInput,
                                  clap_audio_port_info_t* info);
    // clap.params
    static uint32_t CLAP_ABI paramCount(const clap_plugin_t* plugin);
    static bool CLAP_ABI paramInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info);
    static bool CLAP_ABI paramValue(const clap_plugin_t* plugin, clap_id id, double* value);
    static bool CLAP_ABI valueToText(const clap_plugin_t* plugin, clap_id id, double value, char* text,
                                     uint32_t capacity);
    static bool CLAP_ABI textToValue(const clap_plugin_t* plugin, clap_id id, const char* text, double* value);
    // CLAP's way to deliver parameter events while no process call runs; the two never overlap.
    static void CLAP_ABI flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                               const clap_output_events_t* out);
    // clap.state
    static bool CLAP_ABI save(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    // A CLAP stream may hand over fewer bytes than asked, so one read need not bring the whole
    // state.
    static bool CLAP_ABI load(const clap_plugin_t* plugin, const clap_istream_t* stream);
    // clap.latency, clap.tail, clap.render
    static uint32_t CLAP_ABI noSamples(const clap_plugin_t* plugin);
    static bool CLAP_ABI hardRealtime(const clap_plugin_t* plugin);
    static bool CLAP_ABI setRenderMode(const clap_plugin_t* plugin, clap_plugin_render_mode mode);

    // Static storage, because the host keeps the table pointers it gets.
    static const clap_plugin_audio_ports_t kAudioPorts;
    static const clap_plugin_params_t kParams;
    static const clap_plugin_state_t kState;
    static const clap_plugin_latency_t kLatency;
    static const clap_plugin_tail_t kTail;
    static const clap_plugin_render_t kRender;

    // Overloads the static callback of the same name; the parameter list tells them apart.
    bool onMainThread() const;

    clap_plugin_t plugin_;
    const clap_host_t* host_;
    // Null until looked up, and still null when the host lacks this optional extension.
    const clap_host_thread_check_t* threadCheck_ = nullptr;
    velostra::PluginInstance instance_;
    bool active_ = false, processing_ = false;
};
