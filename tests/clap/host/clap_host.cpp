/*
 * Drives a CLAP plug-in from test code. Loading runs from the entry point to the factory, which
 * creates an instance tied to a host record; process() then hands that instance audio buffers and
 * an event list. The host record, event lists and streams are C structs whose context pointer
 * leads back to the owning C++ object, so that object has to stay at its address while the plug-in
 * can call it. A Module must outlive the Plugins made from it, as their code lives inside it.
 */
#include "clap_host.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace claphost {

Module::Module(const std::string& path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (!handle_) throw std::runtime_error("LoadLibrary failed for " + path);
    entry_ = reinterpret_cast<const clap_plugin_entry_t*>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), "clap_entry")));
#else
    module_ = std::make_unique<ModuleFile>(path);
    entry_ = static_cast<const clap_plugin_entry_t*>(module_->symbol("clap_entry"));
#endif
    if (!entry_ || !clap_version_is_compatible(entry_->clap_version))
        throw std::runtime_error(path + ": no clap_entry");
    // CLAP requires init to succeed before get_factory may be called.
    if (!entry_->init(path.c_str())) throw std::runtime_error(path + ": init failed");
    factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory_) throw std::runtime_error(path + ": no plug-in factory");
}

Module::~Module() {
    // Runs only for a fully constructed Module, so entry_ is not null. deinit is code inside the
    // library, so it comes before the unload; in the other branch module_ is released after this
    // body.
    entry_->deinit();
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#endif
}

Host::Host() {
    record = {CLAP_VERSION, this, "Velostra tests", "", "", "1", nullptr, nullptr, nullptr, nullptr};
    // Lambdas without captures convert to the C function pointers the record needs, so state is
    // reached through host_data. offerThreadCheck is read at each query, and any other id gets
    // null.
    record.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
        Host* self = static_cast<Host*>(h->host_data);
        return self->offerThreadCheck && !std::strcmp(id, CLAP_EXT_THREAD_CHECK) ? &self->threadCheck : nullptr;
    };
    record.request_restart = [](const clap_host_t*) {};
    record.request_process = [](const clap_host_t*) {};
    record.request_callback = [](const clap_host_t*) {};
    threadCheck.is_main_thread = [](const clap_host_t* h) { return static_cast<Host*>(h->host_data)->mainThread; };
    // The negation of the same flag, so exactly one of the two answers is true at any time.
    threadCheck.is_audio_thread = [](const clap_host_t* h) { return !static_cast<Host*>(h->host_data)->mainThread; };
}

Plugin::Plugin(const Module& module, Host& host) {
    // Index 0: only the factory's first plug-in is ever instantiated.
    const clap_plugin_descriptor_t* d = module.factory()->get_plugin_descriptor(module.factory(), 0);
    if (!d) throw std::runtime_error("no descriptor");
    plugin = module.factory()->create_plugin(module.factory(), &host.record, d->id);
    if (!plugin || !plugin->init(plugin)) throw std::runtime_error("no instance");
    // Extensions are queried after init because CLAP does not allow get_extension before it.
    ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    if (!ports || !params || !state) throw std::runtime_error("missing extensions");
}

Plugin::~Plugin() {
    if (active) {
        // Undoes activate() in reverse order, since CLAP wants processing stopped before
        // deactivation.
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
    }
    plugin->destroy(plugin);
}

bool Plugin::activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
    active = plugin->activate(plugin, rate, minFrames, maxFrames) && plugin->start_processing(plugin);
    return active;
}

// Delegates first so that list_ is wired up. Changes keep their given order, and CLAP expects
// events sorted by time, so callers list them that way.
Events::Events(const std::vector<Change>& changes) : Events() {
    for (const Change& c : changes) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, c.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = c.id;
        e.note_id = -1;
        // With note_id, -1 is CLAP's wildcard: the value applies to the whole parameter and not to
        // one note.
        e.port_index = e.channel = e.key = -1;
        e.value = c.value;
        addRaw(&e, sizeof e);
    }
}

void Events::addRaw(const void* event, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(event);
    events_.emplace_back(b, b + bytes);
    // Short events are padded with zeros, while header.size stays as the caller wrote it.
    events_.back().resize(std::max(bytes, sizeof(clap_event_param_value_t) + 16));  // aligned room to read
}

uint32_t CLAP_ABI Events::size(const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<const Events*>(list->ctx)->events_.size());
}

const clap_event_header_t* CLAP_ABI Events::get(const clap_input_events_t* list, uint32_t index) {
    const auto& events = static_cast<const Events*>(list->ctx)->events_;
    return index < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[index].data()) : nullptr;
}

OutStream::OutStream(uint64_t mostPerCall, uint64_t failAfter)
    : mostPerCall_(mostPerCall), failAfter_(failAfter), stream_{this, write} {}

int64_t CLAP_ABI OutStream::write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto* self = static_cast<OutStream*>(stream->ctx);
    // Tested before the write and not used to clip it, so the total can pass the limit: with 10
    // bytes a call and failAfter 15, two large writes store 20 bytes and the third returns -1.
    if (self->bytes.size() >= self->failAfter_) return -1;
    const uint64_t n = std::min(size, self->mostPerCall_);
    const auto* b = static_cast<const unsigned char*>(buffer);
    self->bytes.insert(self->bytes.end(), b, b + n);
    return static_cast<int64_t>(n);
}

InStream::InStream(std::vector<unsigned char> bytes, uint64_t mostPerCall, uint64_t failAfter)
    : bytes_(std::move(bytes)), mostPerCall_(mostPerCall), failAfter_(failAfter), stream_{this, read} {}

int64_t CLAP_ABI InStream::read(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto* self = static_cast<InStream*>(stream->ctx);
    if (self->at_ >= self->failAfter_) return -1;
    // at_ never exceeds the size, so the subtraction cannot wrap. Five bytes at two a call read as
    // 2, 2, 1, then 0 for end of stream.
    const uint64_t n = std::min({size, self->mostPerCall_, self->bytes_.size() - self->at_});
    if (n > 0) std::memcpy(buffer, self->bytes_.data() + self->at_, n);
    self->at_ += n;
    return static_cast<int64_t>(n);
}

namespace {
const Events kNoEvents;
}  // namespace

template <typename Sample>
clap_process_status process(const clap_plugin_t* plugin, const std::vector<Sample*>& in,
                            const std::vector<Sample*>& out, uint32_t frames, const Events* events) {
    clap_audio_buffer_t input{}, output{};
    input.channel_count = static_cast<uint32_t>(in.size());
    output.channel_count = static_cast<uint32_t>(out.size());
    // if constexpr discards the other branch, whose const_cast would not compile for this Sample
    // type.
    if constexpr (sizeof(Sample) == 4) {
        input.data32 = const_cast<float**>(in.data());
        output.data32 = const_cast<float**>(out.data());
    } else {
        input.data64 = const_cast<double**>(in.data());
        output.data64 = const_cast<double**>(out.data());
    }
    clap_process_t p{};
    // -1 tells the plug-in that no steady time is available.
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    // Without events the plug-in still gets a valid, empty list instead of null.
    p.in_events = (events ? events : &kNoEvents)->list();
    return plugin->process(plugin, &p);
}

// The template body is visible only here, so other sources can link just these two instantiations.
template clap_process_status process<float>(const clap_plugin_t*, const std::vector<float*>&,
                                            const std::vector<float*>&, uint32_t, const Events*);
template clap_process_status process<double>(const clap_plugin_t*, const std::vector<double*>&,
                                             const std::vector<double*>&, uint32_t, const Events*);

}  // namespace claphost
