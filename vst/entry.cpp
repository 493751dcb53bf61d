// The library's entry points: VSTPluginMain, exported a second time as `main` for older hosts.
#include <new>

#include "velostra.h"

#if defined(_WIN32)
#include <windows.h>
#define VST_EXPORT extern "C"  // exported through the .def file, which also adds `main`
#else
#define VST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VST_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        AudioEffect* effect = createEffectInstance(audioMaster);
        return effect ? effect->getAeffect() : nullptr;
    } catch (...) {  // out of memory: the host gets no instance, and nothing unwinds into it
        return nullptr;
    }
}

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#elif !defined(__APPLE__)  // a Mac host looks for VSTPluginMain alone
// `main` cannot be defined as an ordinary C++ function; the second name is an assembler alias.
__asm__(".globl main\n\t.type main, @function\n\t.set main, VSTPluginMain");
#endif
