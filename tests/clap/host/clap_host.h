#pragma once

// A small CLAP host for tests: loads a module by path through its clap_entry, creates instances
// with a host record of its own (which offers the thread-check extension), and supplies event
// lists and streams that move at most a given number of bytes a call. Everything goes through the
// binary interface.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "module_file.h"
#endif

#include "clap/clap.h"

namespace claphost {

class Module {
public:
    explicit Module(const std::string& path);  // throws std::runtime_error
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const { return factory_; }

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    std::unique_ptr<ModuleFile> module_;
#endif
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
};

// The host record an instance gets. `mainThread` is what the thread-check extension answers.
struct Host {
    Host();
    clap_host_t record;
    clap_host_thread_check_t threadCheck;
    bool offerThreadCheck = true;
    bool mainThread = true;
};

// One instance of the module's plug-in, initialised, with its extensions; destroyed (after a
// deactivation if it is active) on destruction.
class Plugin {
public:
    Plugin(const Module& module, Host& host);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;

    bool activate(double rate, uint32_t minFrames = 1, uint32_t maxFrames = 65536);
    bool active = false;
};

struct Change {
    clap_id id;
    uint32_t time;
    double value;
};

// Input events: parameter value changes, or any events laid out byte for byte.
class Events {
public:
    Events() : list_{this, size, get} {}
    explicit Events(const std::vector<Change>& changes);
    void addRaw(const void* event, size_t bytes);
    const clap_input_events_t* list() const { return &list_; }

private:
    static uint32_t CLAP_ABI size(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* list, uint32_t index);
    std::vector<std::vector<unsigned char>> events_;
    clap_input_events_t list_;
};

// Streams over memory moving at most `mostPerCall` bytes a call; `failAfter` bytes in, a call
// answers -1.
class OutStream {
public:
    explicit OutStream(uint64_t mostPerCall = 1 << 20, uint64_t failAfter = ~0ull);
    const clap_ostream_t* stream() const { return &stream_; }
    std::vector<unsigned char> bytes;

private:
    static int64_t CLAP_ABI write(const clap_ostream_t* stream, const void* buffer, uint64_t size);
    uint64_t mostPerCall_, failAfter_;
    clap_ostream_t stream_;
};

class InStream {
public:
    explicit InStream(std::vector<unsigned char> bytes, uint64_t mostPerCall = 1 << 20, uint64_t failAfter = ~0ull);
    const clap_istream_t* stream() const { return &stream_; }

private:
    static int64_t CLAP_ABI read(const clap_istream_t* stream, void* buffer, uint64_t size);
    std::vector<unsigned char> bytes_;
    uint64_t at_ = 0, mostPerCall_, failAfter_;
    clap_istream_t stream_;
};

// One process call over planar stereo buffers (inputs and outputs may be the same vectors).
template <typename Sample>
clap_process_status process(const clap_plugin_t* plugin, const std::vector<Sample*>& in,
                            const std::vector<Sample*>& out, uint32_t frames, const Events* events = nullptr);

}  // namespace claphost
