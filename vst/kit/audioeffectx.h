#pragma once

#include "audioeffect.h"

// The VST 2.x extensions: identity texts, capabilities, category and the later opcodes.
class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
        : AudioEffect(audioMaster, numPrograms, numParams) {}

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    void resume() override;

    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstInt32 canDo(char*) { return 0; }
    virtual VstPlugCategory getPlugCategory() { return kPlugCategUnknown; }
    virtual bool canParameterBeAutomated(VstInt32) { return true; }
    virtual VstInt32 getTailSize() { return 0; }
    virtual VstInt32 getCurrentMidiProgram(VstInt32, void*) { return -1; }

protected:
    // Asks the host for MIDI input; only a plug-in that can receive it does.
    void wantEvents() { callHost(audioMasterWantMidi, 0, 1); }
};
