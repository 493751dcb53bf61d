/*
 * Answers the text, category, capability and speaker opcodes itself and leaves the rest to the
 * base dispatcher; on resume it asks for events if the plug-in reports that it receives MIDI.
 */
#include "audioeffectx.h"

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
        case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
        case effGetPlugCategory: return getPlugCategory();
        case effGetEffectName: return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorString: return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetProductString: return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorVersion: return getVendorVersion();
        // With no question string the answer is -1, a plain no, because 0 means "don't know".
        case effCanDo: return ptr ? canDo(static_cast<char*>(ptr)) : -1;
        case effGetTailSize: return getTailSize();
        case effGetVstVersion: return kVstVersion;
        case effGetCurrentMidiProgram: return getCurrentMidiProgram(index, ptr);
        case effGetSpeakerArrangement:
            // No arrangement of our own: the host's two pointers are set to none.
            if (value) *reinterpret_cast<void**>(value) = nullptr;
            if (ptr) *static_cast<void**>(ptr) = nullptr;
            return 0;
        case effSetTotalSampleToProcess: return value;
        // effClose deletes this object inside the call, so no member may be touched afterwards.
        default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume() {
    // Only an exact 1 counts; canDo must not write to the literal.
    if (canDo(const_cast<char*>("receiveVstMidiEvent")) == 1) wantEvents();
}
