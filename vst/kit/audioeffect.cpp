#include "audioeffect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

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
            close();
            delete this;
            return 1;
        case effSetProgram:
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
        case effGetChunk: return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
        case effSetChunk: return ptr ? setChunk(ptr, static_cast<VstInt32>(value), index != 0) : 0;
        default: return 0;  // editor opcodes among them: there is no editor
    }
}

void AudioEffect::vst_strncpy(char* dst, const char* src, VstInt32 maxLen) {
    std::strncpy(dst, src, static_cast<size_t>(maxLen));
    dst[maxLen] = 0;
}

// The text fills maxLen places: a minus sign, the integer digits, a point that is always there,
// then as many fractional digits as still fit, truncated. The locale plays no part.
void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
    double v = value;
    if (std::isnan(v) || std::isinf(v)) {  // no digits to write; casting them to an integer is undefined
        vst_strncpy(text, std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf", maxLen);
        return;
    }
    if (v > 99999999.0 || v < -9999999.0) {
        vst_strncpy(text, "Huge!", maxLen);
        return;
    }
    char out[32];
    int n = 0;
    if (v < 0) {
        out[n++] = '-';
        v = -v;
    }
    const auto whole = static_cast<uint64_t>(v);
    double fraction = v - static_cast<double>(whole);  // exact: both parts of one double
    char digits[24];
    int d = 0;
    uint64_t w = whole;
    do {
        digits[d++] = static_cast<char>('0' + w % 10);
        w /= 10;
    } while (w);
    while (d) out[n++] = digits[--d];
    out[n++] = '.';
    while (n < maxLen && n < static_cast<int>(sizeof out) - 1) {
        fraction *= 10.0;  // exact for the few digits a float's fraction needs here
        const int digit = static_cast<int>(fraction);
        out[n++] = static_cast<char>('0' + digit);
        fraction -= digit;
    }
    out[n] = 0;
    vst_strncpy(text, out, maxLen);
}
