/*
 * Runs a one-input, one-output effect by giving each channel a kernel of its own. Initialize
 * checks the stream formats and fills the kernel list, which Render then walks and Cleanup
 * empties. Render pulls the input first, then either passes it through on bypass or sends it slice
 * by slice through ProcessBufferLists, cut where parameter events fall. The bypass and in-place
 * flags, set as properties, choose that path and the buffers it works on.
 */
#include "AUEffectBase.h"

#include <cstring>

namespace {

// Widening to size_t first keeps the product out of 32-bit arithmetic. 512 frames of a two-channel
// interleaved buffer give 512 * 2 * 4 = 4096 bytes.
size_t BytesOf(const AudioBuffer& buffer, UInt32 frames) {
    return size_t(frames) * buffer.mNumberChannels * sizeof(Float32);
}

}  // namespace

// No kernels are made here: NewKernel is virtual, and a call from this constructor would not reach
// a derived unit's override.
AUEffectBase::AUEffectBase(ComponentInstance inInstance, bool inProcessesInPlace)
    : AUBase(inInstance, 1, 1), mProcessesInPlace(inProcessesInPlace) {}

AUEffectBase::~AUEffectBase() = default;

// Input and output must carry the same, non-zero number of channels in the same layout.
OSStatus AUEffectBase::Initialize() {
    const AudioStreamBasicDescription& in = Input(0).GetStreamFormat();
    const AudioStreamBasicDescription& out = Output(0).GetStreamFormat();
    if (in.mChannelsPerFrame != out.mChannelsPerFrame || out.mChannelsPerFrame == 0 ||
        IsInterleaved(in) != IsInterleaved(out)) {
        return kAudioUnitErr_FormatNotSupported;
    }
    const UInt32 channels = out.mChannelsPerFrame;
    // Kernels still in the list are kept with their state, so going from two channels to one drops
    // only the last. The list owns what NewKernel returns.
    if (mKernelList.size() > channels) mKernelList.resize(channels);
    while (mKernelList.size() < channels) mKernelList.emplace_back(NewKernel());
    for (UInt32 i = 0; i < channels; ++i) {
        // NewKernel returns null unless overridden, so a slot can be empty.
        if (mKernelList[i]) mKernelList[i]->SetChannelNum(i);
    }
    return noErr;
}

void AUEffectBase::Cleanup() { mKernelList.clear(); }

