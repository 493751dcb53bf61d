#include "velostra_clap.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state_chunk.h"
#include "stereo_block.h"
#include "value_text.h"

using velostra::kNumParameters;
using velostra::kParameters;

namespace {

constexpr int kBypassIndex = kNumParameters;

// The state: "VLST", a format version (1) as a little-endian word, the VST 2's chunk (four floats,
// x86 byte order), the bypass as a fifth float (0 or 1).
constexpr char kStateMagic[4] = {'V', 'L', 'S', 'T'};
constexpr uint32_t kStateVersion = 1;
constexpr size_t kStateBytes = 8 + velostra::kBypassedStateBytes;

const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DISTORTION,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr};

}  // namespace

const clap_plugin_descriptor_t VelostraClap::kDescriptor = {
    CLAP_VERSION,
    "com.quillhaven.velostra",
    "Velostra",
    "quillhaven",
    "",
    "",
    "",
    VELOSTRA_VERSION,
    "Changes the density of a signal: a gentle highpass, then a saturator or an expander.",
    kFeatures};

const clap_plugin_audio_ports_t VelostraClap::kAudioPorts = {portCount, portInfo};
const clap_plugin_params_t VelostraClap::kParams = {paramCount, paramInfo, paramValue, valueToText, textToValue, flush};
const clap_plugin_state_t VelostraClap::kState = {save, load};
const clap_plugin_latency_t VelostraClap::kLatency = {noSamples};
const clap_plugin_tail_t VelostraClap::kTail = {noSamples};
const clap_plugin_render_t VelostraClap::kRender = {hardRealtime, setRenderMode};

// No host function is called here: the format allows that only from init() on.
VelostraClap::VelostraClap(const clap_host_t* host)
    : plugin_{&kDescriptor,    this,           init,  destroy, activate,     deactivate,
              startProcessing, stopProcessing, reset, process, getExtension, onMainThread},
      host_(host) {
    velostra::seedNoiseState(left_);
    velostra::seedNoiseState(right_);
}

bool VelostraClap::onMainThread() const { return !threadCheck_ || threadCheck_->is_main_thread(host_); }

// The threading rules a host must keep, checked where it offers to tell; a debug build stops on a
// breach, a release build goes on.
#ifdef NDEBUG
#define VELOSTRA_MAIN_THREAD(self) static_cast<void>(self)
#else
#define VELOSTRA_MAIN_THREAD(self) assert((self).onMainThread())
#endif

bool CLAP_ABI VelostraClap::init(const clap_plugin_t* plugin) {
    VelostraClap& self = of(plugin);
    if (self.host_->get_extension) {
        const auto* check =
            static_cast<const clap_host_thread_check_t*>(self.host_->get_extension(self.host_, CLAP_EXT_THREAD_CHECK));
        if (check && check->is_main_thread && check->is_audio_thread) self.threadCheck_ = check;
    }
    return true;
}

void CLAP_ABI VelostraClap::destroy(const clap_plugin_t* plugin) {
    VELOSTRA_MAIN_THREAD(of(plugin));
    delete &of(plugin);
}

// The rate is kept in single precision, as the VST 2 keeps the rate its host gives.
bool CLAP_ABI VelostraClap::activate(const clap_plugin_t* plugin, double rate, uint32_t, uint32_t) {
    VelostraClap& self = of(plugin);
    VELOSTRA_MAIN_THREAD(self);
    const auto single = static_cast<float>(rate);
    if (self.active_ || !std::isfinite(single) || single <= 0.0f) return false;
    self.sampleRate_ = single;
    self.active_ = true;
    return true;
}

void CLAP_ABI VelostraClap::deactivate(const clap_plugin_t* plugin) {
    VelostraClap& self = of(plugin);
    VELOSTRA_MAIN_THREAD(self);
    self.active_ = self.processing_ = false;
}

bool CLAP_ABI VelostraClap::startProcessing(const clap_plugin_t* plugin) {
    VelostraClap& self = of(plugin);
    if (!self.active_) return false;
    self.processing_ = true;
    return true;
}

void CLAP_ABI VelostraClap::stopProcessing(const clap_plugin_t* plugin) { of(plugin).processing_ = false; }

// The highpass forgets what it held; the noise runs on, as it would through silence.
void CLAP_ABI VelostraClap::reset(const clap_plugin_t* plugin) {
    VelostraClap& self = of(plugin);
    self.left_.highpassMemory = 0.0;
    self.right_.highpassMemory = 0.0;
}

void CLAP_ABI VelostraClap::onMainThread(const clap_plugin_t*) {}

const void* CLAP_ABI VelostraClap::getExtension(const clap_plugin_t*, const char* id) {
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kAudioPorts;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &kState;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &kLatency;
    if (!std::strcmp(id, CLAP_EXT_TAIL)) return &kTail;
    if (!std::strcmp(id, CLAP_EXT_RENDER)) return &kRender;
    return nullptr;
}

int VelostraClap::indexOf(clap_id id) {
    if (id < static_cast<clap_id>(kNumParameters)) return static_cast<int>(id);
    return id == kBypassId ? kBypassIndex : -1;
}

