/*
 * Opens the Velostra effect through the platform's component calls and drives it as a host would.
 * The first lookup registers the bundle, so a different bundle has to be chosen before it. A Unit
 * hands the platform a callback with the address of its own source_, and a render makes the unit
 * pull its next frames from there. Setting an input rewinds that source; renders without a new
 * input carry on where the last pull stopped and are fed silence past its end.
 */
#include "au_host.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>

#include "module_file.h"

namespace auhost {
namespace {

std::string bundle = VELOSTRA_AU_BUNDLE;
bool macBundle = false;

// The platform's registration reads the bundle's Info.plist and asks this for the factory it
// names; the executable stays open as long as the process, as a registered component does.
void* macFactory(const char* executable, const char* factory) {
    // A list leaves its elements in place when another is added, so a factory already handed out
    // keeps pointing into an open executable.
    static std::list<ModuleFile> executables;
    try {
        return executables.emplace_back(executable).symbol(factory);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return nullptr;
    }
}

}  // namespace

void useMacBundle(std::string path) {
    bundle = std::move(path);
    macBundle = true;
}

AudioComponent velostraComponent() {
    // If the registration throws, the flag stays unset and the next call tries again; calls from
    // other threads wait for the one in progress.
    static std::once_flag once;
    std::call_once(once, [] {
        if (macBundle) AudioComponentSetFactoryLoader(macFactory);
        if (AudioComponentRegisterBundleAtPath(bundle.c_str()) != noErr) {
            throw std::runtime_error("cannot register " + bundle);
        }
    });
    const AudioComponentDescription want{kAudioUnitType_Effect, 0x566C7374 /* Vlst */, 0x516C6876 /* Qlhv */, 0, 0};
    return AudioComponentFindNext(nullptr, &want);
}

Unit::Unit() {
    AudioComponent component = velostraComponent();
    if (!component || AudioComponentInstanceNew(component, &unit_) != noErr)
        throw std::runtime_error("cannot open the unit");
    // The unit keeps this address of source_, so the object must stay where it was built; the
    // class deletes copying for that.
    AURenderCallbackStruct callback{pull, &source_};
    AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                         sizeof callback);
}

Unit::~Unit() { AudioComponentInstanceDispose(unit_); }

OSStatus Unit::setFormat(AudioUnitScope scope, UInt32 channels, bool interleaved, Float64 rate) {
    // Bytes of one frame in one buffer: interleaved stereo has 4 * 2 = 8, planar has 4 whatever
    // the channel count.
    const UInt32 bytes = interleaved ? 4 * channels : 4;
    AudioStreamBasicDescription f{
        rate,
        kAudioFormatLinearPCM,
        kAudioFormatFlagsNativeFloatPacked | (interleaved ? 0u : UInt32{kAudioFormatFlagIsNonInterleaved}),
        bytes,
        1,
        bytes,
        channels,
        32,
        0};
    return AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
}

OSStatus Unit::setFormats(UInt32 channels, bool interleaved, Float64 rate) {
    const OSStatus status = setFormat(kAudioUnitScope_Input, channels, interleaved, rate);
    return status != noErr ? status : setFormat(kAudioUnitScope_Output, channels, interleaved, rate);
}

float Unit::parameter(AudioUnitParameterID id) {
    // Lies outside the range of all four parameters, so a call that writes nothing does not look
    // like a reading.
    float value = -12345.0f;
    AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &value);
    return value;
}

Float64 Unit::float64(AudioUnitPropertyID id) {
    Float64 value = -1;
    UInt32 size = sizeof value;
    AudioUnitGetProperty(unit_, id, kAudioUnitScope_Global, 0, &value, &size);
    return value;
}

void Unit::setInput(Planar input, bool silent) {
    source_.input = std::move(input);
    source_.position = 0;
    source_.silent = silent;
}

OSStatus Unit::pull(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32 frames,
                    AudioBufferList* data) {
    auto& s = *static_cast<Source*>(refCon);
    s.modeDuringPull = hostmode::current();
    // The unit's layout decides the channels; the input's missing channels and frames are silence.
    const bool interleaved = data->mNumberBuffers == 1 && data->mBuffers[0].mNumberChannels > 1;
    const size_t channels = interleaved ? data->mBuffers[0].mNumberChannels : data->mNumberBuffers;
    for (size_t c = 0; c < channels; ++c) {
        auto* samples = static_cast<float*>(data->mBuffers[interleaved ? 0 : c].mData);
        for (UInt32 i = 0; i < frames; ++i) {
            // With 300 input frames and position 256, a pull of 128 takes its first 44 frames from
            // the input and fills the other 84 with zeros.
            const bool given = c < s.input.size() && s.position + i < s.input[c].size();
            samples[interleaved ? i * channels + c : i] = given ? s.input[c][s.position + i] : 0.0f;
        }
    }
    s.position += frames;
    if (s.silent) *flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

OSStatus Unit::render(UInt32 frames, Planar& out, AudioUnitRenderActionFlags* flags, bool lend) {
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    AudioUnitGetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, &size);
    const bool interleaved = !(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    const UInt32 channels = f.mChannelsPerFrame, buffers = interleaved ? 1 : channels;
    // The extra element keeps data() non-null at zero frames, since a null pointer in the list
    // means lending; the fill of -7 makes samples the unit did not write stand out.
    std::vector<float> storage(static_cast<size_t>(frames) * channels + 1, -7.0f);
    // AudioBufferList declares a single buffer at its end, so the size for more of them is
    // reckoned from that member's offset.
    std::vector<unsigned char> listMemory(offsetof(AudioBufferList, mBuffers) +
                                          sizeof(AudioBuffer) * (buffers ? buffers : 1));
    auto* list = reinterpret_cast<AudioBufferList*>(listMemory.data());
    list->mNumberBuffers = buffers;
    for (UInt32 b = 0; b < buffers; ++b) {
        list->mBuffers[b].mNumberChannels = interleaved ? channels : 1;
        list->mBuffers[b].mDataByteSize = frames * 4 * list->mBuffers[b].mNumberChannels;
        list->mBuffers[b].mData = lend ? nullptr : storage.data() + static_cast<size_t>(b) * frames;
    }
    AudioTimeStamp ts{};
    ts.mSampleTime = sampleTime_;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags local = 0;
    const OSStatus status = AudioUnitRender(unit_, flags ? flags : &local, &ts, 0, frames, list);
    // A failed render leaves `out` and the sample time as they were.
    if (status != noErr) return status;
    sampleTime_ += frames;
    out.assign(channels, std::vector<float>(frames));
    for (UInt32 c = 0; c < channels; ++c) {
        // Read through the list and not from `storage`, because with `lend` the unit puts its own
        // pointers there.
        const auto* samples = static_cast<const float*>(list->mBuffers[interleaved ? 0 : c].mData);
        for (UInt32 i = 0; i < frames; ++i) out[c][i] = samples[interleaved ? i * channels + c : i];
    }
    return noErr;
}

}  // namespace auhost
