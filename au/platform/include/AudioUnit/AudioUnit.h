/*
 * Gives a host and an Audio Unit one shared set of C types, numeric codes and function prototypes.
 * A host searches the known components, makes an instance from one, sets it up through properties,
 * initializes it, pulls audio from it with render calls, then uninitializes and disposes of it. An
 * AudioUnit is the same pointer type as a component instance, so what AudioComponentInstanceNew
 * hands out goes straight into the host calls. The selector codes tie each host call to the method
 * that the component's Lookup returns. Struct layouts and constant values form a binary contract
 * with separately built components, so changing a field or number breaks them.
 */
#pragma once

// Stand-in for the Audio Unit interface of macOS x86-64: the audio types, the component calls,
// and the public host calls. Each host call packs its arguments into a ComponentParameters record
// and calls the component's entry, as the platform does.
//
// Only in the stand-in: AudioComponentRegisterBundleAtPath, which makes a bundle's component
// known to the process (the platform finds installed components itself), and
// AudioComponentSetFactoryLoader. Everything else here keeps the platform's names, values, layouts
// and signatures.
#include <CoreServices/CoreServices.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- audio types ----------------------------------------------------------------------------
typedef struct AudioStreamBasicDescription {
    // The size fields must agree with each other and with the flags. For non-interleaved audio the
    // byte counts describe a single channel: stereo 32-bit float has mBytesPerFrame 4 when
    // non-interleaved, but 8 when interleaved.
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    // Pads the structure to a multiple of eight bytes; set it to 0.
    UInt32 mReserved;
} AudioStreamBasicDescription;

// The flags combine by OR. Packed float is 1 + 8 = 9, and its non-interleaved form is 9 + 32 = 41.
// Leaving the big-endian bit clear means little-endian samples, which is the native order on
// x86-64.
enum {
    kAudioFormatLinearPCM = 0x6C70636D,  // 'lpcm'
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
};

// One block of samples. A non-interleaved stream uses one of these per channel with
// mNumberChannels 1, while interleaved stereo uses a single one with mNumberChannels 2.
typedef struct AudioBuffer {
    UInt32 mNumberChannels;
    // Counts bytes, not frames: 512 frames of one 32-bit float channel take 2048.
    UInt32 mDataByteSize;
    void* mData;
} AudioBuffer;

// A variable-length record whose declared size covers a single buffer. For n buffers, allocate the
// offset of mBuffers plus n times sizeof(AudioBuffer). On x86-64 that is 8 + 16n bytes, so 40 for
// two buffers, where sizeof(AudioBufferList) gives just 24.
typedef struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];  // mNumberBuffers of them
} AudioBufferList;

typedef struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
} SMPTETime;

// mFlags tells which of the time fields hold meaningful values, so a reader must test the matching
// bit before using one. The record takes 64 bytes: 32 for the first four fields, 24 for the SMPTE
// time and 8 for the last two.
typedef struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
} AudioTimeStamp;

// Set this bit in mFlags whenever mSampleTime is filled in; otherwise a unit may ignore the sample
// position.
enum { kAudioTimeStampSampleTimeValid = 1u << 0 };

// ---- components -----------------------------------------------------------------------------
typedef struct AudioComponentDescription {
    // In a search, a zero type, subtype or manufacturer matches any value. The same structure also
    // carries a component's full description, where the three codes are filled in.
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    // AudioComponentFindNext does not compare the flags or their mask.
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
} AudioComponentDescription;

typedef struct OpaqueAudioComponent* AudioComponent;
typedef ComponentInstance AudioComponentInstance;
typedef AudioComponentInstance AudioUnit;

// What a component's factory (its plist's factoryFunction) returns for each new instance: the
// methods a host opens and closes it with, and Lookup, which gives the method of a selector (NULL
// for one it does not answer), to be called with that selector's own prototype.
typedef OSStatus (*AudioComponentMethod)(void* self, ...);
// The address of this record is itself the self argument of its methods, so a component can make
// it the first part of a larger object and reach its own state from self. The order of the four
// fields is fixed, because the host reads them by position.
typedef struct AudioComponentPlugInInterface {
    // Receives the instance handle that the host will use from then on. Unless it returns noErr,
    // no instance reaches the caller.
    OSStatus (*Open)(void* self, AudioComponentInstance mInstance);
    // A result other than noErr means the instance stays open and its handle remains valid.
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
} AudioComponentPlugInInterface;
// Returns a new interface for one instance, or null when it cannot make one.
typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(const AudioComponentDescription* inDesc);

