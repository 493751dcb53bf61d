/*
 * Defines the records and calls that carry audio between host and plug-in. The host settles
 * arrangements and sample size, gives the rate through setupProcessing, then passes one
 * ProcessData for each block, with buffers and parameter changes together. The static asserts hold
 * the layouts to the offsets a separately compiled host uses.
 */
#pragma once

// The audio side of a component: arrangements, sample sizes, set-up and process().
#include <cstddef>

#include "ivstcomponent.h"
#include "ivstparameterchanges.h"

namespace Steinberg {
namespace Vst {

using SpeakerArrangement = uint64;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;

namespace SpeakerArr {
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = 1 << 19;
// An arrangement is a set of speaker bits, so 0x3 is two speakers, left and right; mono has a bit
// of its own and is not half of stereo.
constexpr SpeakerArrangement kStereo = 0x3;
}  // namespace SpeakerArr

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ComponentFlags : uint32 { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };
constexpr uint32 kNoTail = 0;

constexpr const char* kVstAudioEffectClass = "Audio Module Class";

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit for each channel, set when that channel is silent; a plug-in that writes sound must
    // clear it.
    uint64 silenceFlags;
    // Both members share one address, so a null test on either serves for both; symbolicSampleSize
    // in ProcessData tells which type the samples have.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

class IEventList;
struct ProcessContext;

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16, "ProcessSetup");
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16, "AudioBusBuffers");
// Five int32 take 20 bytes. With 8-byte pointers, padding moves inputs to 24 and seven pointers
// end at 80; with 4-byte pointers, 20 + 28 = 48.
static_assert(sizeof(ProcessData) == (sizeof(void*) == 8 ? 80 : 48), "ProcessData");
static_assert(offsetof(ProcessData, inputs) == (sizeof(void*) == 8 ? 24 : 20), "ProcessData.inputs");

class IAudioProcessor : public FUnknown {
public:
    // A refusal is not final: the host can ask getBusArrangement what the plug-in uses instead.
    virtual tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                  int32 numOuts) = 0;
    virtual tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 PLUGIN_API getLatencySamples() = 0;
    virtual tresult PLUGIN_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult PLUGIN_API setProcessing(TBool state) = 0;
    virtual tresult PLUGIN_API process(ProcessData& data) = 0;
    virtual uint32 PLUGIN_API getTailSamples() = 0;
    static constexpr FUID iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 PLUGIN_API getProcessContextRequirements() = 0;
    static constexpr FUID iid{0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0};
};

}  // namespace Vst
}  // namespace Steinberg
