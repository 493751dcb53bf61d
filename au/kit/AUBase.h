#pragma once

// Stand-in for the platform kit's Audio Unit base: the selector dispatch, properties, parameters,
// stream formats, rendering with scheduled parameter slices, and the class-info saved state.
#include <AudioUnit/AudioUnit.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "AURenderNotifyList.h"
#include "AUScopeElement.h"
#include "ComponentBase.h"

constexpr UInt32 kAUDefaultMaxFramesPerSlice = 1156;

class AUElementCreator {
public:
    virtual ~AUElementCreator() = default;
};

class AUBase : public ComponentBase, public AUElementCreator {
public:
    AUBase(ComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements);
    ~AUBase() override;

    void PostConstructor() override { CreateElements(); }
    void PreDestructor() override { DoCleanup(); }

    // What a unit may take over, in the order of the base's slots.
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement);
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                              CFArrayRef* outStrings);
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                            UInt32 inNumberFrames, AudioBufferList& ioOutput);
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    virtual OSStatus RestoreState(CFPropertyListRef inData);
    virtual bool ValidFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                             const AudioStreamBasicDescription& inFormat);

    void CreateElements();
    AUScope& GetScope(AudioUnitScope scope);  // throws kAudioUnitErr_InvalidScope
    AUElement* Globals() { return mGlobalScope.GetElement(0); }
    // Both throw kAudioUnitErr_InvalidElement for a bus the unit does not have.
    AUInputElement& Input(UInt32 index);
    AUOutputElement& Output(UInt32 index);

    AudioUnitParameterValue GetParameter(AudioUnitParameterID id, AudioUnitScope scope = kAudioUnitScope_Global,
                                         AudioUnitElement element = 0);
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffsetInFrames);

    bool IsInitialized() const { return mInitialized; }
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }

    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* This);

protected:
    void PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement);
    // Runs `process(first frame, frame count)` over the buffer, cut where parameter events were
    // scheduled, applying each event's value at the start of its slice.
    template <typename Process>
    void ProcessForScheduledParams(UInt32 inFrames, Process&& process);
    void ApplyEventsAt(UInt32 offset, UInt32 frames);

private:
    OSStatus DoInitialize();
    void DoCleanup();
    OSStatus DoGetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32*, Boolean*);
    OSStatus DoGetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, UInt32*);
    OSStatus DoSetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32);
    OSStatus DoGetParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue&);
    OSStatus DoScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count);
    OSStatus DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp, UInt32 inBus,
                      UInt32 inFrames, AudioBufferList* ioData);
    AUElement* ElementOrThrow(AudioUnitScope scope, AudioUnitElement element);
    OSStatus SetBufferSize(UInt32 maxFrames);
    bool BufferListMatchesOutput(const AudioBufferList& list, UInt32 frames);
    void AllocateBuffers(UInt32 maxFrames);

    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
        bool Is(const Listener& o) const { return id == o.id && proc == o.proc && refCon == o.refCon; }
    };

    // What the unit is busy with. A render and a change to what the render uses (its buffers, its
    // kernels, the unit itself) exclude each other: whichever comes second is refused with
    // kAudioUnitErr_CannotDoInCurrentContext, as is a render that re-enters a unit already
    // rendering (two units pulling from each other).
    enum Activity : int { kIdle, kRendering, kReconfiguring };
    class ActivityClaim {
    public:
        ActivityClaim(std::atomic<int>& activity, Activity what) : mActivity(activity) {
            int idle = kIdle;
            mHeld = activity.compare_exchange_strong(idle, what, std::memory_order_acquire);
        }
        ~ActivityClaim() {
            if (mHeld) mActivity.store(kIdle, std::memory_order_release);
        }
        ActivityClaim(const ActivityClaim&) = delete;
        ActivityClaim& operator=(const ActivityClaim&) = delete;
        explicit operator bool() const { return mHeld; }
        void KeepForever() { mHeld = false; }  // the unit is going away with the claim held

    private:
        std::atomic<int>& mActivity;
        bool mHeld;
    };

    const UInt32 mInitialInputs, mInitialOutputs;
    bool mElementsCreated = false;
    bool mInitialized = false;
    UInt32 mMaxFramesPerSlice = kAUDefaultMaxFramesPerSlice;
    AUScope mGlobalScope, mInputScope, mOutputScope;
    std::atomic<int> mActivity{kIdle};
    std::mutex mListenersMutex;  // host threads add and remove listeners, also from a listener
    std::vector<Listener> mListeners;
    AURenderNotifyList mRenderNotifications;
    std::vector<AudioUnitParameterEvent> mParameterEvents;
    std::mutex mPresetNameMutex;  // saving and restoring may come from two host threads at once
    CFStringRef mPresentPresetName;
};

template <typename Process>
void AUBase::ProcessForScheduledParams(UInt32 inFrames, Process&& process) {
    UInt32 start = 0;
    do {  // an empty buffer is still one (empty) slice: kernels read their parameters every render
        ApplyEventsAt(start, inFrames);
        // The slice runs to the next event after its start, or to the end of the buffer.
        UInt32 end = inFrames;
        for (const auto& e : mParameterEvents) {
            const SInt64 at = e.eventType == kParameterEvent_Immediate
                                  ? static_cast<SInt64>(e.eventValues.immediate.bufferOffset)
                                  : e.eventValues.ramp.startBufferOffset;
            if (at > start && at < end) end = static_cast<UInt32>(at);
        }
        process(start, end - start);
        start = end;
    } while (start < inFrames);
    mParameterEvents.clear();  // events belong to the render they were scheduled for
}
