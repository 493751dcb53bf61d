/*
 * Loads a VST 3 binary, makes an instance from its factory, and implements the stream and
 * parameter objects the plug-in calls back into. A run goes from Module to Plugin to start to
 * process, and teardown goes in reverse: the Module must outlive each Plugin made from it, as the
 * instance's code lives in the loaded binary. The stream and parameter objects ignore reference
 * counts, so their owner must keep them alive while the plug-in uses them.
 */
#include "vst3_host.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3host {
namespace {

// Knows only FUnknown and the class's own interface. It adds no reference, because addRef in the
// classes that use it just returns 1, and a refusal clears *obj so no stale pointer stays behind.
template <typename Face>
tresult answer(Face* self, const TUID iid, void** obj) {
    if (FUnknown::iid == iid || Face::iid == iid) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace

Module::Module(const std::string& path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (!handle_) throw std::runtime_error("LoadLibrary failed for " + path);
    // InitDll is optional: a missing export is skipped, and only one that returns false stops the
    // load.
    if (auto init = reinterpret_cast<bool (*)()>(symbol("InitDll")); init && !init())
        throw std::runtime_error("InitDll failed");
#else
    module_ = std::make_unique<ModuleFile>(path);
    // A macOS bundle's executable has bundleEntry, given its CFBundleRef, where Linux has ModuleEntry.
    const bool mac = module_->isMacBundle();
    const char* entryName = mac ? "bundleEntry" : "ModuleEntry";
    auto entry = reinterpret_cast<bool (*)(void*)>(symbol(entryName));
    // The exit function is looked up now because the destructor calls it without a null test.
    if (!entry || !symbol(mac ? "bundleExit" : "ModuleExit"))
        throw std::runtime_error(path + " lacks its module entry or exit");
    if (!entry(module_->handle())) throw std::runtime_error(std::string(entryName) + " failed");
#endif
    // The factory pointer counts as one held reference, which the destructor releases.
    auto getFactory = reinterpret_cast<IPluginFactory*(PLUGIN_API*)()>(symbol("GetPluginFactory"));
    if (!getFactory || !(factory_ = getFactory())) throw std::runtime_error(path + " gives no factory");
}

Module::~Module() {
    // The factory goes first, while the module that holds its code is still loaded and
    // initialized.
    factory_->release();
#if defined(_WIN32)
    if (auto exit = reinterpret_cast<bool (*)()>(symbol("ExitDll"))) exit();
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    reinterpret_cast<bool (*)()>(symbol(module_->isMacBundle() ? "bundleExit" : "ModuleExit"))();
#endif
}

void* Module::symbol(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return module_->symbol(name);
#endif
}

// Creates the first class as a component, then asks that same object for its other two faces. A
// refused face shows up as null in the check at the end.
Plugin::Plugin(const Module& module) {
    PClassInfo info;
    if (module.factory()->getClassInfo(0, &info) != kResultOk) throw std::runtime_error("no class");
    void* face = nullptr;
    if (module.factory()->createInstance(info.cid, IComponent::iid.bytes, &face) != kResultOk)
        throw std::runtime_error("no instance");
    component = static_cast<IComponent*>(face);
    if (component->initialize(nullptr) != kResultOk) throw std::runtime_error("initialize failed");
    component->queryInterface(IAudioProcessor::iid.bytes, &face);
    processor = static_cast<IAudioProcessor*>(face);
    component->queryInterface(IEditController::iid.bytes, &face);
    controller = static_cast<IEditController*>(face);
    if (!processor || !controller) throw std::runtime_error("no processor or controller");
}

Plugin::~Plugin() {
    // Undoes start in reverse, and also runs for instances that were never started. The references
    // go last, after terminate.
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    controller->release();
    processor->release();
    component->release();
}

// The order matters: VST 3 wants setupProcessing while the component is inactive, and
// setProcessing only once it is active.
void Plugin::start(double rate, int32 sampleSize, int32 maxBlock) {
    component->activateBus(kAudio, kInput, 0, true);
    component->activateBus(kAudio, kOutput, 0, true);
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
    processor->setupProcessing(setup);
    component->setActive(true);
    processor->setProcessing(true);
}

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj) { return answer(this, iid, obj); }

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytes < 0 || !buffer) return kInvalidArgument;
    // With 20 bytes and failAt 16, a first read of 20 gives 16 bytes and kResultOk, and the next
    // one fails. Reaching the plain end instead gives kResultOk with 0 bytes.
    if (failAt >= 0 && position_ >= failAt) return kResultFalse;
    const int64 end = failAt >= 0 ? std::min<int64>(failAt, static_cast<int64>(bytes_.size())) : bytes_.size();
    const int64 left = end - position_;
    // The floor of 0 covers a position past the end: size 16 and position 20 leave -4, so nothing
    // is copied.
    const auto n = static_cast<int32>(std::max<int64>(0, std::min<int64>({left, numBytes, mostPerCall_})));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (numBytesRead) *numBytesRead = n;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (readOnly) return kResultFalse;
    if (numBytes < 0 || !buffer) return kInvalidArgument;
    const int32 n = std::min(numBytes, mostPerCall_);
    // Grows only when needed, so earlier bytes can be overwritten: 8 bytes at position 10 of 16
    // make the size 18. A gap left by seeking past the end is filled with zeros.
    if (static_cast<int64>(bytes_.size()) < position_ + n) bytes_.resize(position_ + n);
    std::memcpy(bytes_.data() + position_, buffer, n);
    position_ += n;
    if (numBytesWritten) *numBytesWritten = n;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position_ : static_cast<int64>(bytes_.size());
    // An unknown mode is refused here, before the position changes. Seeking past the end is
    // allowed.
    if (mode < 0 || mode > 2 || base + pos < 0) return kInvalidArgument;
    position_ = base + pos;
    if (result) *result = position_;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = position_;
    return kResultOk;
}

