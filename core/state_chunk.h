#pragma once

// The plug-in's saved state: its parameter values as 32-bit floats in the x86 byte order, with no
// header. The first four (Density, Highpass, Output, Dry/Wet) fill its first 16 bytes, as they
// always have; the VST 3 and CLAP states hold the bypass after them, as a float that is 0 or 1,
// and a parameter added later has its value after that place (a VST 2 chunk, which has no bypass,
// keeps the place, holding 0, once there is any). So each layout only ever grows at its end, and
// a reader takes what the bytes hold: a later parameter missing from an older state keeps its
// default.
//
// Hosts keep states in their projects and presets and hand them back as they got them, so a
// state is taken only when it can be one the plug-in wrote:
//   - at least 16 bytes (bytes beyond what it reads are left for a later version to use);
//   - every value a plausible setting: a finite number, zero or normal (not subnormal), and of
//     magnitude at most 1000. Bytes in the other order, or bytes that are not floats at all,
//     almost always give a subnormal or a far larger value.
// A state that is taken restores every value clamped to 0..1; any other changes nothing.
//
// A host may set any value, and a state must load wherever it was saved: a stored value that is
// a plausible setting is written as it is, any other as the value the processing reads for it
// (the default for a non-number, the nearer end for a finite value far out of range, zero for a
// subnormal), so a reloaded instance sounds as the one that saved it.
#include <cstddef>
#include <cstdint>

#include "parameter_set.h"

namespace velostra {

constexpr int kFirstStateParameters = 4;
constexpr size_t kFirstStateBytes = 4 * kFirstStateParameters;
constexpr size_t kBypassOffset = kFirstStateBytes;
constexpr size_t kBypassedStateBytes = 4 * kNumParameters + 4;
constexpr size_t kStateChunkBytes = kNumParameters > kFirstStateParameters ? kBypassedStateBytes : kFirstStateBytes;
constexpr float kLargestPlausibleSetting = 1000.0f;

// Where a parameter's value lies in a state or a chunk.
constexpr size_t stateOffsetOf(int32_t index) {
    return index < kFirstStateParameters ? 4 * static_cast<size_t>(index) : 4 * static_cast<size_t>(index) + 4;
}

bool isPlausibleSetting(float value);

// The value a chunk holds for a stored one.
float savedSetting(int32_t index, float stored);

void writeStateChunk(const ParameterSet& parameters, unsigned char (&chunk)[kStateChunkBytes]);
void writeBypassedState(const ParameterSet& parameters, bool bypassed, unsigned char (&state)[kBypassedStateBytes]);

// Reads the values of a chunk of `size` bytes into `values`, clamped to 0..1. Returns false,
// leaving `values` as they were, when the chunk is not one.
bool readStateChunk(const void* data, int64_t size, float (&values)[kNumParameters]);

// A state with the bypass. Fewer than 20 bytes are a VST 2 chunk, not bypassed; a bypass that is
// neither 0 nor 1 makes the state not one. Returns false, changing nothing, for no state.
bool readBypassedState(const void* data, int64_t size, float (&values)[kNumParameters], bool& bypassed);

}  // namespace velostra
