/*
 * Implements the plug-in over the shared effect core: parameter changes go into one parameter set,
 * which the audio calls hand to processStereoBlock with the sample rate and the state of both
 * channels. Saving and restoring a chunk work on that same set, so host automation and saved state
 * meet there. The program name sits apart under its own mutex, and the constructor completes the
 * effect record before the host can see it.
 */
#include "velostra.h"

#include <cmath>
#include <string_view>

#include "state_chunk.h"
#include "stereo_block.h"
#include "value_text.h"

using velostra::kNumParameters;

namespace {

// Hosts recognise a plug-in in saved projects by this number, so it has to stay the same between
// releases.
constexpr VstInt32 kUniqueId = fourCharCode('v', 'l', 'r', 'a');

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) { return new Velostra(audioMaster); }

// Passing 0 programs makes the base dispatcher ignore effSetProgram. The setters below replace the
// base's record defaults, such as its single input. The name needs no lock yet, as no other thread
// can reach the object.
Velostra::Velostra(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 0, kNumParameters) {
    left.highpassMemory = 0.0;
    right.highpassMemory = 0.0;
    velostra::seedNoiseState(left);
    velostra::seedNoiseState(right);
    canDoSet.insert("plugAsChannelInsert");
    canDoSet.insert("plugAsSend");
    canDoSet.insert("x2in2out");
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canProcessReplacing();
    canDoubleReplacing();
    programsAreChunks(true);
    vst_strncpy(programName, "Default", kVstMaxProgNameLen);
}

Velostra::~Velostra() = default;

// Both sample widths use the same channel states, so a switch between them carries on from the
// last block. The rate is read anew for each block.
void Velostra::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    velostra::processStereoBlock(parameters, getSampleRate(), {left, right, &ahead}, inputs, outputs, sampleFrames);
}

void Velostra::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    velostra::processStereoBlock(parameters, getSampleRate(), {left, right, &ahead}, inputs, outputs, sampleFrames);
}

// A rate that is not a positive number would make every coefficient NaN: the last good rate stays.
void Velostra::setSampleRate(float sampleRate) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0f) AudioEffectX::setSampleRate(sampleRate);
}

// Indexes come straight from the host: with four parameters, -1 and 4 are dropped here, and
// getParameter answers 0 for them.
void Velostra::setParameter(VstInt32 index, float value) {
    if (isParameter(index)) parameters.set(index, value);
}

float Velostra::getParameter(VstInt32 index) { return isParameter(index) ? parameters.get(index) : 0.0f; }

void Velostra::setProgramName(char* name) {
    std::lock_guard<std::mutex> lock(programNameMutex);
    vst_strncpy(programName, name, kVstMaxProgNameLen);
}

void Velostra::getProgramName(char* name) {
    std::lock_guard<std::mutex> lock(programNameMutex);
    vst_strncpy(name, programName, kVstMaxProgNameLen);
}

void Velostra::getParameterLabel(VstInt32 index, char* label) {
    if (isParameter(index)) vst_strncpy(label, "", kVstMaxParamStrLen);
}

void Velostra::getParameterDisplay(VstInt32 index, char* text) {
    if (isParameter(index)) velostra::valueText(index, parameters.get(index), text, kVstMaxParamStrLen + 1);
}

void Velostra::getParameterName(VstInt32 index, char* text) {
    if (isParameter(index)) vst_strncpy(text, velostra::kParameters[index].vstName, kVstMaxParamStrLen);
}

VstInt32 Velostra::getChunk(void** data, bool) {
    Chunk* chunk;
    {
        std::lock_guard<std::mutex> lock(chunkMutex);  // the map's nodes stay where they are
        // A thread's first request adds its entry, which can allocate. If that throws, *data has
        // not been written and the dispatcher answers 0.
        chunk = &chunkBuffer[std::this_thread::get_id()];
    }
    // Written outside the lock, since only the calling thread uses this buffer.
    velostra::writeStateChunk(parameters, chunk->bytes);
    *data = chunk->bytes;
    return static_cast<VstInt32>(sizeof chunk->bytes);
}

// A chunk that cannot be one this plug-in wrote (too short, bytes in the other order, values that
// are no settings) changes nothing; one that can is restored whole, each value clamped to 0..1.
VstInt32 Velostra::setChunk(void* data, VstInt32 byteSize, bool) {
    // Filled apart from the live parameters, so a refused chunk leaves them as they were.
    float values[kNumParameters];
    if (velostra::readStateChunk(data, byteSize, values)) {
        for (int i = 0; i < kNumParameters; ++i) parameters.set(i, values[i]);
    }
    return 0;
}

bool Velostra::getEffectName(char* name) {
    vst_strncpy(name, "Velostra", kVstMaxEffectNameLen);
    return true;
}

bool Velostra::getVendorString(char* text) {
    vst_strncpy(text, "quillhaven", kVstMaxVendorStrLen);
    return true;
}

bool Velostra::getProductString(char* text) {
    vst_strncpy(text, "quillhaven Velostra", kVstMaxProductStrLen);
    return true;
}

// 1000 for 1.0.0: a digit each for the major, minor and patch numbers, as hosts read it.
VstInt32 Velostra::getVendorVersion() {
    // Minor and patch must stay below 10: 1.2.3 gives 1230, but 1.10.0 would give 2000, the same
    // as 2.0.0.
    return VELOSTRA_VERSION_MAJOR * 1000 + VELOSTRA_VERSION_MINOR * 100 + VELOSTRA_VERSION_PATCH * 10;
}

// A capability outside the set gets -1, a definite no, where the base class answers 0.
VstInt32 Velostra::canDo(char* text) { return canDoSet.find(std::string_view(text)) != canDoSet.end() ? 1 : -1; }

VstPlugCategory Velostra::getPlugCategory() { return kPlugCategEffect; }
