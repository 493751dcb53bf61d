// Sequences of host calls on two Audio Units, decoded from the fuzzer's bytes, through the
// platform's calls, each call to either unit so that each can be connected to the other:
// parameters and scheduled changes at any scope, element and value, property queries into buffers
// of any size, property values of any content (formats, slice sizes, switches, connections),
// saved states built from the input or damaged copies of real ones, render notifications,
// initialisation, reset and rendering. Channel counts an accepted format can have stay within 16
// and slices within 65536 frames: sizes a host could mean, so that a run is about the unit and not
// about memory.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "au_host.h"

namespace {

// A random 32-bit id would hardly ever hit a property that exists, so anyProperty takes about half
// of its ids from this list.
constexpr AudioUnitPropertyID kProperties[] = {kAudioUnitProperty_ClassInfo,
                                               kAudioUnitProperty_MakeConnection,
                                               kAudioUnitProperty_SampleRate,
                                               kAudioUnitProperty_ParameterList,
                                               kAudioUnitProperty_ParameterInfo,
                                               kAudioUnitProperty_StreamFormat,
                                               kAudioUnitProperty_ElementCount,
                                               kAudioUnitProperty_Latency,
                                               kAudioUnitProperty_SupportedNumChannels,
                                               kAudioUnitProperty_MaximumFramesPerSlice,
                                               kAudioUnitProperty_ParameterValueStrings,
                                               kAudioUnitProperty_TailTime,
                                               kAudioUnitProperty_BypassEffect,
                                               kAudioUnitProperty_LastRenderError,
                                               kAudioUnitProperty_SetRenderCallback,
                                               kAudioUnitProperty_InPlaceProcessing};

// The provider's own floats are finite, from the lowest to the highest value, so infinities and
// NaN reach the unit only through kEdges.
float anyFloat(FuzzedDataProvider& in) {
    static constexpr float kEdges[] = {
        0.0f, 1.0f, -1.0f, 4.0f, 0.5f, 1e-45f, 3.4e38f, -0.0f, __builtin_inff(), -__builtin_inff(), __builtin_nanf("")};
    return in.ConsumeBool() ? in.PickValueInArray(kEdges) : in.ConsumeFloatingPoint<float>();
}

AudioUnitPropertyID anyProperty(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.PickValueInArray(kProperties) : in.ConsumeIntegral<AudioUnitPropertyID>();
}
// Scopes 0 to 5 run from global, input and output through group, part and note.
AudioUnitScope anyScope(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<AudioUnitScope>(0, 5); }
// Small numbers reach elements a unit may have; the other branch tries indices far outside them.
AudioUnitElement anyElement(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<AudioUnitElement>(0, 2)
                            : in.ConsumeIntegral<AudioUnitElement>();
}

// Serves both as an input callback and as a render notification, which share this signature. It
// reports success and leaves the buffers as they were handed over.
OSStatus noRender(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
    return noErr;
}
void noListener(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {}

// A saved state: a real one with its parts damaged, or a dictionary made up from the input.
CFPropertyListRef anyState(AudioUnit unit, FuzzedDataProvider& in) {
    static const char* kKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name", "other"};
    // The caller owns the returned dictionary and has to release it, as setProperty does. The type
    // callbacks make the dictionary retain what is put into it.
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    if (in.ConsumeBool()) {
        CFPropertyListRef saved = nullptr;
        UInt32 size = sizeof saved;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &size) ==
            noErr) {
            // Only entries under these keys are carried over. The values belong to the saved
            // state, so they must be stored in the new dictionary, which retains them, before the
            // saved state is released.
            for (const char* key : kKeys) {
                const void* v =
                    CFDictionaryGetValue(static_cast<CFDictionaryRef>(saved), __CFStringMakeConstantString(key));
                if (v) CFDictionarySetValue(state, __CFStringMakeConstantString(key), v);
            }
            CFRelease(saved);
        }
    }
    // Setting a key that is already there replaces its value, and this is how a real state gets
    // damaged: drawing "data" and a number puts a number where the unit had stored something else.
    // With zero rounds the copied state goes through as it is.
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        CFTypeRef value = nullptr;
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: {
                const SInt32 v = in.ConsumeIntegral<SInt32>();
                value = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v);
                break;
            }
            case 1: {
                const double v = in.ConsumeFloatingPoint<double>();
                value = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &v);
                break;
            }
            case 2: {
                const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 80));
                value = CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
                break;
            }
            default:
                value = CFStringCreateWithCString(kCFAllocatorDefault, in.ConsumeRandomLengthString(40).c_str(),
                                                  kCFStringEncodingUTF8);
                break;
        }
        CFDictionarySetValue(state, __CFStringMakeConstantString(in.PickValueInArray(kKeys)), value);
        CFRelease(value);
    }
    return state;
}

