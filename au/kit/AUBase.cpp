/*
 * Turns a host's component calls into the lifecycle, properties, parameters, rendering and saved
 * state of an Audio Unit. The dispatcher unpacks the arguments and mostly calls Do methods, which
 * check them before reaching the methods a derived class can override. Initializing, cleaning up,
 * closing, resizing and rendering take a claim on one shared activity, and a call that cannot get
 * it returns an error. Elements must have been created before a scope is used. Scope and element
 * lookups that fail throw an OSStatus, while most other refusals are returned.
 */
#include "AUBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

// Slot 0 of the array is not an argument, so argument 0 is read from params[1] and argument 4 from
// params[5]. T must fit in one slot. Copying the first bytes avoids reading the slot through a
// pointer of another type, and on a little-endian machine it gives the right value for a type
// narrower than the slot.
template <typename T>
T Arg(const ComponentParameters* params, int index) {  // argument `index` of the public call
    T value;
    std::memcpy(&value, &params->params[index + 1],
                sizeof value);  // NOLINT(bugprone-sizeof-expression): T is often a pointer
    return value;
}

// Flush-to-zero and denormals-are-zero for the length of a render, restored afterwards.
class DenormalsAreZero {
public:
#if defined(__SSE__) || defined(__x86_64__)
    // The two bits are 0x8000 for flush-to-zero and 0x0040 for denormals-are-zero. They are OR-ed
    // in so that the rounding mode and exception masks stay as the host set them. The register
    // belongs to the thread, so the object must be destroyed on the thread that made it.
    DenormalsAreZero() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | 0x8040u); }
    // Running in the destructor, this also gives the host its own mode back when a render leaves
    // by an exception.
    ~DenormalsAreZero() { _mm_setcsr(mSaved); }

private:
    unsigned mSaved;
#elif defined(__aarch64__)
    // As on x86, only the one bit is added, and the saved value brings back the rest of the
    // register.
    DenormalsAreZero() : mSaved(ReadFPCR()) { WriteFPCR(mSaved | (UInt64(1) << 24)); }  // FZ
    ~DenormalsAreZero() { WriteFPCR(mSaved); }

private:
    static UInt64 ReadFPCR() {
        UInt64 fpcr;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr));
        return fpcr;
    }
    static void WriteFPCR(UInt64 fpcr) { asm volatile("msr fpcr, %0" : : "r"(fpcr)); }
    UInt64 mSaved;
#endif
};

// The shift runs 24, 16, 8, 0, so 0x01020304 is appended as 01 02 03 04 whatever the machine's own
// byte order. ReadBigEndian is the inverse.
void AppendBigEndian(std::vector<UInt8>& out, UInt32 value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<UInt8>(value >> shift));
}

// Each byte is widened before it is shifted, because a plain UInt8 would be promoted to a signed
// int and a top byte of 0x80 or more would run into the sign bit. The caller makes sure that four
// bytes are there.
UInt32 ReadBigEndian(const UInt8* p) {
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

// The dictionary must retain its values, as the one in SaveState does, because the local reference
// is released here. The key is a constant string and needs no release.
void SetNumber(CFMutableDictionaryRef dict, const char* key, SInt32 value) {
    CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dict, __CFStringMakeConstantString(key), n);
    CFRelease(n);
}

// Returns false for a missing key, for an object that is not a number, and for a number that does
// not convert to 32 bits without loss. The null test comes first because CFGetTypeID needs a real
// object. Callers may use value only after true.
bool GetNumber(CFDictionaryRef dict, const char* key, SInt32& value) {
    const void* n = CFDictionaryGetValue(dict, __CFStringMakeConstantString(key));
    return n && CFGetTypeID(n) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(n), kCFNumberSInt32Type, &value);
}

// SaveState writes its records in this order. RestoreState does not depend on it, since each
// record names its own scope.
constexpr AudioUnitScope kStateScopes[] = {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output};

}  // namespace

// Only the element counts are kept here. The elements come from CreateElements, which a derived
// constructor calls, because a virtual call made from this constructor would not reach the derived
// class.
AUBase::AUBase(ComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements)
    : ComponentBase(inInstance),
      mInitialInputs(numInputElements),
      mInitialOutputs(numOutputElements),
      mPresentPresetName(CFSTR("Untitled")) {}

// The name is either the literal from the constructor, for which a release has no effect, or a
// string that RestoreState retained, so one release is right for both.
AUBase::~AUBase() { CFRelease(mPresentPresetName); }

void AUBase::CreateElements() {
    // A repeated call changes nothing, so elements that already hold formats or parameter values
    // are not rebuilt.
    if (mElementsCreated) return;
    mGlobalScope.Initialize(this, kAudioUnitScope_Global, 1);
    mInputScope.Initialize(this, kAudioUnitScope_Input, mInitialInputs);
    mOutputScope.Initialize(this, kAudioUnitScope_Output, mInitialOutputs);
    mElementsCreated = true;
}

