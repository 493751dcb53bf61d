#include "velostra_clap.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "value_text.h"

using velostra::PluginInstance;
using velostra::TimedChange;

namespace {

constexpr int kBypassIndex = PluginInstance::kBypassIndex;

// A name into a field of the record, cut to fit. Not by snprintf: a variadic call is the one
// place where Apple's arm64 convention and AAPCS64 part (its variadic arguments go on the stack).
template <size_t N>
void copyName(char (&field)[N], const char* name) {
    std::strncpy(field, name, N - 1);
    field[N - 1] = 0;
}

// The state: "VLST", a format version (1) as a little-endian word, then the instance's state (the
// VST 2's chunk, x86 byte order, and the bypass as a float, 0 or 1).
constexpr char kStateMagic[4] = {'V', 'L', 'S', 'T'};
constexpr uint32_t kStateVersion = 1;
constexpr size_t kStateBytes = 8 + PluginInstance::kStateBytes;
// A state holds at least the first release's values and the bypass; a parameter added since then
// keeps its default when an older state leaves it out.
constexpr size_t kShortestState = 8 + velostra::kBypassOffset + 4;

// An event as the instance's change: a parameter value event sets the parameter as the VST 2's
// setParameter sets it; every other event is not for this plug-in and changes nothing (index -1),
// though its time still cuts the block.
TimedChange changeOf(const clap_event_header_t& event) {
    const auto time = static_cast<int32_t>(std::min<uint32_t>(event.time, INT32_MAX));
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE ||
        event.size < sizeof(clap_event_param_value_t)) {
        return {time, -1, 0.0};
    }
    const auto& change = reinterpret_cast<const clap_event_param_value_t&>(event);
    return {time, PluginInstance::indexOf(change.param_id), change.value};
}

// Whether the first port holds a channel pair of the sample size.
bool usablePair(const clap_audio_buffer_t* ports, uint32_t count, bool doubles) {
    if (!ports || count < 1 || ports[0].channel_count < 2) return false;
    return doubles ? ports[0].data64 && ports[0].data64[0] && ports[0].data64[1]
                   : ports[0].data32 && ports[0].data32[0] && ports[0].data32[1];
}

void silence(const clap_audio_buffer_t& port, uint32_t channel, bool doubles, uint32_t frames) {
    if (port.data64 && (doubles || !port.data32)) {
        if (port.data64[channel]) std::fill_n(port.data64[channel], frames, 0.0);
    } else if (port.data32 && port.data32[channel]) {
        std::fill_n(port.data32[channel], frames, 0.0f);
    }
}

// What this plug-in does not write is silence, not what the host left in it: the pair when there
// is no input to process, a port of one channel, the channels past the pair, further ports.
void silenceOutputs(const clap_process_t* process, bool doubles, uint32_t firstOfMainPort) {
    for (uint32_t p = 0; process->audio_outputs && p < process->audio_outputs_count; ++p) {
        const clap_audio_buffer_t& port = process->audio_outputs[p];
        for (uint32_t c = p == 0 ? firstOfMainPort : 0; c < port.channel_count; ++c) {
            silence(port, c, doubles, process->frames_count);
        }
    }
}

// The host's events of a block as the instance's changes, in the order the host gives them.
class EventChanges {
public:
    explicit EventChanges(const clap_input_events_t* events)
        : events_(events), count_(events && events->size && events->get ? events->size(events) : 0) {}

    bool operator()(TimedChange& change) {
        while (next_ < count_) {
            const clap_event_header_t* event = events_->get(events_, next_++);
            if (!event) continue;
            change = changeOf(*event);
            return true;
        }
        return false;
    }

private:
    const clap_input_events_t* events_;
    uint32_t count_, next_ = 0;
};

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

// These tables are filled by position, so the functions must stand in the order of the struct's
// fields. Latency and tail share one function, as both are zero.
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
      host_(host) {}

// Without a thread check from the host the answer is true, so the assertion cannot stop a host
// that offers none.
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
        // The extension is looked up once and kept. It is accepted only with both functions filled
        // in, so onMainThread() needs no further test before its call.
        const auto* check =
            static_cast<const clap_host_thread_check_t*>(self.host_->get_extension(self.host_, CLAP_EXT_THREAD_CHECK));
        if (check && check->is_main_thread && check->is_audio_thread) self.threadCheck_ = check;
    }
    return true;
}

void CLAP_ABI VelostraClap::destroy(const clap_plugin_t* plugin) {
    // The check has to come before the delete, since it reads the instance. The host's plugin
    // pointer is part of that instance and dies with it.
    VELOSTRA_MAIN_THREAD(of(plugin));
    delete &of(plugin);
}

// The rate is kept in single precision, as the VST 2 keeps the rate its host gives.
bool CLAP_ABI VelostraClap::activate(const clap_plugin_t* plugin, double rate, uint32_t, uint32_t) {
    VelostraClap& self = of(plugin);
    VELOSTRA_MAIN_THREAD(self);
    if (self.active_ || !self.instance_.setSampleRate(rate)) return false;
    self.active_ = true;
    return true;
}