// A parameter value event sets the parameter as the VST 2's setParameter sets it; every other event
// is not for this plug-in.
void VelostraClap::apply(const clap_event_header_t* event) {
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value_t)) {
        return;
    }
    const auto* change = reinterpret_cast<const clap_event_param_value_t*>(event);
    const int index = indexOf(change->param_id);
    if (index == kBypassIndex) {
        bypassed_.store(change->value >= 0.5, std::memory_order_relaxed);
    } else if (index >= 0) {
        parameters_.set(index, static_cast<float>(change->value));
    }
}

template <typename Sample>
void VelostraClap::render(Sample** in, Sample** out, uint32_t start, uint32_t frames) {
    const Sample* inputs[2] = {in[0] + start, in[1] + start};
    Sample* outputs[2] = {out[0] + start, out[1] + start};
    if (bypassed_.load(std::memory_order_relaxed)) {
        velostra::passStereoThrough(inputs, outputs, static_cast<int32_t>(frames));
    } else {
        velostra::processStereoBlock(parameters_, sampleRate_, {left_, right_}, inputs, outputs,
                                     static_cast<int32_t>(frames));
    }
}

// The block runs from one event time to the next; the events at a time are applied between the
// two runs, as a VST 2 host sets parameters between calls. Times at or past the block's end are
// applied after its last frame.
template <typename Sample>
void VelostraClap::runBlock(const clap_process_t* process, Sample** in, Sample** out) {
    const uint32_t frames = process->frames_count;
    const clap_input_events_t* events = process->in_events;
    const uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    uint32_t done = 0;
    for (uint32_t e = 0; e < count; ++e) {
        const clap_event_header_t* event = events->get(events, e);
        if (!event) continue;
        const uint32_t time = std::min(std::max(event->time, done), frames);
        if (in && time > done) render(in, out, done, time - done);
        done = time;
        apply(event);
    }
    if (in && frames > done) render(in, out, done, frames - done);
}

clap_process_status CLAP_ABI VelostraClap::process(const clap_plugin_t* plugin, const clap_process_t* process) {
    VelostraClap& self = of(plugin);
    if (!process || !self.active_) return CLAP_PROCESS_ERROR;
    auto usable = [](const clap_audio_buffer_t* buffers, uint32_t count, bool doubles) {
        if (!buffers || count < 1 || buffers[0].channel_count < 2) return false;
        return doubles ? buffers[0].data64 && buffers[0].data64[0] && buffers[0].data64[1]
                       : buffers[0].data32 && buffers[0].data32[0] && buffers[0].data32[1];
    };
    // The host chooses the sample size by the buffers it gives.
    const bool doubles = usable(process->audio_outputs, process->audio_outputs_count, true) &&
                         usable(process->audio_inputs, process->audio_inputs_count, true);
    const bool out = usable(process->audio_outputs, process->audio_outputs_count, doubles);
    const bool in = out && usable(process->audio_inputs, process->audio_inputs_count, doubles);
    if (out && !in) {  // no input to process: silence out
        for (int c = 0; c < 2; ++c) {
            if (doubles) {
                std::fill_n(process->audio_outputs[0].data64[c], process->frames_count, 0.0);
            } else {
                std::fill_n(process->audio_outputs[0].data32[c], process->frames_count, 0.0f);
            }
        }
    }
    if (doubles) {
        self.runBlock<double>(process, in ? process->audio_inputs[0].data64 : nullptr,
                              out ? process->audio_outputs[0].data64 : nullptr);
    } else {
        self.runBlock<float>(process, in ? process->audio_inputs[0].data32 : nullptr,
                             out ? process->audio_outputs[0].data32 : nullptr);
    }
    if (out) process->audio_outputs[0].constant_mask = 0;
    // What this plug-in does not write (a port of one channel, channels past the pair, further
    // ports) is silence, not what the host left in it.
    for (uint32_t p = 0; process->audio_outputs && p < process->audio_outputs_count; ++p) {
        const clap_audio_buffer_t& port = process->audio_outputs[p];
        for (uint32_t c = p == 0 && out ? 2 : 0; c < port.channel_count; ++c) {
            if (port.data64 && (doubles || !port.data32)) {
                if (port.data64[c]) std::fill_n(port.data64[c], process->frames_count, 0.0);
            } else if (port.data32 && port.data32[c]) {
                std::fill_n(port.data32[c], process->frames_count, 0.0f);
            }
        }
    }
    return CLAP_PROCESS_CONTINUE;
}

uint32_t CLAP_ABI VelostraClap::portCount(const clap_plugin_t*, bool) { return 1; }

bool CLAP_ABI VelostraClap::portInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Stereo In" : "Stereo Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0;  // the other direction's port, whose id is 0 too
    return true;
}

uint32_t CLAP_ABI VelostraClap::paramCount(const clap_plugin_t*) { return kNumParameters + 1; }