AUScope& AUBase::GetScope(AudioUnitScope scope) {
    switch (scope) {
        case kAudioUnitScope_Global: return mGlobalScope;
        case kAudioUnitScope_Input: return mInputScope;
        case kAudioUnitScope_Output: return mOutputScope;
        // The cast fixes the type that is thrown: a handler for OSStatus would not catch another
        // integer type, since no integer conversion is applied when exceptions are matched.
        default: throw static_cast<OSStatus>(kAudioUnitErr_InvalidScope);  // no group or part elements
    }
}

// Callers get a pointer they can use without a null test. An unknown scope throws InvalidScope
// from GetScope, before the element is looked at.
AUElement* AUBase::ElementOrThrow(AudioUnitScope scope, AudioUnitElement element) {
    AUElement* e = GetScope(scope).GetElement(element);
    if (!e) throw static_cast<OSStatus>(kAudioUnitErr_InvalidElement);
    return e;
}

// The downcast relies on the input scope holding nothing but AUInputElement objects, and Output
// relies on the same for its own scope.
AUInputElement& AUBase::Input(UInt32 index) {
    return *static_cast<AUInputElement*>(ElementOrThrow(kAudioUnitScope_Input, index));
}

AUOutputElement& AUBase::Output(UInt32 index) {
    return *static_cast<AUOutputElement*>(ElementOrThrow(kAudioUnitScope_Output, index));
}

// ---- selectors ------------------------------------------------------------------------------

OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* p, AUBase* This) {
    switch (p->what) {
        case kAudioUnitInitializeSelect: {
            // The claim lasts until the case returns, so it covers the whole of DoInitialize.
            // Neither a render nor another reconfiguration can run while the buffers are being
            // made.
            ActivityClaim claim(This->mActivity, kReconfiguring);
            if (!claim) return kAudioUnitErr_CannotDoInCurrentContext;
            return This->DoInitialize();
        }
        case kAudioUnitUninitializeSelect: {
            ActivityClaim claim(This->mActivity, kReconfiguring);
            if (!claim) return kAudioUnitErr_CannotDoInCurrentContext;
            This->DoCleanup();
            return noErr;
        }
        case kComponentCloseSelect: {
            ActivityClaim claim(This->mActivity, kReconfiguring);
            if (!claim) return kAudioUnitErr_CannotDoInCurrentContext;  // the unit stays open
            // Closing ends the unit, so the claim is not given back: no render or reconfiguration
            // can get in once the base has started to close.
            claim.KeepForever();
            return ComponentBase::ComponentEntryDispatch(p, This);
        }
        case kAudioUnitGetPropertyInfoSelect:
            // Arguments 0, 1 and 2 are the property, scope and element, here and in the two cases
            // below. The pointers are passed on unchecked, because the Do methods handle null.
            return This->DoGetPropertyInfo(Arg<UInt32>(p, 0), Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), Arg<UInt32*>(p, 3),
                                           Arg<Boolean*>(p, 4));
        case kAudioUnitGetPropertySelect:
            return This->DoGetProperty(Arg<UInt32>(p, 0), Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), Arg<void*>(p, 3),
                                       Arg<UInt32*>(p, 4));
        case kAudioUnitSetPropertySelect:
            return This->DoSetProperty(Arg<UInt32>(p, 0), Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), Arg<const void*>(p, 3),
                                       Arg<UInt32>(p, 4));
        case kAudioUnitGetParameterSelect: {
            auto* out = Arg<AudioUnitParameterValue*>(p, 3);
            // The null test has to come before the dereference, since DoGetParameter takes its
            // result by reference.
            if (!out) return paramErr;
            return This->DoGetParameter(Arg<UInt32>(p, 0), Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), *out);
        }
        case kAudioUnitSetParameterSelect:
            // The last argument is passed along, but AUBase::SetParameter ignores it and stores
            // the value at once.
            return This->SetParameter(Arg<UInt32>(p, 0), Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), Arg<Float32>(p, 3),
                                      Arg<UInt32>(p, 4));
        // The call's own scope and element are not read: every request is passed on as a reset of
        // the whole unit.
        case kAudioUnitResetSelect: return This->Reset(kAudioUnitScope_Global, 0);
        case kAudioUnitAddPropertyListenerSelect: {
            // PropertyChanged calls the stored procedure without a null test, so a null one must
            // be refused here. Duplicates are kept, and a listener added twice for a property is
            // called twice.
            if (!Arg<AudioUnitPropertyListenerProc>(p, 1)) return paramErr;
            std::lock_guard<std::mutex> lock(This->mListenersMutex);
            This->mListeners.push_back({Arg<UInt32>(p, 0), Arg<AudioUnitPropertyListenerProc>(p, 1), Arg<void*>(p, 2)});
            return noErr;
        }
        case kAudioUnitRemovePropertyListenerWithUserDataSelect: {
            const Listener gone{Arg<UInt32>(p, 0), Arg<AudioUnitPropertyListenerProc>(p, 1), Arg<void*>(p, 2)};
            std::lock_guard<std::mutex> lock(This->mListenersMutex);
            auto& l = This->mListeners;
            // Every matching entry goes, so one removal undoes repeated additions. Finding no
            // match also counts as success.
            l.erase(std::remove_if(l.begin(), l.end(), [&](const Listener& x) { return x.Is(gone); }), l.end());
            return noErr;
        }
        case kAudioUnitRenderSelect:
            return This->DoRender(Arg<AudioUnitRenderActionFlags*>(p, 0), Arg<const AudioTimeStamp*>(p, 1),
                                  Arg<UInt32>(p, 2), Arg<UInt32>(p, 3), Arg<AudioBufferList*>(p, 4));
        case kAudioUnitAddRenderNotifySelect:
            // DoRender calls each stored callback directly, so a null one is refused on entry.
            if (!Arg<AURenderCallback>(p, 0)) return paramErr;
            return This->mRenderNotifications.Add(Arg<AURenderCallback>(p, 0), Arg<void*>(p, 1));
        case kAudioUnitRemoveRenderNotifySelect:
            This->mRenderNotifications.Remove(Arg<AURenderCallback>(p, 0), Arg<void*>(p, 1));
            return noErr;
        case kAudioUnitScheduleParametersSelect:
            return This->DoScheduleParameters(Arg<const AudioUnitParameterEvent*>(p, 0), Arg<UInt32>(p, 1));
        case kComponentCanDoSelect:
            // These labels must be kept in step with the cases above. A selector handled there but
            // absent here is answered by the base class, which may tell the host that it is not
            // supported.
            switch (Arg<SInt16>(p, 0)) {
                case kAudioUnitInitializeSelect:
                case kAudioUnitUninitializeSelect:
                case kAudioUnitGetPropertyInfoSelect:
                case kAudioUnitGetPropertySelect:
                case kAudioUnitSetPropertySelect:
                case kAudioUnitGetParameterSelect:
                case kAudioUnitSetParameterSelect:
                case kAudioUnitResetSelect:
                case kAudioUnitAddPropertyListenerSelect:
                case kAudioUnitRenderSelect:
                case kAudioUnitAddRenderNotifySelect:
                case kAudioUnitRemoveRenderNotifySelect:
                case kAudioUnitScheduleParametersSelect:
                case kAudioUnitRemovePropertyListenerWithUserDataSelect: return 1;
                default: return ComponentBase::ComponentEntryDispatch(p, This);
            }
        default: return ComponentBase::ComponentEntryDispatch(p, This);
    }
}