void CLAP_ABI VelostraClap::deactivate(const clap_plugin_t* plugin) {
    VelostraClap& self = of(plugin);
    VELOSTRA_MAIN_THREAD(self);
    // Processing cannot outlast activation, so both flags fall together.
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
void CLAP_ABI VelostraClap::reset(const clap_plugin_t* plugin) { of(plugin).instance_.resetHighpass(); }

void CLAP_ABI VelostraClap::onMainThread(const clap_plugin_t*) {}

// The tables are shared by all instances and hold no state; each function gets its instance from
// the plugin argument. Unknown ids give null, which tells the host the extension is not supported.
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

clap_process_status CLAP_ABI VelostraClap::process(const clap_plugin_t* plugin, const clap_process_t* process) {
    VelostraClap& self = of(plugin);
    if (!process || !self.active_) return CLAP_PROCESS_ERROR;
    // The host chooses the sample size by the buffers it gives.
    const bool doubles = usablePair(process->audio_outputs, process->audio_outputs_count, true) &&
                         usablePair(process->audio_inputs, process->audio_inputs_count, true);
    const bool out = usablePair(process->audio_outputs, process->audio_outputs_count, doubles);
    const bool in = out && usablePair(process->audio_inputs, process->audio_inputs_count, doubles);
    EventChanges changes(process->in_events);
    const auto frames = static_cast<int32_t>(std::min<uint32_t>(process->frames_count, INT32_MAX));
    if (doubles) {
        self.instance_.render(in ? process->audio_inputs[0].data64 : nullptr,
                              out ? process->audio_outputs[0].data64 : nullptr, frames, changes);
    } else {
        self.instance_.render(in ? process->audio_inputs[0].data32 : nullptr,
                              out ? process->audio_outputs[0].data32 : nullptr, frames, changes);
    }
    if (out) process->audio_outputs[0].constant_mask = 0;
    silenceOutputs(process, doubles, in ? 2 : 0);
    return CLAP_PROCESS_CONTINUE;
}

uint32_t CLAP_ABI VelostraClap::portCount(const clap_plugin_t*, bool) { return 1; }

bool CLAP_ABI VelostraClap::portInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    copyName(info->name, isInput ? "Stereo In" : "Stereo Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0;  // the other direction's port, whose id is 0 too
    return true;
}

uint32_t CLAP_ABI VelostraClap::paramCount(const clap_plugin_t*) { return PluginInstance::kParameterCount; }

bool CLAP_ABI VelostraClap::paramInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    VELOSTRA_MAIN_THREAD(of(plugin));
    if (index > static_cast<uint32_t>(kBypassIndex) || !info) return false;
    std::memset(info, 0, sizeof *info);
    const auto i = static_cast<int>(index);
    info->id = PluginInstance::idOf(i);
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | (i == kBypassIndex ? CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED : 0);
    copyName(info->name, PluginInstance::name(i));
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = PluginInstance::defaultValue(i);
    return true;
}

bool CLAP_ABI VelostraClap::paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    const int index = PluginInstance::indexOf(id);
    if (index < 0 || !value) return false;
    *value = of(plugin).instance_.value(index);
    return true;
}

// The texts the VST 2 shows for the same stored value.
bool CLAP_ABI VelostraClap::valueToText(const clap_plugin_t*, clap_id id, double value, char* text, uint32_t capacity) {
    return velostra::valueText(PluginInstance::indexOf(id), value, text, capacity);
}

bool CLAP_ABI VelostraClap::textToValue(const clap_plugin_t*, clap_id id, const char* text, double* value) {
    return value && velostra::storedValueOfText(PluginInstance::indexOf(id), text, *value);
}

// Events while not processing: applied as they come, no audio touched.
void CLAP_ABI VelostraClap::flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                                  const clap_output_events_t*) {
    EventChanges changes(in);
    TimedChange change{};
    while (changes(change)) of(plugin).instance_.set(change.index, change.value);
}

bool CLAP_ABI VelostraClap::save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    VelostraClap& self = of(plugin);
    VELOSTRA_MAIN_THREAD(self);
    if (!stream || !stream->write) return false;
    unsigned char bytes[kStateBytes];
    std::memcpy(bytes, kStateMagic, 4);
    for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<unsigned char>(kStateVersion >> (8 * k));
    unsigned char state[PluginInstance::kStateBytes];
    self.instance_.saveState(state);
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
    if (done < kShortestState || std::memcmp(bytes, kStateMagic, 4) != 0 || version != kStateVersion) return false;
    return self.instance_.loadState(bytes + 8, static_cast<int64_t>(done - 8));
}

uint32_t CLAP_ABI VelostraClap::noSamples(const clap_plugin_t*) { return 0; }
bool CLAP_ABI VelostraClap::hardRealtime(const clap_plugin_t*) { return false; }

// Realtime and offline rendering give the same bits: either mode is taken as it is.
bool CLAP_ABI VelostraClap::setRenderMode(const clap_plugin_t*, clap_plugin_render_mode mode) {
    // Any other mode is refused. Nothing is stored, since rendering does not depend on the mode.
    return mode == CLAP_RENDER_REALTIME || mode == CLAP_RENDER_OFFLINE;
}