// Every kernel is reset whatever scope or element was asked for; those two matter only to the base
// call.
OSStatus AUEffectBase::Reset(AudioUnitScope inScope, AudioUnitElement inElement) {
    for (auto& kernel : mKernelList) {
        if (kernel) kernel->Reset();
    }
    return AUBase::Reset(inScope, inElement);
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                       UInt32& outDataSize, Boolean& outWritable) {
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        // These two properties exist on the global scope alone, so another scope is refused here
        // and not passed to the base.
        if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   void* outData) {
    if (inScope == kAudioUnitScope_Global) {
        if (inID == kAudioUnitProperty_BypassEffect) {
            *static_cast<UInt32*>(outData) = mBypassEffect ? 1 : 0;
            return noErr;
        }
        if (inID == kAudioUnitProperty_InPlaceProcessing) {
            *static_cast<UInt32*>(outData) = mProcessesInPlace ? 1 : 0;
            return noErr;
        }
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   const void* inData, UInt32 inDataSize) {
    if (inScope == kAudioUnitScope_Global &&
        (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)) {
        // The size is checked before four bytes are read from the caller's data.
        if (inDataSize < sizeof(UInt32)) return paramErr;
        const bool on = *static_cast<const UInt32*>(inData) != 0;
        if (inID == kAudioUnitProperty_InPlaceProcessing) {
            mProcessesInPlace = on;
            return noErr;
        }
        // Coming out of bypass starts the kernels afresh.
        if (mBypassEffect && !on && IsInitialized()) Reset(kAudioUnitScope_Global, 0);
        // Stored last, because the test above compares the old value with the new one.
        mBypassEffect = on;
        return noErr;
    }
    return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

void AUEffectBase::ProcessBufferLists(const AudioBufferList& in, AudioBufferList& out, UInt32 first, UInt32 count,
                                      bool& ioSilence) {
    const UInt32 channels = Output(0).NumberChannels();
    const bool interleaved = out.mNumberBuffers == 1 && channels > 1;
    bool allSilent = true;
    // Interleaved samples of one channel lie a whole frame apart. With two channels and first =
    // 100, channel 1 starts at sample 100 * 2 + 1 = 201; in separate buffers it starts at 100 of
    // its own.
    const UInt32 stride = interleaved ? channels : 1;
    auto sourceOf = [&](UInt32 i) {
        return static_cast<const Float32*>(in.mBuffers[interleaved ? 0 : i].mData) + first * stride +
               (interleaved ? i : 0);
    };
    auto destinationOf = [&](UInt32 i) {
        return static_cast<Float32*>(out.mBuffers[interleaved ? 0 : i].mData) + first * stride + (interleaved ? i : 0);
    };
    for (UInt32 i = 0; i < mKernelList.size(); ++i) {
        if (!mKernelList[i]) continue;  // a unit without kernels processes nothing
        // Each kernel starts from the caller's flag, so one channel's answer does not leak into
        // the next.
        bool silent = ioSilence;
        if (i + 1 < mKernelList.size() && mKernelList[i + 1] &&
            mKernelList[i]->ProcessPair(*mKernelList[i + 1], sourceOf(i), destinationOf(i), sourceOf(i + 1),
                                        destinationOf(i + 1), count, stride, silent)) {
            allSilent = allSilent && silent;
            // The partner is done too, so it is stepped over. Of three kernels, 0 and 1 may pair,
            // and 2 then runs alone.
            ++i;
            continue;
        }
        mKernelList[i]->Process(sourceOf(i), destinationOf(i), count, stride, silent);
        allSilent = allSilent && silent;
    }
    ioSilence = allSilent;
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                              UInt32 inNumberFrames, AudioBufferList& ioOutput) {
    AUInputElement& input = Input(0);
    if (!input.IsActive()) return kAudioUnitErr_NoConnection;
    // In place, the input is pulled straight into the output buffers.
    AudioBufferList& inputList = mProcessesInPlace ? ioOutput : input.PrepareBuffer(inNumberFrames);
    AudioUnitRenderActionFlags pullFlags = 0;
    // The pull comes before the bypass test, so the source is rendered in bypass as well. Its
    // flags are kept apart from the caller's.
    const OSStatus status = input.PullInput(pullFlags, inTimeStamp, inNumberFrames, inputList);
    if (status != noErr) return status;

    if (mBypassEffect) {
        if (!mProcessesInPlace) {
            for (UInt32 b = 0; b < ioOutput.mNumberBuffers; ++b) {
                std::memcpy(ioOutput.mBuffers[b].mData, inputList.mBuffers[b].mData,
                            BytesOf(ioOutput.mBuffers[b], inNumberFrames));
            }
        }
        // Only the silence bit is replaced by the input's; the caller's other flags stay.
        ioActionFlags = (ioActionFlags & ~kAudioUnitRenderAction_OutputIsSilence) |
                        (pullFlags & kAudioUnitRenderAction_OutputIsSilence);
        return noErr;
    }

    // With no latency and no tail, a silent input is silent at once.
    const bool inputSilent = (pullFlags & kAudioUnitRenderAction_OutputIsSilence) != 0 &&
                             (GetLatency() + GetTailTime()) * GetSampleRate() <= 0.0;
    // A tail of 0.01 s at 44100 Hz is 441 frames, above zero, so even a silent input then counts
    // as sounding.
    bool silent = inputSilent;
    ProcessForScheduledParams(inNumberFrames, [&](UInt32 first, UInt32 count) {
        bool sliceSilent = inputSilent;
        ProcessBufferLists(inputList, ioOutput, first, count, sliceSilent);
        // One sounding slice makes the whole render sounding, and a later silent one cannot undo
        // that.
        silent = silent && sliceSilent;
    });
    if (silent) {
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        // A separate output buffer is zeroed so that its samples agree with the flag.
        if (!mProcessesInPlace) {
            for (UInt32 b = 0; b < ioOutput.mNumberBuffers; ++b) {
                std::memset(ioOutput.mBuffers[b].mData, 0, BytesOf(ioOutput.mBuffers[b], inNumberFrames));
            }
        }
    } else {
        ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    }
    return noErr;
}
