#pragma once

// A small Audio Unit host for tests: it finds the component through the platform's calls, feeds
// input through a render callback and renders into buffers of its own, like a real host.
#include <AudioUnit/AudioUnit.h>

#include <string>
#include <vector>

#include "host_float_mode.h"

namespace auhost {

using Planar = std::vector<std::vector<float>>;

// The Velostra component, its bundle registered once per process.
AudioComponent velostraComponent();

// Makes the process open the macOS bundle at `path` instead of this build's: the slice of this
// processor, through the tests' Mach-O loader. Call it before the first velostraComponent().
void useMacBundle(std::string path);

class Unit {
public:
    Unit();  // throws std::runtime_error when the component cannot be opened
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    AudioUnit get() const { return unit_; }

    OSStatus setFormat(AudioUnitScope scope, UInt32 channels, bool interleaved = false, Float64 rate = 44100.0);
    OSStatus setFormats(UInt32 channels, bool interleaved = false, Float64 rate = 44100.0);
    OSStatus initialize() { return AudioUnitInitialize(unit_); }
    OSStatus setParameter(AudioUnitParameterID id, float value) {
        return AudioUnitSetParameter(unit_, id, kAudioUnitScope_Global, 0, value, 0);
    }
    float parameter(AudioUnitParameterID id);
    OSStatus setUInt32(AudioUnitPropertyID id, UInt32 value) {
        return AudioUnitSetProperty(unit_, id, kAudioUnitScope_Global, 0, &value, sizeof value);
    }
    Float64 float64(AudioUnitPropertyID id);

    // The input the next renders pull, planar; `silent` flags the pulled buffers as silence.
    void setInput(Planar input, bool silent = false);

    // Renders `frames` of the next input into fresh output buffers in the unit's output layout.
    // `lend` passes null data pointers, so the unit lends its own buffers.
    OSStatus render(UInt32 frames, Planar& out, AudioUnitRenderActionFlags* flags = nullptr, bool lend = false);

    // The callback's view of the input; also how the last pull's layout is checked.
    struct Source {
        Planar input;
        size_t position = 0;
        bool silent = false;
        hostmode::Mode modeDuringPull = 0;
    };
    const Source& source() const { return source_; }

private:
    static OSStatus pull(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* data);
    AudioUnit unit_ = nullptr;
    Source source_;
    Float64 sampleTime_ = 0;
};

}  // namespace auhost
