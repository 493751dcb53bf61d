// Components known to the process, their instances, and the stand-in's bundle registration.
#include <dlfcn.h>

#include <AudioUnit/AudioUnit.h>

#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <string>

#include "component_record.h"

namespace {

// Guards both the registry list and factoryLoader. The accessors below read a component without
// it, because nothing here changes or removes an entry once it is in the list.
std::mutex registryMutex;
std::list<OpaqueAudioComponent> registry;  // stable addresses; components live as long as the process
// Null selects dlopen and dlsym.
AudioComponentFactoryLoader factoryLoader = nullptr;

// A zero field in want accepts anything. Wanting type 'aufx' with the other two codes zero
// therefore finds each registered effect, whatever its maker.
bool matches(const AudioComponentDescription& want, const AudioComponentDescription& have) {
    return (!want.componentType || want.componentType == have.componentType) &&
           (!want.componentSubType || want.componentSubType == have.componentSubType) &&
           (!want.componentManufacturer || want.componentManufacturer == have.componentManufacturer);
}

// The value after <key>KEY</key> within text, from a <string> or an <integer>.
bool plistValue(const std::string& text, const std::string& key, std::string& value) {
    // A plain text search, which takes the first occurrence of the key. For
    // <key>type</key><string>aufx</string> it finds the tag, reads the element name "string", and
    // returns "aufx".
    const std::string tag = "<key>" + key + "</key>";
    const size_t at = text.find(tag);
    if (at == std::string::npos) return false;
    size_t open = text.find('<', at + tag.size());
    const size_t close = text.find('>', open);
    // If open is npos, the search for '>' starts past the end and gives npos too, so both can be
    // tested together.
    if (open == std::string::npos || close == std::string::npos) return false;
    const std::string element = text.substr(open + 1, close - open - 1);
    // The name must match exactly, so an element with attributes or a self-closing one is refused.
    if (element != "string" && element != "integer") return false;
    const size_t end = text.find("</" + element + ">", close);
    if (end == std::string::npos) return false;
    // The text is taken as it stands, without trimming spaces or decoding entities.
    value = text.substr(close + 1, end - close - 1);
    return true;
}

// Packs four bytes with the first one highest: "aufx" becomes 0x61756678, the value of
// kAudioUnitType_Effect.
bool fourCharCode(const std::string& s, OSType& code) {
    if (s.size() != 4) return false;
    code = 0;
    // Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the bytes
    // already packed.
    for (char c : s) code = (code << 8) | static_cast<unsigned char>(c);
    return true;
}

}  // namespace