bool CLAP_ABI VelostraClap::paramInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    VELOSTRA_MAIN_THREAD(of(plugin));
    if (index > static_cast<uint32_t>(kBypassIndex) || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->min_value = 0.0;
    info->max_value = 1.0;
    if (index == static_cast<uint32_t>(kBypassIndex)) {
        info->id = kBypassId;
        info->flags = CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;
        std::snprintf(info->name, sizeof info->name, "Bypass");
        return true;
    }
    info->id = index;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    std::snprintf(info->name, sizeof info->name, "%s", kParameters[index].name);
    info->default_value = kParameters[index].defaultValue;
    return true;
}

bool CLAP_ABI VelostraClap::paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    VelostraClap& self = of(plugin);
    const int index = indexOf(id);
    if (index < 0 || !value) return false;
    *value = index == kBypassIndex ? (self.bypassed_.load(std::memory_order_relaxed) ? 1.0 : 0.0)
                                   : static_cast<double>(self.parameters_.get(index));
    return true;
}

// The texts the VST 2 shows for the same stored value.
bool CLAP_ABI VelostraClap::valueToText(const clap_plugin_t*, clap_id id, double value, char* text, uint32_t capacity) {
    const int index = indexOf(id);
    if (index < 0 || !text || capacity == 0) return false;
    char shown[kVstMaxParamStrLen + 1] = {};
    if (index == kBypassIndex) {
        std::snprintf(shown, sizeof shown, "%s", value >= 0.5 ? "On" : "Off");
    } else {
        velostra::valueText(index, static_cast<float>(value), shown);
    }
    if (std::strlen(shown) >= capacity) return false;
    std::memcpy(text, shown, std::strlen(shown) + 1);
    return true;
}

bool CLAP_ABI VelostraClap::textToValue(const clap_plugin_t*, clap_id id, const char* text, double* value) {
    const int index = indexOf(id);
    if (index < 0 || !text || !value) return false;
    if (index == kBypassIndex) {
        if (!std::strcmp(text, "On") || !std::strcmp(text, "1")) return *value = 1.0, true;
        if (!std::strcmp(text, "Off") || !std::strcmp(text, "0")) return *value = 0.0, true;
        return false;
    }
    return velostra::storedValueOfText(text, index, *value);
}

// Events while not processing: applied as they come, no audio touched.
void CLAP_ABI VelostraClap::flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                                  const clap_output_events_t*) {
    VelostraClap& self = of(plugin);
    if (!in || !in->size || !in->get) return;
    const uint32_t count = in->size(in);
    for (uint32_t e = 0; e < count; ++e) self.apply(in->get(in, e));
}

bool CLAP_ABI VelostraClap::save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    VelostraClap& self = of(plugin);
    VELOSTRA_MAIN_THREAD(self);
    if (!stream || !stream->write) return false;
    unsigned char bytes[kStateBytes];
    std::memcpy(bytes, kStateMagic, 4);
    for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<unsigned char>(kStateVersion >> (8 * k));
    unsigned char state[velostra::kBypassedStateBytes];
    velostra::writeBypassedState(self.parameters_, self.bypassed_.load(std::memory_order_relaxed), state);
    std::memcpy(bytes + 8, state, sizeof state);
    // A host may take fewer bytes a call than offered; a call that takes none is a failure.
    for (size_t done = 0; done < kStateBytes;) {
        const int64_t n = stream->write(stream, bytes + done, kStateBytes - done);
        if (n <= 0 || static_cast<uint64_t>(n) > kStateBytes - done) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A state that is not one this plug-in wrote changes nothing.
bool CLAP_ABI VelostraClap::load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    VelostraClap& self = of(plugin);
    VELOSTRA_MAIN_THREAD(self);
    if (!stream || !stream->read) return false;
    unsigned char bytes[kStateBytes];
    size_t done = 0;
    while (done < kStateBytes) {
        const int64_t n = stream->read(stream, bytes + done, kStateBytes - done);
        if (n == 0) break;
        if (n < 0 || static_cast<uint64_t>(n) > kStateBytes - done) return false;
        done += static_cast<size_t>(n);
    }
    uint32_t version = 0;
    for (int k = 3; k >= 0 && done >= 8; --k) version = (version << 8) | bytes[4 + k];
    if (done < kStateBytes || std::memcmp(bytes, kStateMagic, 4) != 0 || version != kStateVersion) return false;
    float values[kNumParameters];
    bool bypassed = false;
    if (!velostra::readBypassedState(bytes + 8, velostra::kBypassedStateBytes, values, bypassed)) return false;
    for (int i = 0; i < kNumParameters; ++i) self.parameters_.set(i, values[i]);
    self.bypassed_.store(bypassed, std::memory_order_relaxed);
    return true;
}

uint32_t CLAP_ABI VelostraClap::noSamples(const clap_plugin_t*) { return 0; }
bool CLAP_ABI VelostraClap::hardRealtime(const clap_plugin_t*) { return false; }

// Realtime and offline rendering give the same bits: either mode is taken as it is.
bool CLAP_ABI VelostraClap::setRenderMode(const clap_plugin_t*, clap_plugin_render_mode mode) {
    return mode == CLAP_RENDER_REALTIME || mode == CLAP_RENDER_OFFLINE;
}
