#pragma once

// Stand-in for the platform kit's effect base: one input and one output bus of equal channel
// count, one kernel per channel, bypass and in-place processing.
#include <memory>
#include <vector>

#include "AUBase.h"

class AUEffectBase;

// The per-channel processor that an effect supplies through NewKernel.
class AUKernelBase {
public:
    explicit AUKernelBase(AUEffectBase* inAudioUnit) : mAudioUnit(inAudioUnit) {}
    virtual ~AUKernelBase() = default;
    virtual void Reset() {}
    // `inNumChannels` is the distance between successive samples of the kernel's channel, in the
    // source and in the destination alike.
    virtual void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, UInt32 inNumChannels,
                         bool& ioSilence) = 0;
    // This kernel's channel and the next one's at once, where the kernel can do that and give
    // each the samples its own Process would: true if it did. `inSecond` was made by the same
    // unit's NewKernel.
    virtual bool ProcessPair(AUKernelBase& /*inSecond*/, const Float32* /*inSourceP*/, Float32* /*inDestP*/,
                             const Float32* /*inSecondSourceP*/, Float32* /*inSecondDestP*/,
                             UInt32 /*inFramesToProcess*/, UInt32 /*inNumChannels*/, bool& /*ioSilence*/) {
        return false;
    }

    void SetChannelNum(UInt32 inChannel) { mChannelNum = inChannel; }

protected:
    AUEffectBase* mAudioUnit;
    UInt32 mChannelNum = 0;
};

class AUEffectBase : public AUBase {
public:
    explicit AUEffectBase(ComponentInstance inInstance, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, UInt32 inDataSize) override;
    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames,
                    AudioBufferList& ioOutput) override;

    virtual AUKernelBase* NewKernel() { return nullptr; }

    Float64 GetSampleRate() { return Output(0).GetStreamFormat().mSampleRate; }
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) { return Globals()->GetParameter(id); }
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) { Globals()->SetParameter(id, value); }
    using AUBase::SetParameter;

protected:
    // Runs every kernel over its channel for frames [first, first + count), two at a time where
    // they can (ProcessPair).
    void ProcessBufferLists(const AudioBufferList& inBuffer, AudioBufferList& outBuffer, UInt32 first, UInt32 count,
                            bool& ioSilence);

private:
    std::vector<std::unique_ptr<AUKernelBase>> mKernelList;
    bool mBypassEffect = false;
    bool mProcessesInPlace;
};
