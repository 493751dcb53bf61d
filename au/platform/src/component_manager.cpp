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

// Guards the list's links during registration and search. It is not recursive, so code holding it
// must not call back into either.
std::mutex registryMutex;
std::list<OpaqueAudioComponent> registry;  // stable addresses; components live as long as the process

// A zero field in want is a wildcard. The flags and their mask take no part in the comparison.
bool matches(const AudioComponentDescription& want, const AudioComponentDescription& have) {
    return (!want.componentType || want.componentType == have.componentType) &&
           (!want.componentSubType || want.componentSubType == have.componentSubType) &&
           (!want.componentManufacturer || want.componentManufacturer == have.componentManufacturer);
}

// The value after <key>KEY</key> within text, from a <string> or an <integer>.
bool plistValue(const std::string& text, const std::string& key, std::string& value) {
    const std::string tag = "<key>" + key + "</key>";
    const size_t at = text.find(tag);
    if (at == std::string::npos) return false;
    // Searching for the next tag skips whitespace between the key and its value, so
    // <key>type</key> followed on a new line by <string>aufx</string> yields "aufx".
    size_t open = text.find('<', at + tag.size());
    // If open is npos, this search also gives npos, so the check below covers both.
    const size_t close = text.find('>', open);
    if (open == std::string::npos || close == std::string::npos) return false;
    const std::string element = text.substr(open + 1, close - open - 1);
    if (element != "string" && element != "integer") return false;
    const size_t end = text.find("</" + element + ">", close);
    if (end == std::string::npos) return false;
    // Written only on success; every earlier return leaves the caller's string as it was.
    value = text.substr(close + 1, end - close - 1);
    return true;
}

// Packs the first character highest: "aufx" becomes 0x61756678. The unsigned char cast stops a
// byte above 0x7F from sign-extending over the characters already packed.
bool fourCharCode(const std::string& s, OSType& code) {
    if (s.size() != 4) return false;
    code = 0;
    for (char c : s) code = (code << 8) | static_cast<unsigned char>(c);
    return true;
}

}  // namespace

extern "C" {

// A component calls this while handling the open selector; later calls then hand the stored value
// to its entry as the second argument.
void SetComponentInstanceStorage(ComponentInstance instance, Handle storage) { instance->storage = storage; }
Handle GetComponentInstanceStorage(ComponentInstance instance) { return instance->storage; }

ComponentResult CallComponentVersion(ComponentInstance instance) {
    if (!instance) return badComponentInstance;
    return ComponentCall<0>(kComponentVersionSelect, instance).send();
}

ComponentResult CallComponentCanDo(ComponentInstance instance, SInt16 selector) {
    if (!instance) return badComponentInstance;
    // selector stays 16 bits wide, so the slot holds its two bytes and zeros above: -1 is stored
    // as 0xFFFF, and the receiver must read it back as an SInt16.
    return ComponentCall<1>(kComponentCanDoSelect, instance, selector).send();
}

OSStatus AudioComponentRegisterBundleAtPath(const char* bundlePath) {
    if (!bundlePath) return paramErr;
    const std::string bundle = bundlePath;
    std::ifstream plist(bundle + "/Contents/Info.plist");
    if (!plist) return kAudio_FileNotFoundError;
    std::stringstream contents;
    contents << plist.rdbuf();
    const std::string text = contents.str();

    std::string executable, type, subtype, manufacturer, name, version, entryName;
    const size_t components = text.find("<key>AudioComponents</key>");
    // The executable is looked up in the whole plist because it is a bundle-level key, outside the
    // AudioComponents section.
    if (components == std::string::npos || !plistValue(text, "CFBundleExecutable", executable)) {
        return kAudioUnitErr_InvalidFile;
    }
    // Cutting the text here keeps short keys such as "name" or "version" from matching earlier
    // entries. Each lookup takes the first match, so one component is registered per bundle.
    const std::string description = text.substr(components);
    OpaqueAudioComponent c{};
    // An executable name containing a slash is refused, so the binary is looked up directly inside
    // Contents/MacOS.
    if (!plistValue(description, "type", type) || !plistValue(description, "subtype", subtype) ||
        !plistValue(description, "manufacturer", manufacturer) || !plistValue(description, "name", name) ||
        !plistValue(description, "version", version) || !plistValue(description, "factoryFunction", entryName) ||
        !fourCharCode(type, c.description.componentType) || !fourCharCode(subtype, c.description.componentSubType) ||
        !fourCharCode(manufacturer, c.description.componentManufacturer) || executable.find('/') != std::string::npos) {
        return kAudioUnitErr_InvalidFile;
    }
    c.name = name;
    c.version = static_cast<UInt32>(std::stoul(version));

    // RTLD_NOW makes unresolved functions fail here, not at a later call. RTLD_LOCAL keeps the
    // bundle's symbols private, so several bundles can export the same entry name.
    c.library = dlopen((bundle + "/Contents/MacOS/" + executable).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!c.library) return kAudioUnitErr_InvalidFile;
    c.entry = reinterpret_cast<ComponentRoutineProcPtr>(dlsym(c.library, entryName.c_str()));
    if (!c.entry) {
        dlclose(c.library);
        return kAudioUnitErr_InvalidFile;
    }
    // Locked only after loading, so the bundle's static initialisers, which run inside dlopen, can
    // search the registry without deadlock. Registering a bundle twice adds two entries.
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.push_back(c);
    return noErr;
}

AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    std::lock_guard<std::mutex> lock(registryMutex);
    // Becomes true once the search has gone past inComponent; null starts at the front. With A, B,
    // C registered, passing A skips A and tests B, then C. A pointer not in the list never sets
    // it, so the result is null.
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

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
    if (!inComponent || !outInstance) return paramErr;
    // Storage starts null and the component fills it during open. The record must exist first,
    // since its address is what the open call passes in params[0].
    auto* instance = new ComponentInstanceRecord{inComponent, nullptr};
    ComponentCall<0> open(kComponentOpenSelect, instance);
    const OSStatus status = open.send();
    // On failure the record is freed and *outInstance is left untouched.
    if (status != noErr) {
        delete instance;
        return status;
    }
    *outInstance = instance;
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
    if (!inInstance) return paramErr;
    ComponentCall<0> close(kComponentCloseSelect, inInstance);
    // The record must outlive this call, which reads both the entry and the storage through it.
    const OSStatus status = close.send();
    if (status == noErr) delete inInstance;  // a unit that refuses to close stays open
    return status;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
    return inInstance ? inInstance->component : nullptr;
}

}  // extern "C"