// Most values go to the unit as raw bytes. Where a value holds a function, a unit or an object,
// random bytes would be a wild pointer and the crash would say nothing about the unit, so the
// switch puts a real one in its place. The locals declared here must live until the set call,
// because data may point at them.
void setProperty(auhost::Unit& unit, auhost::Unit& other, FuzzedDataProvider& in) {
    const AudioUnitPropertyID id = anyProperty(in);
    const AudioUnitScope scope = anyScope(in);
    const AudioUnitElement element = anyElement(in);
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
    // Gives an empty vector storage, so that "no bytes" is a real pointer with size 0 and stays
    // distinct from the null pointer chosen on the next line.
    bytes.reserve(1);
    const void* data = in.ConsumeBool() ? bytes.data() : nullptr;
    // The size is kept even when data is null, so a null value with a non-zero size is tried too.
    UInt32 size = static_cast<UInt32>(bytes.size());
    AURenderCallbackStruct callback{noRender, nullptr};
    AudioUnitConnection connection{};
    CFPropertyListRef state = nullptr;
    AudioStreamBasicDescription format{};
    switch (id) {
        case kAudioUnitProperty_SetRenderCallback:  // a function a host has, or none
            if (data) {
                data = &callback;
                size = sizeof callback;
            }
            break;
        case kAudioUnitProperty_MakeConnection: {  // another unit, the unit itself, or none
            AudioUnit sources[] = {other.get(), unit.get(), nullptr};
            // The drawn element is also the connection's destination input, so the structure
            // agrees with the element passed to the set call.
            connection = {in.PickValueInArray(sources), in.ConsumeIntegralInRange<UInt32>(0, 2), element};
            if (data) {
                data = &connection;
                size = sizeof connection;
            }
            break;
        }
        case kAudioUnitProperty_ClassInfo:
            state = anyState(unit.get(), in);
            // The property's value is the reference itself, so its address is passed with the size
            // of one pointer.
            data = &state;
            size = sizeof state;
            break;
        case kAudioUnitProperty_StreamFormat:
            // Missing bytes leave the later fields zero, and bytes beyond the structure are
            // dropped. The channel count is then either a remainder, so that 20 becomes 3 and 16
            // is the most, or has bit 28 set, which makes it at least 268435456.
            std::memcpy(&format, bytes.data(), std::min(bytes.size(), sizeof format));
            // A count a host could mean, or one whose buffers would not fit anywhere.
            format.mChannelsPerFrame =
                in.ConsumeBool() ? format.mChannelsPerFrame % 17 : format.mChannelsPerFrame | (1u << 28);
            data = &format;
            size = sizeof format;
            break;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            // A shorter value is passed on unchanged, as one too small for the property. Otherwise
            // the first four bytes are limited to 0 to 65536, so 65537 becomes 0, and any bytes
            // after them stay.
            if (bytes.size() >= 4) {
                UInt32 frames;
                std::memcpy(&frames, bytes.data(), 4);
                frames %= 65537;
                std::memcpy(bytes.data(), &frames, 4);
            }
            break;
        default: break;
    }
    // The status is ignored because a refusal is an ordinary outcome for such values. The state
    // may be released only after this call has read it.
    AudioUnitSetProperty(unit.get(), id, scope, element, data, size);
    if (state) CFRelease(state);
}

void getProperty(AudioUnit unit, FuzzedDataProvider& in) {
    const AudioUnitPropertyID id = anyProperty(in);
    const AudioUnitScope scope = anyScope(in);
    const AudioUnitElement element = anyElement(in);
    UInt32 size = 0;
    Boolean writable = false;
    // Either result pointer may be null, since a host may ask for the size or the writable flag
    // alone.
    AudioUnitGetPropertyInfo(unit, id, scope, element, in.ConsumeBool() ? &size : nullptr,
                             in.ConsumeBool() ? &writable : nullptr);
    std::vector<uint8_t> buffer(in.ConsumeIntegralInRange<size_t>(0, 600));
    buffer.reserve(1);
    // Replaces whatever size the query above reported: the unit is told the room there really is,
    // which may be too little for the value. After the call it holds the size the unit reported.
    size = static_cast<UInt32>(buffer.size());
    const OSStatus status =
        AudioUnitGetProperty(unit, id, scope, element, in.ConsumeBool() ? buffer.data() : nullptr, &size);
    // An object handed over belongs to the caller.
    if (status == noErr && buffer.size() >= sizeof(CFTypeRef) && size == sizeof(CFTypeRef) &&
        (id == kAudioUnitProperty_ClassInfo || id == kAudioUnitProperty_ParameterValueStrings)) {
        // The checks above let through only a result of exactly one pointer; part of a reference
        // would not be an object that can be released.
        CFTypeRef object;
        std::memcpy(&object, buffer.data(), sizeof object);
        CFRelease(object);
    }
}