// ---- lifecycle ------------------------------------------------------------------------------

OSStatus AUBase::DoInitialize() {
    // Initializing twice succeeds without running Initialize or allocating again.
    if (mInitialized) return noErr;
    const OSStatus status = Initialize();
    if (status != noErr) return status;
    AllocateBuffers(mMaxFramesPerSlice);
    // Set last, so that an error from Initialize or an exception from AllocateBuffers leaves the
    // unit marked uninitialized. DoRender then keeps refusing, and a later attempt goes through
    // every step again.
    mInitialized = true;
    return noErr;
}

void AUBase::DoCleanup() {
    // Cleanup runs only after an initialization that completed, and a second call does nothing.
    if (!mInitialized) return;
    Cleanup();
    Input(0).DeallocateBuffer();
    Output(0).DeallocateBuffer();
    mInitialized = false;
}

// The base holds no signal history, so there is nothing to clear. A derived class that keeps some
// overrides this.
OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

// Throws std::bad_alloc when the buffers cannot be had; each bus then keeps the buffer it had.
void AUBase::AllocateBuffers(UInt32 maxFrames) {
    Input(0).AllocateBuffer(maxFrames);
    Output(0).AllocateBuffer(maxFrames);
    mParameterEvents.reserve(64);  // scheduling a few events per render then allocates nothing
}

// New buffers for a slice size while initialized, never under a render that uses the old ones.
OSStatus AUBase::SetBufferSize(UInt32 maxFrames) {
    // Taken even when the unit is not initialized, because renders and initialization both read
    // the slice size.
    ActivityClaim claim(mActivity, kReconfiguring);
    if (!claim) return kAudioUnitErr_CannotDoInCurrentContext;
    if (mInitialized) AllocateBuffers(maxFrames);  // a size refused for want of memory is not taken
    // Stored only after the allocation, so that if it throws, the old limit remains and DoRender
    // does not admit more frames than that limit. An uninitialized unit just records the number,
    // and DoInitialize allocates from it.
    mMaxFramesPerSlice = maxFrames;
    return noErr;
}

