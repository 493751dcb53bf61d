// The public Audio Unit host calls: each asks the unit's Lookup for its selector's method and calls
// it with the call's own prototype, the plug-in interface as self.
#include <AudioUnit/AudioUnit.h>

#include "component_record.h"

namespace {

// Args is deduced from the values passed and becomes the type of the method being called, so each
// wrapper must pass exactly the types and order of its prototype. AudioUnitReset, for example,
// deduces two UInt32 values and calls an OSStatus (*)(void*, UInt32, UInt32). A literal of another
// type would silently change that signature.
template <typename... Args>
OSStatus callUnit(AudioUnit unit, SInt16 selector, Args... args) {
    // Needed before the dereference below; it also gives a null unit a status distinct from an
    // unanswered selector.
    if (!unit) return badComponentInstance;
    // Looked up again on each call, so nothing is cached per unit.
    AudioComponentMethod method = unit->plugIn->Lookup(selector);
    if (!method) return badComponentSelector;
    // The cast replaces the variadic type that Lookup returns. Calling through the variadic type
    // would promote a Float32 argument to double, and the method would read the wrong bits.
    return reinterpret_cast<OSStatus (*)(void*, Args...)>(method)(unit->plugIn, args...);
}

}  // namespace

extern "C" {

// With no further arguments the pack is empty, so the method is called with the plug-in interface
// alone.
OSStatus AudioUnitInitialize(AudioUnit inUnit) { return callUnit(inUnit, kAudioUnitInitializeSelect); }

OSStatus AudioUnitUninitialize(AudioUnit inUnit) { return callUnit(inUnit, kAudioUnitUninitializeSelect); }

OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable) {
    return callUnit(inUnit, kAudioUnitGetPropertyInfoSelect, inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    // The data pointer and size go through unchanged; checking the size is left to the unit.
    return callUnit(inUnit, kAudioUnitGetPropertySelect, inID, inScope, inElement, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    return callUnit(inUnit, kAudioUnitSetPropertySelect, inID, inScope, inElement, inData, inDataSize);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                      void* inProcUserData) {
    // Listeners are registered per property ID, so no scope or element is passed; the listener
    // receives those when it is called.
    return callUnit(inUnit, kAudioUnitAddPropertyListenerSelect, inID, inProc, inProcUserData);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc, void* inProcUserData) {
    return callUnit(inUnit, kAudioUnitRemovePropertyListenerWithUserDataSelect, inID, inProc, inProcUserData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
    return callUnit(inUnit, kAudioUnitAddRenderNotifySelect, inProc, inProcUserData);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
    return callUnit(inUnit, kAudioUnitRemoveRenderNotifySelect, inProc, inProcUserData);
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    return callUnit(inUnit, kAudioUnitGetParameterSelect, inID, inScope, inElement, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
    // inValue must stay a Float32 here, since its type selects how the method receives it.
    return callUnit(inUnit, kAudioUnitSetParameterSelect, inID, inScope, inElement, inValue, inBufferOffsetInFrames);
}

OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents) {
    // The count is in events, not bytes, and the array is passed by pointer without a copy.
    return callUnit(inUnit, kAudioUnitScheduleParametersSelect, inParameterEvent, inNumParamEvents);
}

OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    // The result is the unit's own status, unless the unit is null or has no render method. No
    // buffer is allocated or checked on the way.
    return callUnit(inUnit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames,
                    ioData);
}

OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement) {
    return callUnit(inUnit, kAudioUnitResetSelect, inScope, inElement);
}

}  // extern "C"
