// The module's entry points and its factory of one class, the plug-in.
#include <cstring>
#include <new>

#include "velostra_vst3.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// By the VST 2 to VST 3 migration rule: "VST", the VST 2's unique ID 'vlra', then its name in
// lower case, so hosts that know the rule replace the VST 2 in saved projects with this class.
constexpr FUID kClassId{0x56535476, 0x6C726176, 0x656C6F73, 0x74726100};

constexpr const char* kVendor = "quillhaven";
constexpr const char* kName = "Velostra";
constexpr const char* kSubCategories = "Fx|Distortion|Stereo";
constexpr const char* kSdkVersion = "VST 3.7.14";

template <size_t N>
void copyText(char (&out)[N], const char* text) {
    std::strncpy(out, text, N - 1);
    out[N - 1] = 0;
}

template <size_t N>
void copyText(char16 (&out)[N], const char* text) {
    size_t i = 0;
    for (; text[i] && i + 1 < N; ++i) out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

template <typename Info>
void describeClass(Info& info) {
    std::memset(&info, 0, sizeof info);
    kClassId.toTUID(info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    copyText(info.category, kVstAudioEffectClass);
    copyText(info.name, kName);
}

template <typename Info>
void describeClassFully(Info& info) {
    describeClass(info);
    info.classFlags = 0;
    copyText(info.subCategories, kSubCategories);
    copyText(info.vendor, kVendor);
    copyText(info.version, VELOSTRA_VERSION);
    copyText(info.sdkVersion, kSdkVersion);
}

// One factory for the module's life: the first GetPluginFactory makes it, later ones share it.
class Factory final : public IPluginFactory3 {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (FUnknown::iid == iid || IPluginFactory::iid == iid || IPluginFactory2::iid == iid ||
            IPluginFactory3::iid == iid) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references_; }
    uint32 PLUGIN_API release() override { return --references_; }  // static: never freed

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        copyText(info->vendor, kVendor);
        info->flags = kDefaultFactoryFlags;
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        describeClass(*info);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        describeClassFully(*info);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        describeClassFully(*info);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!(kClassId == cid) || !iid) return kNoInterface;
        VelostraVst3* plugin = new (std::nothrow) VelostraVst3;
        if (!plugin) return kOutOfMemory;
        const tresult result = plugin->queryInterface(iid, obj);
        plugin->release();  // the host holds the reference queryInterface took, or none
        return result;
    }
    tresult PLUGIN_API setHostContext(FUnknown*) override { return kResultOk; }

private:
    std::atomic<uint32> references_{0};
};

Factory factory;

}  // namespace

extern "C" {

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    factory.addRef();
    return &factory;
}

#if defined(_WIN32)
SMTG_EXPORT_SYMBOL bool InitDll() { return true; }
SMTG_EXPORT_SYMBOL bool ExitDll() { return true; }
#elif defined(__APPLE__)
// The module needs nothing of its bundle (a CFBundleRef), so it keeps no count of the calls.
SMTG_EXPORT_SYMBOL bool bundleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool bundleExit() { return true; }
#else
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }
#endif

}  // extern "C"