// ---- properties -----------------------------------------------------------------------------

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 UInt32& outDataSize, Boolean& outWritable) {
    // Read-only is the starting point, and only the cases that set this to true can be written
    // through DoSetProperty. DoGetProperty and DoSetProperty both come here before touching a
    // value, so the scope and element checks below serve reading and writing alike.
    outWritable = false;
    switch (inID) {
        case kAudioUnitProperty_ClassInfo:
            if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            // The value is a reference to the property list, so this is the size of a pointer and
            // not of the saved data.
            outDataSize = sizeof(CFPropertyListRef);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_MakeConnection:
        case kAudioUnitProperty_SetRenderCallback:
            if (inScope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
            // Called only for its exception, which refuses an element that does not exist.
            ElementOrThrow(inScope, inElement);
            outDataSize = inID == kAudioUnitProperty_MakeConnection ? sizeof(AudioUnitConnection)
                                                                    : sizeof(AURenderCallbackStruct);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_ParameterList:
            // One ID per parameter of element 0: four parameters give 4 * 4 = 16 bytes. A scope
            // without an element 0 has an empty list and size 0, which is not an error.
            outDataSize = GetScope(inScope).GetElement(0)
                              ? GetScope(inScope).GetElement(0)->GetNumberOfParameters() * sizeof(AudioUnitParameterID)
                              : 0;
            return noErr;
        case kAudioUnitProperty_ParameterInfo:
            // Called only to throw on an unknown scope. The parameter ID, which arrives in
            // inElement, is not checked until GetParameterInfo runs.
            GetScope(inScope);
            outDataSize = sizeof(AudioUnitParameterInfo);
            return noErr;
        case kAudioUnitProperty_ParameterValueStrings: {
            // A null array asks only whether strings exist, so an override must accept null here.
            // For this property inElement carries the parameter ID.
            const OSStatus status = GetParameterValueStrings(inScope, inElement, nullptr);
            if (status != noErr) return status;
            outDataSize = sizeof(CFArrayRef);
            return noErr;
        }
        case kAudioUnitProperty_StreamFormat:
            // The global scope exists but its element has no stream format. Refusing it here is
            // what lets GetProperty and SetProperty cast the element to AUIOElement.
            if (inScope != kAudioUnitScope_Input && inScope != kAudioUnitScope_Output)
                return kAudioUnitErr_InvalidScope;
            ElementOrThrow(inScope, inElement);
            outDataSize = sizeof(AudioStreamBasicDescription);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime:
            // Without tail support the property appears not to exist, whatever scope was asked
            // for.
            if (inID == kAudioUnitProperty_TailTime && !SupportsTail()) return kAudioUnitErr_InvalidProperty;
            if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof(Float64);
            return noErr;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof(UInt32);
            outWritable = true;
            return noErr;
        default: return kAudioUnitErr_InvalidProperty;
    }
}

// Writes the whole value to outData and is told no size, so the caller must supply a buffer of the
// size GetPropertyInfo gives. DoGetProperty arranges that, with a temporary buffer where the
// host's own is too small.
OSStatus AUBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             void* outData) {
    switch (inID) {
        case kAudioUnitProperty_ClassInfo: return SaveState(static_cast<CFPropertyListRef*>(outData));
        case kAudioUnitProperty_ParameterList: {
            AUElement* e = GetScope(inScope).GetElement(0);
            auto* ids = static_cast<AudioUnitParameterID*>(outData);
            // Parameters are indexed, so the IDs are simply 0 up to the count less one. A missing
            // element ends the loop at once and writes nothing.
            for (UInt32 i = 0; e && i < e->GetNumberOfParameters(); ++i) ids[i] = i;
            return noErr;
        }
        case kAudioUnitProperty_ParameterInfo:
            return GetParameterInfo(inScope, inElement, *static_cast<AudioUnitParameterInfo*>(outData));
        case kAudioUnitProperty_ParameterValueStrings:
            return GetParameterValueStrings(inScope, inElement, static_cast<CFArrayRef*>(outData));
        case kAudioUnitProperty_StreamFormat:
            *static_cast<AudioStreamBasicDescription*>(outData) =
                static_cast<AUIOElement*>(ElementOrThrow(inScope, inElement))->GetStreamFormat();
            return noErr;
        case kAudioUnitProperty_Latency: *static_cast<Float64*>(outData) = GetLatency(); return noErr;
        case kAudioUnitProperty_TailTime: *static_cast<Float64*>(outData) = GetTailTime(); return noErr;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            *static_cast<UInt32*>(outData) = mMaxFramesPerSlice;
            return noErr;
        default: return kAudioUnitErr_InvalidProperty;  // write-only ones among them
    }
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             const void* inData, UInt32 inDataSize) {
    switch (inID) {
        case kAudioUnitProperty_ClassInfo:
            // Each writable case checks the size before it reads through the pointer. A larger
            // size is accepted and the extra bytes are ignored.
            if (inDataSize < sizeof(CFPropertyListRef)) return paramErr;
            return RestoreState(*static_cast<const CFPropertyListRef*>(inData));
        case kAudioUnitProperty_MakeConnection: {
            if (inScope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
            if (inDataSize < sizeof(AudioUnitConnection)) return paramErr;
            const auto& connection = *static_cast<const AudioUnitConnection*>(inData);
            // A unit that pulled its own output would recurse until the stack ran out.
            if (connection.sourceAudioUnit == GetComponentInstance()) return kAudioUnitErr_InvalidPropertyValue;
            Input(inElement).SetConnection(connection);
            return noErr;
        }
        case kAudioUnitProperty_SetRenderCallback: {
            if (inScope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
            if (inDataSize < sizeof(AURenderCallbackStruct)) return paramErr;
            const auto& callback = *static_cast<const AURenderCallbackStruct*>(inData);
            Input(inElement).SetInputCallback(callback.inputProc, callback.inputProcRefCon);
            return noErr;
        }
        case kAudioUnitProperty_StreamFormat: {
            if (inDataSize < sizeof(AudioStreamBasicDescription)) return paramErr;
            // The buffers belong to the format they were allocated for, so a host must
            // uninitialize first. The slice size differs: SetBufferSize can replace the buffers of
            // an initialized unit.
            if (mInitialized) return kAudioUnitErr_Initialized;
            const auto& format = *static_cast<const AudioStreamBasicDescription*>(inData);
            if (!ValidFormat(inScope, inElement, format)) return kAudioUnitErr_FormatNotSupported;
            static_cast<AUIOElement*>(ElementOrThrow(inScope, inElement))->SetStreamFormat(format);
            return noErr;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice: {
            if (inDataSize < sizeof(UInt32)) return paramErr;
            const UInt32 frames = *static_cast<const UInt32*>(inData);
            // A slice of no frames is refused before the stored limit or any buffer is touched.
            if (frames == 0) return kAudioUnitErr_InvalidPropertyValue;
            return SetBufferSize(frames);
        }
        // DoSetProperty already turns these away by their writable flag. The cases give a direct
        // caller of SetProperty the same answer.
        case kAudioUnitProperty_ParameterList:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_ParameterValueStrings:
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime: return kAudioUnitErr_PropertyNotWritable;
        default: return kAudioUnitErr_InvalidProperty;
    }
}

// Linear PCM in native-endian 32-bit float, one frame per packet, interleaved or one buffer per
// channel, any sample rate, and as many channels as the buffers of a slice can hold. Sizes are
// worked out in 64 bits, where no channel count wraps.
bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& f) {
    // Interleaved stereo has two channels in its one buffer, so a frame must be 4 * 2 = 8 bytes.
    // With one buffer per channel, a frame is 4 bytes however many channels there are.
    const UInt64 channelsPerBuffer = IsInterleaved(f) ? f.mChannelsPerFrame : 1;
    // For the sample rate, isnormal rules out NaN, infinity, zero and subnormal numbers, and the
    // comparison after it rules out negative ones.
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsFloat) &&
           !(f.mFormatFlags & kAudioFormatFlagIsBigEndian) && f.mBitsPerChannel == 32 && f.mFramesPerPacket == 1 &&
           f.mBytesPerFrame == 4 * channelsPerBuffer && f.mBytesPerPacket == f.mBytesPerFrame &&
           std::isnormal(f.mSampleRate) && f.mSampleRate > 0 &&
           UInt64{f.mChannelsPerFrame} * mMaxFramesPerSlice <= AUBufferList::kMaxBufferSamples;
}

OSStatus AUBase::DoGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   UInt32* outDataSize, Boolean* outWritable) {
    // Results go to locals first, so the caller's variables are untouched on an error. Either
    // output pointer may be null.
    UInt32 size = 0;
    Boolean writable = false;
    const OSStatus status = GetPropertyInfo(id, scope, element, size, writable);
    if (status != noErr) return status;
    if (outDataSize) *outDataSize = size;
    if (outWritable) *outWritable = writable;
    return noErr;
}