void scheduleParameters(AudioUnit unit, FuzzedDataProvider& in) {
    // Zeroed and sized for the largest count drawn. A count of 0 is passed on too, with a valid
    // array.
    AudioUnitParameterEvent events[4] = {};
    const UInt32 count = in.ConsumeIntegralInRange<UInt32>(0, 4);
    for (UInt32 i = 0; i < count; ++i) {
        AudioUnitParameterEvent& e = events[i];
        e.scope = anyScope(in);
        e.element = anyElement(in);
        e.parameter = in.ConsumeIntegralInRange<AudioUnitParameterID>(0, 5);
        e.eventType = in.ConsumeBool() ? kParameterEvent_Immediate : kParameterEvent_Ramped;
        // The two kinds of values share a union, so the event type decides which member may be
        // written.
        if (e.eventType == kParameterEvent_Immediate) {
            // Offsets run from 0 to 1199 and rendered slices from 0 to 1200 frames, so a change
            // can fall inside the next slice or past its end.
            e.eventValues.immediate = {in.ConsumeIntegral<UInt32>() % 1200, anyFloat(in)};
        } else {
            // The remainder keeps its sign, so a ramp's start lies between -1199 and 1199: -1201
            // becomes -1, a ramp already under way when the slice begins. Its length can be 0.
            e.eventValues.ramp = {in.ConsumeIntegral<SInt32>() % 1200, in.ConsumeIntegral<UInt32>() % 1200,
                                  anyFloat(in), anyFloat(in)};
        }
    }
    AudioUnitScheduleParameters(unit, events, count);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auhost::velostraComponent();  // loads the bundle, so that its coverage counts from the start
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Both units are new for each input, so a failure can be replayed from that input alone.
    auhost::Unit first, second;
    // Each pass takes at least the byte that picks the unit, so the loop ends. When the bytes run
    // out in the middle of a call, the remaining draws return fixed values and that call is the
    // last.
    while (in.remaining_bytes() > 0) {
        // Each call goes to either unit, so that each can be connected to the other.
        const bool toSecond = in.ConsumeBool();
        auhost::Unit& unit = toSecond ? second : first;
        auhost::Unit& other = toSecond ? first : second;
        AudioUnit u = unit.get();
        // No order is imposed: a unit may be rendered before it is initialised, or initialised
        // twice. Both 9 and 10 fall to the default, which gives rendering two chances in eleven.
        switch (in.ConsumeIntegralInRange(0, 10)) {
            case 0:
                AudioUnitSetParameter(u, in.ConsumeIntegralInRange<AudioUnitParameterID>(0, 5), anyScope(in),
                                      anyElement(in), anyFloat(in), 0);
                break;
            case 1: {
                float value = 0;
                AudioUnitGetParameter(u, in.ConsumeIntegralInRange<AudioUnitParameterID>(0, 5), anyScope(in),
                                      anyElement(in), &value);
                break;
            }
            case 2: getProperty(u, in); break;
            case 3: setProperty(unit, other, in); break;
            case 4: scheduleParameters(u, in); break;
            case 5: AudioUnitInitialize(u); break;
            case 6:
                in.ConsumeBool() ? AudioUnitUninitialize(u) : AudioUnitReset(u, anyScope(in), anyElement(in));
                break;
            case 7: {
                const AudioUnitPropertyID id = anyProperty(in);
                // Adding and removing use the same function and user data, so a removal can match
                // an earlier addition for the same id, or find none.
                in.ConsumeBool() ? AudioUnitAddPropertyListener(u, id, noListener, nullptr)
                                 : AudioUnitRemovePropertyListenerWithUserData(u, id, noListener, nullptr);
                break;
            }
            case 8:
                // The user data is part of what identifies a notification. For one unit, &other is
                // the same address on each pass, so a removal can hit an earlier addition or miss
                // it.
                in.ConsumeBool() ? AudioUnitAddRenderNotify(u, noRender, in.ConsumeBool() ? &other : nullptr)
                                 : AudioUnitRemoveRenderNotify(u, noRender, in.ConsumeBool() ? &other : nullptr);
                break;
            default: {
                const UInt32 frames = in.ConsumeIntegralInRange<UInt32>(0, 1200);
                // Sixteen channels is the largest count setProperty offers as one a host could
                // mean, so there is input for each channel of such a format.
                auhost::Planar input(16, std::vector<float>(frames));
                // Samples use up the fuzzer's bytes first. After that they are 0.25, an ordinary
                // level, where an empty provider would repeat one extreme value.
                for (auto& channel : input)
                    for (float& x : channel) x = in.remaining_bytes() ? anyFloat(in) : 0.25f;
                unit.setInput(std::move(input), in.ConsumeBool());
                auhost::Planar out;
                AudioUnitRenderActionFlags flags = 0;
                unit.render(frames, out, &flags, in.ConsumeBool());
                break;
            }
        }
    }
    return 0;
}