// Pass null to start, then the previous result to go on; null comes back when nothing further
// matches. A null inDesc matches all components.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc);
OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc);
OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion);
// The caller owns the returned string and must release it.
OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName);
// On success outInstance receives a handle that must later go to AudioComponentInstanceDispose. On
// failure outInstance is not written.
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
// After noErr the handle is gone and must not be used again.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);
// Stand-in only: registers the component described by BUNDLE/Contents/Info.plist, whose binary is
// BUNDLE/Contents/MacOS/<executable>. Returns noErr or an error status.
OSStatus AudioComponentRegisterBundleAtPath(const char* bundlePath);
// Stand-in only: how registration opens an executable and finds its factory by name, null when it
// cannot. Without one, dlopen and dlsym; a host that opens executables dlopen cannot (a Mac
// bundle's, through a loader of its own) sets its own before registering such a bundle.
typedef void* (*AudioComponentFactoryLoader)(const char* executablePath, const char* factoryName);
// Passing null returns registration to dlopen and dlsym. The setting affects later registrations,
// not components already known.
void AudioComponentSetFactoryLoader(AudioComponentFactoryLoader loader);

enum {
    kAudioUnitType_Effect = 0x61756678,  // 'aufx'
};

// ---- Audio Unit types and constants -----------------------------------------------------------
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AudioUnitRenderActionFlags;
typedef UInt32 AudioUnitParameterUnit;
typedef UInt32 AudioUnitParameterOptions;
typedef UInt32 AUParameterEventType;

// A scope and an element together name the target of a property or parameter. The element is an
// index within the scope, so the second input bus is the input scope with element 1; global scope
// uses element 0.
enum {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
    kAudioUnitScope_Part = 4,
};

// Both sides agree on these numbers alone: the host call passes one to Lookup and then calls the
// result with that selector's prototype. A method returned for the wrong number would be called
// with the wrong arguments.
enum {
    kAudioUnitInitializeSelect = 0x0001,
    kAudioUnitUninitializeSelect = 0x0002,
    kAudioUnitGetPropertyInfoSelect = 0x0003,
    kAudioUnitGetPropertySelect = 0x0004,
    kAudioUnitSetPropertySelect = 0x0005,
    kAudioUnitGetParameterSelect = 0x0006,
    kAudioUnitSetParameterSelect = 0x0007,
    kAudioUnitResetSelect = 0x0009,
    kAudioUnitAddPropertyListenerSelect = 0x000A,
    kAudioUnitRenderSelect = 0x000E,
    kAudioUnitAddRenderNotifySelect = 0x000F,
    kAudioUnitRemoveRenderNotifySelect = 0x0010,
    kAudioUnitScheduleParametersSelect = 0x0011,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012,
};

enum {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
};

// Each property fixes the type behind its data pointer, for example AudioStreamBasicDescription
// for StreamFormat and AURenderCallbackStruct for SetRenderCallback.
enum {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_InPlaceProcessing = 29,
};

enum {
    // A render notification runs both before and after rendering; these two bits tell it which of
    // the two calls it is in.
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
};

enum {
    kAudioUnitParameterUnit_Generic = 0,
};

enum {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_HasClump = 1u << 20,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    // The unsigned 1u matters here, since the shift reaches bit 31, the sign bit of a signed
    // 32-bit value.
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

// Several fields count only when their flag is set: cfNameString needs HasCFNameString and clumpID
// needs HasClump. With CFNameRelease set, the host must release cfNameString after use.
typedef struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
} AudioUnitParameterInfo;

enum {
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};

// eventType decides which member of the union is valid: immediate for kParameterEvent_Immediate,
// ramp for kParameterEvent_Ramped. Reading the other member would reinterpret unrelated bytes.
typedef struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union {
        struct {
            // Signed, unlike the immediate offset, so it can express a ramp that began before the
            // current buffer. With 512-frame buffers, a ramp that started at the top of the
            // previous one has offset -512.
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
} AudioUnitParameterEvent;

// Serves both as a source of input audio and as a render notification. inRefCon is the pointer
// given at registration, passed back untouched.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                                     AudioBufferList* ioData);
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

// The function and its context travel together as the value of
// kAudioUnitProperty_SetRenderCallback.
typedef struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
} AURenderCallbackStruct;

// The value of kAudioUnitProperty_MakeConnection, set on the destination unit. A null
// sourceAudioUnit breaks an existing connection.
typedef struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
} AudioUnitConnection;

// ---- host calls -----------------------------------------------------------------------------
OSStatus AudioUnitInitialize(AudioUnit inUnit);
OSStatus AudioUnitUninitialize(AudioUnit inUnit);
// Ask here first when a property's size can vary, then allocate that many bytes for
// AudioUnitGetProperty.
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable);
// ioDataSize holds the buffer's capacity in bytes on entry and the number of bytes written on
// return.
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                      void* inProcUserData);
// Function and user data together identify the listener, so pass the same pair that was added.
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc, void* inProcUserData);
OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData);
OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData);
OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames);
OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents);
// The unit must be initialized, and inNumberFrames must not exceed its MaximumFramesPerSlice.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);
OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement);

#ifdef __cplusplus
}
#endif