// Without a buffer the caller learns the size; a smaller buffer receives a truncated copy.
OSStatus AUBase::DoGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData,
                               UInt32* ioDataSize) {
    // On entry this holds the capacity of the buffer and on success the number of bytes written,
    // so it is required even when only the size is wanted.
    if (!ioDataSize) return paramErr;
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus status = GetPropertyInfo(id, scope, element, size, writable);
    if (status != noErr) return status;
    if (!outData) {
        *ioDataSize = size;
        return noErr;
    }
    if (*ioDataSize == 0) return paramErr;
    if (*ioDataSize < size) {
        // An object handed to the caller cannot be cut: half a reference is worthless, and the
        // object would be lost.
        if (id == kAudioUnitProperty_ClassInfo || id == kAudioUnitProperty_ParameterValueStrings) return paramErr;
        // GetProperty always writes the full value, so it writes to a temporary from which only
        // the part that fits is copied. A stream format takes 40 bytes: a caller with room for 36
        // gets the first 36, and its size stays 36.
        std::vector<unsigned char> whole(size);
        status = GetProperty(id, scope, element, whole.data());
        if (status == noErr) std::memcpy(outData, whole.data(), *ioDataSize);
        return status;
    }
    status = GetProperty(id, scope, element, outData);
    // A buffer larger than needed has its size lowered to what was really written.
    if (status == noErr) *ioDataSize = size;
    return status;
}

