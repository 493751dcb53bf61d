#pragma once

// Scopes, their elements, parameter storage and stream formats.
#include <AudioUnit/AudioUnit.h>

#include <atomic>
#include <memory>
#include <vector>

class AUBase;

// An element's parameters: in indexed mode one 32-bit float per ID from 0, read and written
// whole without a lock (a render reads them while a host thread sets them).
class AUElement {
public:
    explicit AUElement(AUBase* audioUnit) : mAudioUnit(audioUnit) {}
    virtual ~AUElement() = default;

    void UseIndexedParameters(UInt32 numberOfParameters);
    UInt32 GetNumberOfParameters() const { return mParameterCount; }
    bool HasParameterID(AudioUnitParameterID id) const { return id < mParameterCount; }
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const {
        return mParameters[id].load(std::memory_order_relaxed);
    }
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
        mParameters[id].store(value, std::memory_order_relaxed);
    }

protected:
    AUBase* mAudioUnit;

private:
    std::unique_ptr<std::atomic<float>[]> mParameters;
    UInt32 mParameterCount = 0;
};

// An audio buffer list over memory of its own, or over a caller's buffers.
class AUBufferList {
public:
    // At most 1 GiB of samples per bus: a larger slice is refused as out of memory rather than
    // tried, and every buffer's byte size fits its 32-bit field.
    static constexpr size_t kMaxBufferSamples = size_t{1} << 28;

    void Allocate(const AudioStreamBasicDescription& format, UInt32 maxFrames);
    // Points the list at the kit's memory, sized for `frames`.
    AudioBufferList& Prepare(const AudioStreamBasicDescription& format, UInt32 frames);
    void Deallocate();

private:
    std::vector<float> mSamples;
    std::vector<unsigned char> mListMemory;
    UInt32 mMaxFrames = 0;
};

size_t AudioBufferListSize(UInt32 numberBuffers);
bool IsInterleaved(const AudioStreamBasicDescription& format);
UInt32 BufferCount(const AudioStreamBasicDescription& format);

class AUIOElement : public AUElement {
public:
    explicit AUIOElement(AUBase* audioUnit);

    const AudioStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    void SetStreamFormat(const AudioStreamBasicDescription& format) { mStreamFormat = format; }
    UInt32 NumberChannels() const { return mStreamFormat.mChannelsPerFrame; }

    void AllocateBuffer(UInt32 maxFrames) { mBuffer.Allocate(mStreamFormat, maxFrames); }
    void DeallocateBuffer() { mBuffer.Deallocate(); }
    AudioBufferList& PrepareBuffer(UInt32 frames) { return mBuffer.Prepare(mStreamFormat, frames); }

private:
    AudioStreamBasicDescription mStreamFormat;
    AUBufferList mBuffer;
};

// Where an input's audio comes from: a render callback, or another unit's output.
class AUInputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;

    void SetConnection(const AudioUnitConnection& connection);
    void SetInputCallback(AURenderCallback proc, void* refCon);
    bool IsActive() const { return mConnection.sourceAudioUnit != nullptr || mCallback.inputProc != nullptr; }
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 frames,
                       AudioBufferList& into);

private:
    AudioUnitConnection mConnection{};
    AURenderCallbackStruct mCallback{};
};

using AUOutputElement = AUIOElement;

class AUScope {
public:
    void Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numberElements);
    UInt32 GetNumberOfElements() const { return static_cast<UInt32>(mElements.size()); }
    AUElement* GetElement(UInt32 index) const { return index < mElements.size() ? mElements[index].get() : nullptr; }
    AUIOElement* GetIOElement(UInt32 index) const { return static_cast<AUIOElement*>(GetElement(index)); }

private:
    std::vector<std::unique_ptr<AUElement>> mElements;
};
