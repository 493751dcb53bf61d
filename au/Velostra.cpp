#include "Velostra.h"

#include "block_coefficients.h"
#include "single_channel_block.h"
#include "parameter_set.h"

using velostra::kParamDensity;
using velostra::kParamDryWet;
using velostra::kParamHighpass;
using velostra::kParamOutput;

namespace {

const CFStringRef kParameterAName = CFSTR("Density");
const CFStringRef kParameterBName = CFSTR("Highpass");
const CFStringRef kParameterCName = CFSTR("Output");
const CFStringRef kParameterDName = CFSTR("Dry/Wet");

struct PublishedParameter {
    CFStringRef name;
    AudioUnitParameterValue minimum, maximum, defaultValue;
};
const PublishedParameter kParameters[velostra::kNumParameters] = {
    {kParameterAName, -1.0f, 4.0f, 0.0f},  // the shown Density; drive is this plus 1
    {kParameterBName, 0.0f, 1.0f, 0.0f},
    {kParameterCName, 0.0f, 1.0f, 1.0f},
    {kParameterDName, 0.0f, 1.0f, 1.0f},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) OSStatus VelostraEntry(ComponentParameters* params, Velostra* obj) {
    return ComponentEntryPoint<Velostra>::Dispatch(params, obj);
}

Velostra::Velostra(ComponentInstance component) : AUEffectBase(component) {
    CreateElements();
    Globals()->UseIndexedParameters(velostra::kNumParameters);
    for (UInt32 id = 0; id < velostra::kNumParameters; ++id) SetParameter(id, kParameters[id].defaultValue);
}

OSStatus Velostra::Initialize() {
    const OSStatus status = AUEffectBase::Initialize();
    if (status == noErr) Reset(kAudioUnitScope_Global, 0);
    return status;
}

OSStatus Velostra::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   UInt32& outDataSize, Boolean& outWritable) {
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus Velostra::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                               void* outData) {
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus Velostra::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                    AudioUnitParameterInfo& outParameterInfo) {
    outParameterInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (inScope != kAudioUnitScope_Global || inParameterID >= velostra::kNumParameters) {
        return kAudioUnitErr_InvalidParameter;
    }
    const PublishedParameter& p = kParameters[inParameterID];
    outParameterInfo.cfNameString = p.name;
    outParameterInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
    CFStringGetCString(p.name, outParameterInfo.name, sizeof outParameterInfo.name, kCFStringEncodingUTF8);
    outParameterInfo.unit = kAudioUnitParameterUnit_Generic;
    outParameterInfo.minValue = p.minimum;
    outParameterInfo.maxValue = p.maximum;
    outParameterInfo.defaultValue = p.defaultValue;
    return noErr;
}

OSStatus Velostra::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

// No latency and no tail, each a count of zero samples in seconds.
Float64 Velostra::GetLatency() { return 0 * (1.0 / GetSampleRate()); }
Float64 Velostra::GetTailTime() { return 0 * (1.0 / GetSampleRate()); }

AUKernelBase* Velostra::NewKernel() { return new VelostraKernel(this); }

void Velostra::VelostraKernel::Reset() { velostra::resetChannelState(state); }

void Velostra::VelostraKernel::Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess,
                                       UInt32 inNumChannels, bool&) {
    float value[velostra::kNumParameters];
    for (UInt32 id = 0; id < velostra::kNumParameters; ++id) {
        const PublishedParameter& p = kParameters[id];
        value[id] = velostra::withinRange(mAudioUnit->GetParameter(id), p.minimum, p.maximum, p.defaultValue);
    }
    velostra::BlockCoefficients c;
    c.overallScale = mAudioUnit->GetSampleRate() * 2.2675736961451248e-05;
    // x * x is exact for a float, so x * x * x is the correctly rounded pow(x, 3.0).
    const double highpass = value[kParamHighpass];
    c.highpassCoefficient = (highpass * highpass * highpass) / c.overallScale;
    c.drive = static_cast<double>(value[kParamDensity]) + 1.0;
    c.outputGain = value[kParamOutput];
    c.wetGain = value[kParamDryWet];
    c.dryGain = 1.0 - c.wetGain;
    velostra::completeBlockCoefficients(c);
    velostra::beginBlock(state, c);
    velostra::processSingleChannel(c, state, inSourceP, inDestP, static_cast<int32_t>(inFramesToProcess), inNumChannels);
}
