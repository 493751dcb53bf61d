/*
 * Supplies the defaults a plug-in builds on: apart from 32-bit processReplacing, which it must
 * write itself, the operations already do nothing, store a setting or give a neutral answer. A
 * derived constructor completes the effect record through the setters and flag helpers, and
 * getAeffect then hands that record to the host, whose later calls arrive as the virtual
 * operations.
 */
#pragma once

#include "aeffect.h"

// Base of a VST 2.4 plug-in: owns the effect record the host sees, routes the record's calls to
// virtual operations, and answers every opcode a plug-in does not take over.
class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Virtual because effClose deletes the plug-in through this base type.
    virtual ~AudioEffect();

    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    // An override must call this one for getSampleRate to report the new rate.
    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void setBlockSize(VstInt32 newBlockSize) { blockSize = newBlockSize; }

    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void processDoubleReplacing(double**, double**, VstInt32) {}

    virtual void setParameter(VstInt32, float) {}
    virtual float getParameter(VstInt32) { return 0.0f; }

    // The dispatcher has already checked the range; a direct caller gets no check.
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(char*) {}
    // The text defaults write one NUL, so the host reads an empty text instead of whatever its
    // buffer held.
    virtual void getProgramName(char* name) { *name = 0; }
    virtual void getParameterLabel(VstInt32, char* label) { *label = 0; }
    virtual void getParameterDisplay(VstInt32, char* text) { *text = 0; }
    virtual void getParameterName(VstInt32, char* text) { *text = 0; }
    virtual VstInt32 getChunk(void**, bool) { return 0; }
    virtual VstInt32 setChunk(void*, VstInt32, bool) { return 0; }

    // Points into this object, so it is valid only until effClose.
    AEffect* getAeffect() { return &cEffect; }
    float getSampleRate() const { return sampleRate; }

    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

    // Copies at most maxLen characters, pads with NULs and terminates: maxLen + 1 bytes written.
    static void vst_strncpy(char* dst, const char* src, VstInt32 maxLen);

protected:
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    audioMasterCallback audioMaster;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    AEffect cEffect;

private:
    // Changes one flag and keeps the others: with flags 0x30, clearing 0x10 leaves 0x20.
    void setFlag(VstInt32 flag, bool state) {
        cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }
};
