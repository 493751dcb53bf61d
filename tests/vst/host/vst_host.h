#pragma once

// A minimal VST 2.4 host for tests: loads a plug-in file by path and drives it only through the
// binary interface - the exported entry, the effect record, the dispatcher and the callbacks.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "module_file.h"
#endif

#include "aeffect.h"

namespace vsthost {

// What the host's callback answers to the plug-in's version query (0 refuses every instance).
void setHostVersionAnswer(VstIntPtr version);

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);  // throws std::runtime_error
    ~PluginLibrary();
#if defined(_WIN32)
    bool isMacBundle() const { return false; }
#else
    bool isMacBundle() const { return module_->isMacBundle(); }  // a macOS bundle's executable
#endif
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    using Entry = AEffect*(VSTCALLBACK*)(audioMasterCallback);
    Entry entry() const { return entry_; }
    const std::string& entryName() const { return entryName_; }
    // Entry points by name, null where the library has none.
    Entry symbol(const char* name) const;

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    std::unique_ptr<ModuleFile> module_;
#endif
    Entry entry_ = nullptr;
    std::string entryName_;
};

// One instance, closed on destruction unless the test closed it already.
class Effect {
public:
    explicit Effect(const PluginLibrary& library);  // throws when the entry gives no instance
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    AEffect* record() const { return effect_; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    VstIntPtr close();  // effClose; the record is gone afterwards

    std::string text(VstInt32 opcode, VstInt32 index = 0);
    VstIntPtr canDo(const char* capability) { return dispatch(effCanDo, 0, 0, const_cast<char*>(capability)); }
    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void resume() { dispatch(effMainsChanged, 0, 1); }
    void suspend() { dispatch(effMainsChanged, 0, 0); }
    void setParameter(VstInt32 index, float value) { effect_->setParameter(effect_, index, value); }
    float getParameter(VstInt32 index) { return effect_->getParameter(effect_, index); }
    std::vector<unsigned char> chunk(bool program = true);
    VstIntPtr setChunk(const void* data, VstIntPtr size, bool program = true);

    // Planar buffers: one per input and one per output of the record.
    void process(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, VstInt32 frames);
    void process(std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out, VstInt32 frames);

private:
    AEffect* effect_;
};

}  // namespace vsthost
