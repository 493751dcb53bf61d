/*
 * Holds the elements of a unit's scopes, with their parameters, stream formats, sample buffers and
 * input sources. A bus allocates its buffer for the largest slice, and each render then has
 * Prepare lay a buffer list over that memory for the frames at hand. An input pulls its audio from
 * a callback or a connected unit, and setting one source clears the other.
 */
#include "AUScopeElement.h"

#include <cstddef>
#include <new>

void AUElement::UseIndexedParameters(UInt32 numberOfParameters) {
    mParameters.reset(new std::atomic<float>[numberOfParameters]);
    // new[] alone need not give the atomics a value, so each is set to zero before the new count
    // makes its ID valid.
    for (UInt32 i = 0; i < numberOfParameters; ++i) mParameters[i].store(0.0f);
    mParameterCount = numberOfParameters;
}

size_t AudioBufferListSize(UInt32 numberBuffers) {
    // AudioBufferList already declares one AudioBuffer, so counting from the offset of mBuffers
    // avoids adding it twice. Two buffers take 8 + 2 * 16 = 40 bytes on a 64-bit platform, and
    // zero buffers still get room for one.
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (numberBuffers ? numberBuffers : 1);
}

bool IsInterleaved(const AudioStreamBasicDescription& format) {
    return !(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
}

UInt32 BufferCount(const AudioStreamBasicDescription& format) {
    return IsInterleaved(format) ? 1 : format.mChannelsPerFrame;
}

// Built aside and then swapped in, so that a failure leaves the old buffers as they were.
void AUBufferList::Allocate(const AudioStreamBasicDescription& format, UInt32 maxFrames) {
    const size_t samples = static_cast<size_t>(maxFrames) * format.mChannelsPerFrame;
    if (samples > kMaxBufferSamples) throw std::bad_alloc();
    std::vector<float> buffer(samples, 0.0f);
    std::vector<unsigned char> list(AudioBufferListSize(BufferCount(format)), 0);
    mSamples.swap(buffer);
    mListMemory.swap(list);
    mMaxFrames = maxFrames;
}

// Allocate must have run for the same channel layout and for at least this many frames, since
// nothing here checks the sizes.
AudioBufferList& AUBufferList::Prepare(const AudioStreamBasicDescription& format, UInt32 frames) {
    auto& list = *reinterpret_cast<AudioBufferList*>(mListMemory.data());
    const UInt32 buffers = BufferCount(format);
    const UInt32 channelsPerBuffer = IsInterleaved(format) ? format.mChannelsPerFrame : 1;
    list.mNumberBuffers = buffers;
    for (UInt32 b = 0; b < buffers; ++b) {
        list.mBuffers[b].mNumberChannels = channelsPerBuffer;
        list.mBuffers[b].mDataByteSize = frames * channelsPerBuffer * sizeof(float);
        // Channels lie mMaxFrames apart however short the slice is. With room for 1156 frames and
        // a slice of 512, channel 1 of a non-interleaved format starts at sample 1156 and its byte
        // size is 2048.
        list.mBuffers[b].mData = mSamples.data() + static_cast<size_t>(b) * mMaxFrames * channelsPerBuffer;
    }
    return list;
}

void AUBufferList::Deallocate() {
    mSamples = {};
    mListMemory = {};
    mMaxFrames = 0;
}

// Non-interleaved byte counts cover one channel, so a frame is 4 bytes although there are 2
// channels.
AUIOElement::AUIOElement(AUBase* audioUnit) : AUElement(audioUnit) {
    // Two channels of 32-bit float, one buffer per channel, at 44100 Hz.
    mStreamFormat = AudioStreamBasicDescription{44100.0,
                                                kAudioFormatLinearPCM,
                                                kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved,
                                                4,
                                                1,
                                                4,
                                                2,
                                                32,
                                                0};
}

// A connection without a source unit leaves the input with no source at all, and IsActive then
// returns false.
void AUInputElement::SetConnection(const AudioUnitConnection& connection) {
    mConnection = connection;
    mCallback = {};
}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon) {
    mCallback = {proc, refCon};
    mConnection = {};
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                                   UInt32 frames, AudioBufferList& into) {
    if (mCallback.inputProc)
        return mCallback.inputProc(mCallback.inputProcRefCon, &ioActionFlags, &timeStamp, 0, frames, &into);
    if (mConnection.sourceAudioUnit) {
        return AudioUnitRender(mConnection.sourceAudioUnit, &ioActionFlags, &timeStamp, mConnection.sourceOutputNumber,
                               frames, &into);
    }
    return kAudioUnitErr_NoConnection;
}

void AUScope::Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numberElements) {
    // Destroys the old elements, so pointers taken from GetElement before this call must not be
    // used again.
    mElements.clear();
    for (UInt32 i = 0; i < numberElements; ++i) {
        // GetIOElement casts without a check, so the input and output scopes must hold I/O
        // elements.
        if (scope == kAudioUnitScope_Input) {
            mElements.emplace_back(new AUInputElement(audioUnit));
        } else if (scope == kAudioUnitScope_Output) {
            mElements.emplace_back(new AUOutputElement(audioUnit));
        } else {
            mElements.emplace_back(new AUElement(audioUnit));
        }
    }
}