extern "C" {

void SetComponentInstanceStorage(ComponentInstance instance, Handle storage) { instance->storage = storage; }
Handle GetComponentInstanceStorage(ComponentInstance instance) { return instance->storage; }

// An AudioComponent has no version or can-do method: the version is its plist's, and it answers a
// selector when its Lookup gives a method.
ComponentResult CallComponentVersion(ComponentInstance instance) {
    if (!instance) return badComponentInstance;
    return static_cast<ComponentResult>(instance->component->version);
}

ComponentResult CallComponentCanDo(ComponentInstance instance, SInt16 selector) {
    if (!instance) return badComponentInstance;
    return instance->plugIn->Lookup(selector) ? 1 : 0;
}

// Reads the plist, checks its fields, finds the factory, and adds the component as the last step,
// so a failure that returns an error leaves the registry as it was. Registering the same bundle
// twice adds two entries.
OSStatus AudioComponentRegisterBundleAtPath(const char* bundlePath) {
    if (!bundlePath) return paramErr;
    const std::string bundle = bundlePath;
    std::ifstream plist(bundle + "/Contents/Info.plist");
    if (!plist) return kAudio_FileNotFoundError;
    std::stringstream contents;
    contents << plist.rdbuf();
    const std::string text = contents.str();

    std::string executable, type, subtype, manufacturer, name, version, factoryName;
    const size_t components = text.find("<key>AudioComponents</key>");
    if (components == std::string::npos || !plistValue(text, "CFBundleExecutable", executable)) {
        return kAudioUnitErr_InvalidFile;
    }
    // Searching from the AudioComponents key keeps keys that stand earlier in the plist from being
    // picked up. Since plistValue takes the first match, one component is registered per bundle.
    const std::string description = text.substr(components);
    OpaqueAudioComponent c{};
    // The order matters: || stops at the first failure, so the codes are converted only after
    // their strings have been read. The last test makes the executable a plain name directly under
    // Contents/MacOS.
    if (!plistValue(description, "type", type) || !plistValue(description, "subtype", subtype) ||
        !plistValue(description, "manufacturer", manufacturer) || !plistValue(description, "name", name) ||
        !plistValue(description, "version", version) || !plistValue(description, "factoryFunction", factoryName) ||
        !fourCharCode(type, c.description.componentType) || !fourCharCode(subtype, c.description.componentSubType) ||
        !fourCharCode(manufacturer, c.description.componentManufacturer) || executable.find('/') != std::string::npos) {
        return kAudioUnitErr_InvalidFile;
    }
    c.name = name;
    c.version = static_cast<UInt32>(std::stoul(version));

    const std::string path = bundle + "/Contents/MacOS/" + executable;
    AudioComponentFactoryLoader loader;
    {
        // The pointer is copied so that the lock is released before the loader runs. The mutex is
        // not recursive, so a loader that called back into the registry while it was held would
        // deadlock.
        std::lock_guard<std::mutex> lock(registryMutex);
        loader = factoryLoader;
    }
    if (loader) {
        c.factory = reinterpret_cast<AudioComponentFactoryFunction>(loader(path.c_str(), factoryName.c_str()));
        if (!c.factory) return kAudioUnitErr_InvalidFile;
    } else {
        // RTLD_NOW makes unresolved symbols fail here rather than during a later call. RTLD_LOCAL
        // keeps the bundle's symbols from being used to resolve those of libraries loaded later.
        c.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!c.library) return kAudioUnitErr_InvalidFile;
        c.factory = reinterpret_cast<AudioComponentFactoryFunction>(dlsym(c.library, factoryName.c_str()));
        if (!c.factory) {
            // The handle would otherwise be lost with the local c. On success it stays open, since
            // the factory's code lives in that library.
            dlclose(c.library);
            return kAudioUnitErr_InvalidFile;
        }
    }
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.push_back(c);
    return noErr;
}

void AudioComponentSetFactoryLoader(AudioComponentFactoryLoader loader) {
    std::lock_guard<std::mutex> lock(registryMutex);
    factoryLoader = loader;
}

AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    std::lock_guard<std::mutex> lock(registryMutex);
    // False while the loop is still looking for inComponent. With A, B and C registered and
    // inComponent A, the first pass flips it and skips A, so matching starts at B. A component not
    // in the list gives null.
    bool passed = inComponent == nullptr;
    for (auto& c : registry) {
        if (!passed) {
            passed = &c == inComponent;
            continue;
        }
        if (!inDesc || matches(*inDesc, c.description)) return &c;
    }
    return nullptr;
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc) {
    if (!inComponent || !outDesc) return paramErr;
    *outDesc = inComponent->description;
    return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion) {
    if (!inComponent || !outVersion) return paramErr;
    *outVersion = inComponent->version;
    return noErr;
}

OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName) {
    if (!inComponent || !outName) return paramErr;
    *outName = CFStringCreateWithCString(kCFAllocatorDefault, inComponent->name.c_str(), kCFStringEncodingUTF8);
    return noErr;
}

// The factory once per instance, then its Open; a failed Open has freed what the factory made.
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
    if (!inComponent || !outInstance) return paramErr;
    // The factory gets the registered description, not the one the host searched with.
    AudioComponentPlugInInterface* plugIn = inComponent->factory(&inComponent->description);
    if (!plugIn) return kAudioUnitErr_FailedInitialization;
    // The record must exist before Open, which receives it as the instance handle. Its storage
    // starts null.
    auto* instance = new ComponentInstanceRecord{inComponent, nullptr, plugIn};
    const OSStatus status = plugIn->Open(plugIn, instance);
    if (status != noErr) {
        delete instance;
        return status;
    }
    *outInstance = instance;
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
    if (!inInstance) return paramErr;
    // Close comes before the delete because the unit may still use its instance handle while
    // closing.
    const OSStatus status = inInstance->plugIn->Close(inInstance->plugIn);
    if (status == noErr) delete inInstance;  // a unit that refuses to close stays open
    return status;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
    return inInstance ? inInstance->component : nullptr;
}

}  // extern "C"
