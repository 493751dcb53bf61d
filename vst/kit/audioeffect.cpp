/*
 * Connects the C-style effect record a host calls to a C++ plug-in object. The constructor fills
 * the record with free functions and stores the object's address in it; apart from
 * processAccumulating, those functions fetch the object back and make a virtual call, so a derived
 * class's override runs. Opcodes take the dispatcher, which turns their loose arguments into typed
 * calls, while audio and parameter values have entries of their own. Calls to the host leave
 * through callHost.
 */
#include "audioeffect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The constructor stores an AudioEffect* in object, so the void* is cast back to exactly that
// type.
AudioEffect* effectOf(AEffect* e) { return static_cast<AudioEffect*>(e->object); }

// The host-facing entries. Nothing may unwind into the host, so the dispatcher, the one entry
// whose operations can allocate, answers 0 if anything throws.
VstIntPtr VSTCALLBACK dispatchEffect(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                     float opt) {
    try {
        return effectOf(e)->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// Fills the accumulating slot so that a host calling it finds a function rather than null; the
// outputs stay untouched.
void VSTCALLBACK processAccumulating(AEffect*, float**, float**, VstInt32) {}

void VSTCALLBACK processReplacingEffect(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    effectOf(e)->processReplacing(inputs, outputs, frames);
}

void VSTCALLBACK processDoubleReplacingEffect(AEffect* e, double** inputs, double** outputs, VstInt32 frames) {
    effectOf(e)->processDoubleReplacing(inputs, outputs, frames);
}

void VSTCALLBACK setParameterEffect(AEffect* e, VstInt32 index, float value) {
    effectOf(e)->setParameter(index, value);
}

float VSTCALLBACK getParameterEffect(AEffect* e, VstInt32 index) { return effectOf(e)->getParameter(index); }

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster(master), numPrograms(programs), numParams(params) {
    // Zeroing comes first: fields not assigned below, flags among them, then start at 0 until a
    // derived constructor sets them.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffect;
    cEffect.process = processAccumulating;
    cEffect.setParameter = setParameterEffect;
    cEffect.getParameter = getParameterEffect;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEffect;
    cEffect.processDoubleReplacing = processDoubleReplacingEffect;
}

AudioEffect::~AudioEffect() = default;

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // A text buffer, chunk or chunk address the host did not supply is neither read nor written.
    switch (opcode) {
        case effOpen: open(); return 0;
        case effClose:
            // close() runs while the object is whole. The delete also ends the record the host
            // holds, so nothing after it may touch a member.
            close();
            delete this;
            return 1;
        case effSetProgram:
            // Tested at full width, before the cast can cut the value down. With 3 programs, 0 to
            // 2 pass and 3 or -1 is ignored; with 0 programs nothing passes.
            if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram: return getProgram();
        case effSetProgramName:
            if (ptr) setProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetProgramName:
            if (ptr) getProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetParamLabel:
            if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
            return 0;
        case effGetParamDisplay:
            if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
            return 0;
        case effGetParamName:
            if (ptr) getParameterName(index, static_cast<char*>(ptr));
            return 0;
        case effSetSampleRate: setSampleRate(opt); return 0;
        case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
        case effMainsChanged:
            if (value)
                resume();
            else
                suspend();
            return 0;
        case effIdentify: return kEffectIdentify;
        // Here ptr receives the chunk's address and the result is its byte count; for effSetChunk
        // ptr is the data itself and value its size.
        case effGetChunk: return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
        case effSetChunk: return ptr ? setChunk(ptr, static_cast<VstInt32>(value), index != 0) : 0;
        default: return 0;  // editor opcodes among them: there is no editor
    }
}

void AudioEffect::vst_strncpy(char* dst, const char* src, VstInt32 maxLen) {
    // strncpy adds no terminator when src fills the count: with maxLen 4, "Default" leaves "Defa",
    // and dst[4] ends it.
    std::strncpy(dst, src, static_cast<size_t>(maxLen));
    dst[maxLen] = 0;
}