OSStatus AUBase::DoSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               const void* inData, UInt32 inDataSize) {
    OSStatus status;
    if (!inData) {
        // No data means "remove the value": only a connection or a callback can be removed.
        if (inDataSize != 0 || scope != kAudioUnitScope_Input) return paramErr;
        if (id == kAudioUnitProperty_SetRenderCallback) {
            Input(element).SetInputCallback(nullptr, nullptr);
        } else if (id == kAudioUnitProperty_MakeConnection) {
            // An empty connection takes the place of the old one. Input throws if the element does
            // not exist, so this path checks elements even though it skips GetPropertyInfo.
            Input(element).SetConnection({});
        } else {
            return paramErr;
        }
        status = noErr;
    } else {
        // The property's scopes and elements are those its info answers for, on every path.
        UInt32 size = 0;
        Boolean writable = false;
        status = GetPropertyInfo(id, scope, element, size, writable);
        if (status != noErr) return status;
        if (!writable) return kAudioUnitErr_PropertyNotWritable;
        // The size from the info is not compared with inDataSize here; SetProperty makes that
        // check for each property.
        status = SetProperty(id, scope, element, inData, inDataSize);
    }
    // Listeners hear only of changes that succeeded, the removal of a callback or connection among
    // them.
    if (status == noErr) PropertyChanged(id, scope, element);
    return status;
}

// Listeners are called outside the lock, so that one may add or remove listeners; each is called
// only while it is still registered.
void AUBase::PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement) {
    // This copy fixes who is called for the change: a listener added by one of the callbacks waits
    // for the next change.
    std::vector<Listener> toCall;
    {
        std::lock_guard<std::mutex> lock(mListenersMutex);
        for (const Listener& l : mListeners) {
            if (l.id == inID) toCall.push_back(l);
        }
    }
    for (const Listener& l : toCall) {
        {
            std::lock_guard<std::mutex> lock(mListenersMutex);
            // Looked up again before each call, because an earlier callback or another thread may
            // have removed the entry since the copy was made.
            if (std::none_of(mListeners.begin(), mListeners.end(), [&](const Listener& x) { return x.Is(l); })) {
                continue;
            }
        }
        l.proc(l.refCon, mComponentInstance, inID, inScope, inElement);
    }
}

// The base describes no parameters, so a derived class that has some must override this for hosts
// to read their ranges and names.
OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

// ---- parameters -----------------------------------------------------------------------------

AudioUnitParameterValue AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element) {
    // For callers that already know the element exists, since the lookup's result is used without
    // a test. Requests from a host go through DoGetParameter, which checks the element and the ID.
    return GetScope(scope).GetElement(element)->GetParameter(id);
}

OSStatus AUBase::DoGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                AudioUnitParameterValue& value) {
    AUElement* e = ElementOrThrow(scope, element);
    // The output is left as it was when the ID is unknown.
    if (!e->HasParameterID(id)) return kAudioUnitErr_InvalidParameter;
    value = e->GetParameter(id);
    return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue value, UInt32) {
    AUElement* e = ElementOrThrow(scope, element);
    if (!e->HasParameterID(id)) return kAudioUnitErr_InvalidParameter;
    e->SetParameter(id, value);  // stored as given: no range is enforced
    return noErr;
}

OSStatus AUBase::DoScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) {
    // A null list with a count of zero is a valid request that does nothing.
    if (!events && count) return paramErr;
    // Events are checked and queued one at a time. An unknown parameter or element ends the call
    // at that event, with the earlier ones already queued.
    for (UInt32 i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& e = events[i];
        AUElement* element = ElementOrThrow(e.scope, e.element);
        if (!element->HasParameterID(e.parameter)) return kAudioUnitErr_InvalidParameter;
        // An immediate value is stored right away, so reading the parameter shows it before the
        // next render. The event is queued as well, and ApplyEventsAt sets the value again at its
        // offset.
        if (e.eventType == kParameterEvent_Immediate) element->SetParameter(e.parameter, e.eventValues.immediate.value);
        mParameterEvents.push_back(e);
    }
    return noErr;
}

void AUBase::ApplyEventsAt(UInt32 offset, UInt32 frames) {
    for (const auto& e : mParameterEvents) {
        // Both kinds of offset are brought to signed 64 bits, since a ramp can start before the
        // slice. A start of -10 becomes 0 and is applied with the events at the first frame.
        SInt64 at = e.eventType == kParameterEvent_Immediate ? static_cast<SInt64>(e.eventValues.immediate.bufferOffset)
                                                             : e.eventValues.ramp.startBufferOffset;
        if (at < 0) at = 0;
        // Only events at exactly this offset are applied, so the caller has to visit each offset
        // at which one is due. An event at or past the end of the slice is passed over. When two
        // set the same parameter at one offset, the later in the queue wins.
        if (at != offset || at >= frames) continue;
        const Float32 value =
            e.eventType == kParameterEvent_Immediate ? e.eventValues.immediate.value : e.eventValues.ramp.startValue;
        // No null test is needed, because DoScheduleParameters looked the element up before
        // queuing the event.
        GetScope(e.scope).GetElement(e.element)->SetParameter(e.parameter, value);
    }
}

