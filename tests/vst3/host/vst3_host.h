#pragma once

// A small VST 3 host for tests: loads a module by path, takes its factory and creates instances,
// and supplies the host objects a plug-in reads from: a memory stream and parameter changes.
// Everything goes through the binary interface.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "module_file.h"
#endif

#include "ivstaudioprocessor.h"
#include "ivsteditcontroller.h"

namespace vst3host {

class Module {
public:
    explicit Module(const std::string& path);  // the binary itself; throws std::runtime_error
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Steinberg::IPluginFactory* factory() const { return factory_; }
    void* symbol(const char* name) const;

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    std::unique_ptr<ModuleFile> module_;
#endif
    Steinberg::IPluginFactory* factory_ = nullptr;
};

// One instance of the module's first class: its component, processor and controller faces, each
// holding one reference.
class Plugin {
public:
    explicit Plugin(const Module& module);  // throws when the factory gives no instance
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

    // initialize, buses on, setupProcessing, setActive and setProcessing, as a host starts one.
    void start(double rate, Steinberg::int32 sampleSize, Steinberg::int32 maxBlock = 65536);
};

// A stream over memory. `mostPerCall` bytes at most move per read or write, as with a host that
// hands over a file in pieces; reads stop at the end. A read that reaches `failAt` fails there, as
// a file whose disk gives up.
class MemoryStream final : public Steinberg::IBStream {
public:
    explicit MemoryStream(std::vector<char> bytes = {}, Steinberg::int32 mostPerCall = 1 << 30)
        : bytes_(std::move(bytes)), mostPerCall_(mostPerCall) {}
    const std::vector<char>& bytes() const { return bytes_; }
    Steinberg::int64 position() const { return position_; }
    bool readOnly = false;
    Steinberg::int64 failAt = -1;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }  // on the test's stack
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

private:
    std::vector<char> bytes_;
    Steinberg::int32 mostPerCall_;
    Steinberg::int64 position_ = 0;
};

struct Point {
    Steinberg::int32 offset;
    double value;
};

class ParamQueue final : public Steinberg::Vst::IParamValueQueue {
public:
    ParamQueue(Steinberg::Vst::ParamID id, std::vector<Point> points) : id_(id), points_(std::move(points)) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32>(points_.size()); }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

private:
    Steinberg::Vst::ParamID id_;
    std::vector<Point> points_;
};

class ParamChanges final : public Steinberg::Vst::IParameterChanges {
public:
    void add(Steinberg::Vst::ParamID id, std::vector<Point> points) {
        queues_.push_back(std::make_unique<ParamQueue>(id, std::move(points)));
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32>(queues_.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

private:
    std::vector<std::unique_ptr<ParamQueue>> queues_;
};

// One process call over planar stereo buffers (inputs and outputs may be the same vectors).
template <typename Sample>
Steinberg::tresult process(Steinberg::Vst::IAudioProcessor* processor, const std::vector<Sample*>& in,
                           const std::vector<Sample*>& out, Steinberg::int32 frames, ParamChanges* changes = nullptr);

}  // namespace vst3host