tresult PLUGIN_API ParamQueue::queryInterface(const TUID iid, void** obj) { return answer(this, iid, obj); }

tresult PLUGIN_API ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = points_[index].offset;
    value = points_[index].value;
    return kResultOk;
}

// Points keep the order they were added in; they are not sorted by offset.
tresult PLUGIN_API ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    index = getPointCount();
    points_.push_back({sampleOffset, value});
    return kResultOk;
}

tresult PLUGIN_API ParamChanges::queryInterface(const TUID iid, void** obj) { return answer(this, iid, obj); }

IParamValueQueue* PLUGIN_API ParamChanges::getParameterData(int32 index) {
    return index >= 0 && index < getParameterCount() ? queues_[index].get() : nullptr;
}

// Each call appends a new queue, even for an ID already present. The returned pointer survives
// later additions, since the vector holds the queues through unique_ptr.
IParamValueQueue* PLUGIN_API ParamChanges::addParameterData(const ParamID& id, int32& index) {
    index = getParameterCount();
    add(id, {});
    return queues_.back().get();
}

template <typename Sample>
tresult process(IAudioProcessor* processor, const std::vector<Sample*>& in, const std::vector<Sample*>& out,
                int32 frames, ParamChanges* changes) {
    AudioBusBuffers input{}, output{};
    // Channel counts come from the vectors, so empty ones make a bus with no channels, as a
    // parameter flush uses.
    input.numChannels = static_cast<int32>(in.size());
    output.numChannels = static_cast<int32>(out.size());
    if constexpr (sizeof(Sample) == 4) {
        input.channelBuffers32 = const_cast<float**>(in.data());
        output.channelBuffers32 = const_cast<float**>(out.data());
    } else {
        input.channelBuffers64 = const_cast<double**>(in.data());
        output.channelBuffers64 = const_cast<double**>(out.data());
    }
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = sizeof(Sample) == 4 ? kSample32 : kSample64;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = changes;
    return processor->process(data);
}

// The template's body is in this source file, so other files can link only the sample types
// instantiated here.
template tresult process<float>(IAudioProcessor*, const std::vector<float*>&, const std::vector<float*>&, int32,
                                ParamChanges*);
template tresult process<double>(IAudioProcessor*, const std::vector<double*>&, const std::vector<double*>&, int32,
                                 ParamChanges*);

}  // namespace vst3host