// ---- rendering ------------------------------------------------------------------------------

bool AUBase::BufferListMatchesOutput(const AudioBufferList& list, UInt32 frames) {
    const AudioStreamBasicDescription& f = Output(0).GetStreamFormat();
    // An interleaved format needs one buffer, any other format one per channel.
    if (list.mNumberBuffers != BufferCount(f)) return false;
    const UInt32 channelsPerBuffer = IsInterleaved(f) ? f.mChannelsPerFrame : 1;
    for (UInt32 b = 0; b < list.mNumberBuffers; ++b) {
        const AudioBuffer& buffer = list.mBuffers[b];
        if (buffer.mNumberChannels != channelsPerBuffer) return false;
        // A null pointer passes, because DoRender fills it in afterwards. Otherwise the buffer may
        // be larger than needed but not smaller: 512 frames of interleaved stereo need 512 * 2 * 4
        // = 4096 bytes.
        if (buffer.mData && buffer.mDataByteSize < frames * channelsPerBuffer * sizeof(Float32)) return false;
    }
    return true;
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp, UInt32 inBus,
                          UInt32 inFrames, AudioBufferList* ioData) {
    if (!inTimeStamp || !ioData) return paramErr;
    // Held until the function returns, so the buffers cannot be replaced during the render or its
    // notifications. It is taken before mInitialized and the slice limit are read, since a
    // reconfiguration could otherwise change them after the check.
    ActivityClaim claim(mActivity, kRendering);
    if (!claim) return kAudioUnitErr_CannotDoInCurrentContext;
    if (inBus >= mOutputScope.GetNumberOfElements()) return kAudioUnitErr_InvalidElement;
    if (!mInitialized) return kAudioUnitErr_Uninitialized;
    if (inFrames > mMaxFramesPerSlice) return kAudioUnitErr_TooManyFramesToProcess;
    if (!BufferListMatchesOutput(*ioData, inFrames)) return paramErr;

    // Buffers the caller left empty are lent from the kit; the caller reads them from the list.
    AudioBufferList& own = Output(0).PrepareBuffer(inFrames);
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
        // The whole entry is copied, byte size and channel count included. The memory remains the
        // unit's, and the caller must not free it.
        if (!ioData->mBuffers[b].mData) ioData->mBuffers[b] = own.mBuffers[b];
    }

    AudioUnitRenderActionFlags noFlags = 0;
    // Render works on the caller's own flags, so what it sets there is visible to the host. When
    // the host passed no flags, a local takes their place and is dropped.
    AudioUnitRenderActionFlags& flags = ioActionFlags ? *ioActionFlags : noFlags;
    // Set before the first notification, so that the callbacks and any input pulled during Render
    // run in the same mode.
    DenormalsAreZero modes;
    mRenderNotifications.ForEach([&](AURenderCallback proc, void* refCon) {
        // Each callback gets its own copy. What it writes there reaches neither Render nor the
        // next callback, and the pre-render bit never enters the host's flags.
        AudioUnitRenderActionFlags pre = flags | kAudioUnitRenderAction_PreRender;
        proc(refCon, &pre, inTimeStamp, inBus, inFrames, ioData);
    });
    const OSStatus status = Render(flags, *inTimeStamp, inFrames, *ioData);
    // These run even when Render returned an error, and the status goes back to the host
    // afterwards. The flags are read again here, so they include what Render set.
    mRenderNotifications.ForEach([&](AURenderCallback proc, void* refCon) {
        AudioUnitRenderActionFlags post = flags | kAudioUnitRenderAction_PostRender;
        proc(refCon, &post, inTimeStamp, inBus, inFrames, ioData);
    });
    return status;
}

// A derived class has to supply the audio; without an override every render ends in this error.
OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32, AudioBufferList&) {
    return unimpErr;
}

// ---- saved state ----------------------------------------------------------------------------

