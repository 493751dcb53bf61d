/*
 * Presents the channel-processing routines as an Audio Unit that a host can open, query and run.
 * The constructor builds the elements and gives the global one its default values. Each processing
 * call then reads those values afresh, turns them and the sample rate into one set of
 * coefficients, starts the block on the channel's state and only then runs the samples. Kernels
 * share the unit's parameters, while every kernel keeps its own signal state.
 */
#include "Velostra.h"

#include <array>

#include "block_coefficients.h"
#include "parameters.h"
#include "single_channel_block.h"

namespace {

// The name a host shows, as a constant string that lives as long as the process; made once.
CFStringRef parameterName(AudioUnitParameterID id) {
    // A function-local static is initialized once even when several threads arrive together. The
    // index is not checked here, so id must be below kNumParameters, as GetParameterInfo ensures
    // before it calls.
    static const auto names = [] {
        std::array<CFStringRef, velostra::kNumParameters> n{};
        for (size_t i = 0; i < n.size(); ++i) n[i] = __CFStringMakeConstantString(velostra::kParameters[i].name);
        return n;
    }();
    return names[id];
}

}  // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it even when the build
// hides symbols.
extern "C" __attribute__((visibility("default"))) OSStatus VelostraEntry(ComponentParameters* params, Velostra* obj) {
    return ComponentEntryPoint<Velostra>::Dispatch(params, obj);
}

// The factory the plist names, as macOS's hosts open a unit.
extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface* VelostraFactory(
    const AudioComponentDescription* description) {
    return AUBaseFactory<Velostra>::Factory(description);
}

Velostra::Velostra(ComponentInstance component) : AUEffectBase(component) {
    // The order matters: the global element must exist before it can be given parameters, and the
    // IDs must exist before values can be stored under them.
    CreateElements();
    Globals()->UseIndexedParameters(velostra::kNumParameters);
    for (UInt32 id = 0; id < velostra::kNumParameters; ++id)
        SetParameter(id, velostra::kParameters[id].audioUnitDefault);
}

OSStatus Velostra::Initialize() {
    const OSStatus status = AUEffectBase::Initialize();
    // A failed base initialization is returned as it is, with no reset.
    if (status == noErr) Reset(kAudioUnitScope_Global, 0);
    return status;
}

OSStatus Velostra::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                    AudioUnitParameterInfo& outParameterInfo) {
    outParameterInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    // Besides refusing other scopes, this bounds the index into kParameters and into the name
    // table.
    if (inScope != kAudioUnitScope_Global || inParameterID >= velostra::kNumParameters) {
        return kAudioUnitErr_InvalidParameter;
    }
    const velostra::ParameterInfo& p = velostra::kParameters[inParameterID];
    outParameterInfo.cfNameString = parameterName(inParameterID);
    outParameterInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
    CFStringGetCString(outParameterInfo.cfNameString, outParameterInfo.name, sizeof outParameterInfo.name,
                       kCFStringEncodingUTF8);
    outParameterInfo.unit = kAudioUnitParameterUnit_Generic;
    outParameterInfo.minValue = p.shownMinimum;
    outParameterInfo.maxValue = p.shownMaximum;
    // The same field supplies the constructor's values, so the default a host shows is what a new
    // instance starts with.
    outParameterInfo.defaultValue = p.audioUnitDefault;
    return noErr;
}

// GetPropertyInfo in the base passes this status on, so a host learns that the property does not
// exist.
OSStatus Velostra::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

// No latency and no tail.
Float64 Velostra::GetLatency() { return 0.0; }
// SupportsTail returns true, so a host asking for the tail gets this zero instead of an
// invalid-property error.
Float64 Velostra::GetTailTime() { return 0.0; }

AUKernelBase* Velostra::NewKernel() { return new VelostraKernel(this); }

void Velostra::VelostraKernel::Reset() { velostra::resetChannelState(state); }

velostra::BlockCoefficients Velostra::VelostraKernel::coefficients() const {
    float published[velostra::kNumParameters];
    // Reading the unit on each call lets a parameter change take hold at the next block.
    for (UInt32 id = 0; id < velostra::kNumParameters; ++id) published[id] = mAudioUnit->GetParameter(id);
    return velostra::computeAudioUnitBlockCoefficients(published, mAudioUnit->GetSampleRate());
}

void Velostra::VelostraKernel::Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess,
                                       UInt32 inNumChannels, bool&) {
    const velostra::BlockCoefficients c = coefficients();
    velostra::beginBlock(state, c);
    velostra::processSingleChannel(c, state, inSourceP, inDestP, static_cast<int32_t>(inFramesToProcess),
                                   inNumChannels);
}

// The parameters are the unit's, global: both kernels would work out the same coefficients.
bool Velostra::VelostraKernel::ProcessPair(AUKernelBase& inSecond, const Float32* inSourceP, Float32* inDestP,
                                           const Float32* inSecondSourceP, Float32* inSecondDestP,
                                           UInt32 inFramesToProcess, UInt32 inNumChannels, bool&) {
    auto& second = static_cast<VelostraKernel&>(inSecond);  // NewKernel makes no other kind
    const velostra::BlockCoefficients c = coefficients();
    // Both states are started from the same coefficients before any sample runs.
    velostra::beginBlock(state, c);
    velostra::beginBlock(second.state, c);
    velostra::processChannelPair(c, state, second.state, inSourceP, inDestP, inSecondSourceP, inSecondDestP,
                                 static_cast<int32_t>(inFramesToProcess), inNumChannels);
    return true;
}
