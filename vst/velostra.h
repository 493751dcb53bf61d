#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "audioeffectx.h"
#include "channel_state.h"
#include "parameter_set.h"
#include "state_chunk.h"
#include "stereo_ahead.h"

// The VST 2.4 plug-in: four parameters, one program name, a 16-byte state chunk, and the effect
// core over a stereo pair in 32-bit and 64-bit samples.
class Velostra : public AudioEffectX {
public:
    explicit Velostra(audioMasterCallback audioMaster);
    ~Velostra() override;

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

    void setSampleRate(float sampleRate) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;

    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;
    VstPlugCategory getPlugCategory() override;

private:
    static bool isParameter(VstInt32 index) { return index >= 0 && index < velostra::kNumParameters; }

    struct Chunk {
        unsigned char bytes[velostra::kStateChunkBytes];
    };

    // Host threads may rename and read the program at once; each sees a whole name.
    std::mutex programNameMutex;
    char programName[kVstMaxProgNameLen + 1];
    std::set<std::string, std::less<>> canDoSet;  // looked up by view: canDo never allocates
    velostra::ParameterSet parameters;
    velostra::ChannelState left;
    velostra::ChannelState right;
    velostra::StereoAhead ahead;  // the audio thread's alone
    // One chunk buffer for each host thread that asks: a chunk being copied by one thread stays as
    // it is while another asks, and the address a thread got holds until that thread asks again.
    std::mutex chunkMutex;
    std::map<std::thread::id, Chunk> chunkBuffer;
};

AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