// "data" holds, for each scope with parameters, big-endian records: scope, count, then an
// (ID, value bits) pair per parameter of element 0.
OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    const AudioComponentDescription d = GetComponentDescription();
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    // RestoreState accepts only this value, so a change to the layout of the data needs both
    // places changed together.
    SetNumber(dict, "version", 0);
    SetNumber(dict, "type", static_cast<SInt32>(d.componentType));
    SetNumber(dict, "subtype", static_cast<SInt32>(d.componentSubType));
    SetNumber(dict, "manufacturer", static_cast<SInt32>(d.componentManufacturer));

    std::vector<UInt8> bytes;
    for (AudioUnitScope scope : kStateScopes) {
        AUElement* e = GetScope(scope).GetElement(0);
        // A scope with nothing to save gets no record at all, not even an empty one.
        if (!e || e->GetNumberOfParameters() == 0) continue;
        // With four global parameters the record starts with scope 0 and count 4 in 8 bytes,
        // followed by four pairs of 8 bytes, 40 bytes in all.
        AppendBigEndian(bytes, scope);
        AppendBigEndian(bytes, e->GetNumberOfParameters());
        for (UInt32 id = 0; id < e->GetNumberOfParameters(); ++id) {
            const Float32 value = e->GetParameter(id);
            UInt32 bits;
            // The bit pattern is saved instead of a rounded number, so a value comes back exactly,
            // even one outside its shown range.
            std::memcpy(&bits, &value, sizeof bits);
            AppendBigEndian(bytes, id);
            AppendBigEndian(bytes, bits);
        }
    }
    // CFDataCreate copies the bytes, so the vector may go out of scope. The dictionary then
    // retains the data, and the local reference is released.
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFDictionarySetValue(dict, CFSTR("data"), data);
    CFRelease(data);
    {
        // RestoreState may replace the name on another thread. The dictionary retains the string
        // while the lock is held, before the other side can release it.
        std::lock_guard<std::mutex> lock(mPresetNameMutex);
        CFDictionarySetValue(dict, CFSTR("name"), mPresentPresetName);
    }
    *outData = dict;
    // The reference from the creation of the dictionary is not released here: it passes to the
    // caller, who has to release it.
    return noErr;
}

// A stored project is outside input: every type and length is checked before a value is taken.
OSStatus AUBase::RestoreState(CFPropertyListRef inData) {
    // Null is tested first, because CFGetTypeID needs a real object.
    if (!inData || CFGetTypeID(inData) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    auto dict = static_cast<CFDictionaryRef>(inData);
    const AudioComponentDescription d = GetComponentDescription();
    SInt32 version, subtype, manufacturer;
    // The tests stop at the first failure, so a number that GetNumber did not fill in is never
    // compared.
    if (!GetNumber(dict, "version", version) || version != 0) return kAudioUnitErr_InvalidPropertyValue;
    // The codes were stored as signed numbers and are cast back before the comparison, so one with
    // its top bit set still matches. The saved type is not compared.
    if (!GetNumber(dict, "subtype", subtype) || static_cast<OSType>(subtype) != d.componentSubType ||
        !GetNumber(dict, "manufacturer", manufacturer) ||
        static_cast<OSType>(manufacturer) != d.componentManufacturer) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const void* data = CFDictionaryGetValue(dict, CFSTR("data"));
    if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;

    struct Value {
        AUElement* element;
        UInt32 id;
        Float32 value;
    };
    // Values are collected first and applied only once all the data has been read. A malformed
    // record near the end therefore leaves every parameter as it was.
    std::vector<Value> values;
    const UInt8* p = CFDataGetBytePtr(static_cast<CFDataRef>(data));
    size_t left = static_cast<size_t>(CFDataGetLength(static_cast<CFDataRef>(data)));
    while (left > 0) {
        // A record starts with 8 bytes, the scope and the count, and fewer than that left over
        // means the data was cut short.
        if (left < 8) return kAudioUnitErr_InvalidPropertyValue;
        const UInt32 scope = ReadBigEndian(p), count = ReadBigEndian(p + 4);
        p += 8;
        left -= 8;
        // Dividing what is left avoids a product that could wrap: in 32 bits a count of 0x20000001
        // times 8 gives 8, which would pass as a single pair.
        if (count > left / 8) return kAudioUnitErr_InvalidPropertyValue;
        // GetScope throws for a scope it does not know, so the range is tested first. Records for
        // an unknown scope or a missing element are stepped over, and the rest of the state still
        // loads.
        AUElement* e = (scope <= kAudioUnitScope_Output) ? GetScope(scope).GetElement(0) : nullptr;
        // The pointer and the remaining length move together, and the count was checked above, so
        // no read passes the end of the data.
        for (UInt32 i = 0; i < count; ++i, p += 8, left -= 8) {
            const UInt32 id = ReadBigEndian(p), bits = ReadBigEndian(p + 4);
            Float32 value;
            std::memcpy(&value, &bits, sizeof value);
            // An unknown ID is dropped without an error. A parameter the data does not mention
            // keeps its present value, and of two entries for one parameter the later wins.
            if (e && e->HasParameterID(id)) values.push_back({e, id, value});
        }
    }
    for (const Value& v : values) v.element->SetParameter(v.id, v.value);  // as saved: no range check

    const void* name = CFDictionaryGetValue(dict, CFSTR("name"));
    // The name is optional: if it is missing or not a string, the present name stays and the
    // restore still succeeds.
    if (name && CFGetTypeID(name) == CFStringGetTypeID()) {
        // Retained before the old name is released, since both may be the same object, and needed
        // because the dictionary belongs to the caller and may go away.
        CFRetain(name);
        std::lock_guard<std::mutex> lock(mPresetNameMutex);
        CFRelease(mPresentPresetName);
        mPresentPresetName = static_cast<CFStringRef>(name);
    }
    return noErr;
}
