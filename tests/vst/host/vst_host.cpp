/*
 * Loads a VST 2 plug-in from a path and runs instances of it as a host does. The library object
 * finds the exported entry; an effect calls that entry with the host callback, checks the record
 * it gets back, and from then on reaches the instance through the function pointers in the record.
 * A library must outlive its effects, because their code lies in the loaded module. The version
 * the callback answers is shared by all instances, so a test that changes it must put it back
 * before the next instance is made.
 */
#include "vst_host.h"

#include <atomic>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vsthost {
namespace {

// Atomic, as the plug-in may ask from a thread other than the one that sets it.
std::atomic<VstIntPtr> hostVersionAnswer{kVstVersion};

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    switch (opcode) {
        case audioMasterVersion: return hostVersionAnswer.load();
        case audioMasterGetSampleRate: return 44100;
        case audioMasterGetBlockSize: return 512;
        case audioMasterGetVendorString: std::strcpy(static_cast<char*>(ptr), "Velostra tests"); return 1;
        case audioMasterGetProductString: std::strcpy(static_cast<char*>(ptr), "vst host"); return 1;
        case audioMasterGetVendorVersion: return 1;
        case audioMasterCanDo: return -1;
        default: return 0;
    }
}

// The pointer arrays live for this one call, so the plug-in must not keep them. Each channel needs
// room for at least `frames` samples; nothing here checks it.
template <typename Sample>
void run(AEffect* e, std::vector<std::vector<Sample>>& in, std::vector<std::vector<Sample>>& out, VstInt32 frames) {
    std::vector<Sample*> inputs, outputs;
    for (auto& b : in) inputs.push_back(b.data());
    for (auto& b : out) outputs.push_back(b.data());
    if constexpr (sizeof(Sample) == 4) {
        e->processReplacing(e, inputs.data(), outputs.data(), frames);
    } else {
        e->processDoubleReplacing(e, inputs.data(), outputs.data(), frames);
    }
}

}  // namespace

void setHostVersionAnswer(VstIntPtr version) { hostVersionAnswer = version; }

PluginLibrary::PluginLibrary(const std::string& path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (!handle_)
        throw std::runtime_error("LoadLibrary failed for " + path + ": error " + std::to_string(GetLastError()));
#else
    module_ = std::make_unique<ModuleFile>(path);
#endif
    // VSTPluginMain is tried first, so a library that exports both names is entered through it and
    // entryName() says so.
    for (const char* name : {"VSTPluginMain", "main"}) {  // older plug-ins export only `main`
        if ((entry_ = symbol(name))) {
            entryName_ = name;
            return;
        }
    }
    throw std::runtime_error(path + " exports neither VSTPluginMain nor main");
}

PluginLibrary::~PluginLibrary() {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#endif
}

PluginLibrary::Entry PluginLibrary::symbol(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
    return reinterpret_cast<Entry>(module_->symbol(name));
#endif
}

Effect::Effect(const PluginLibrary& library) : effect_(library.entry()(hostCallback)) {
    if (!effect_) throw std::runtime_error("the plug-in created no instance");
    // Checked before the first dispatch, as the function pointers of a foreign record mean
    // nothing. A throw here skips the destructor, so such a record gets no effClose.
    if (effect_->magic != kEffectMagic) throw std::runtime_error("the record has no VST magic");
    dispatch(effOpen);
}

Effect::~Effect() {
    if (effect_) close();
}

VstIntPtr Effect::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

VstIntPtr Effect::close() {
    const VstIntPtr result = dispatch(effClose);
    // Keeps the destructor from sending a second effClose. The other methods use the pointer
    // unchecked, so none may follow close().
    effect_ = nullptr;
    return result;
}

std::string Effect::text(VstInt32 opcode, VstInt32 index) {
    char buffer[256] = {};  // generous: many plug-ins write past the published limits
    dispatch(opcode, index, 0, buffer);
    // The search ends at 255 bytes, so a reply without a terminator still gives a bounded string.
    return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

std::vector<unsigned char> Effect::chunk(bool program) {
    void* data = nullptr;
    // The plug-in puts the address of its own buffer in `data` and returns the length. The bytes
    // are copied, so a later call cannot change what the test holds.
    const VstIntPtr size = dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

VstIntPtr Effect::setChunk(const void* data, VstIntPtr size, bool program) {
    return dispatch(effSetChunk, program ? 1 : 0, size, const_cast<void*>(data));
}

void Effect::process(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, VstInt32 frames) {
    run(effect_, in, out, frames);
}

void Effect::process(std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out, VstInt32 frames) {
    run(effect_, in, out, frames);
}

}  // namespace vsthost
