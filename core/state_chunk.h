#pragma once

// The plug-in's saved state: its four parameter values as 32-bit floats in index order, in the
// x86 byte order, 16 bytes with no header. Hosts keep it in their projects and presets and hand it
// back as they got it, so a chunk is taken only when it can be one the plug-in wrote:
//   - at least 16 bytes (bytes beyond the first 16 are left for a later version to use);
//   - every value a plausible setting: a finite number, zero or normal (not subnormal), and of
//     magnitude at most 1000. Bytes in the other order, or bytes that are not floats at all,
//     almost always give a subnormal or a far larger value.
// A chunk that is taken restores every value clamped to 0..1; any other changes nothing.
//
// A host may set any value, and a chunk must load wherever it was saved: a stored value that is
// a plausible setting is written as it is, any other as the value the processing reads for it
// (the default for a non-number, the nearer end for a finite value far out of range, zero for a
// subnormal), so a reloaded instance sounds as the one that saved it.
//
// The VST 3 and CLAP states add the bypass after the chunk, as a float that is 0 or 1.
#include <cstddef>
#include <cstdint>

#include "parameter_set.h"

namespace velostra {

constexpr size_t kStateChunkBytes = 4 * kNumParameters;
constexpr size_t kBypassedStateBytes = kStateChunkBytes + 4;
constexpr float kLargestPlausibleSetting = 1000.0f;

bool isPlausibleSetting(float value);

// The value a chunk holds for a stored one.
float savedSetting(int32_t index, float stored);

void writeStateChunk(const ParameterSet& parameters, unsigned char (&chunk)[kStateChunkBytes]);
void writeBypassedState(const ParameterSet& parameters, bool bypassed, unsigned char (&state)[kBypassedStateBytes]);

// Reads the four values of a chunk of `size` bytes into `values`, clamped to 0..1. Returns false,
// leaving `values` as they were, when the chunk is not one.
bool readStateChunk(const void* data, int64_t size, float (&values)[kNumParameters]);

// A chunk with the bypass after it. Fewer than 20 bytes are a VST 2 chunk, not bypassed; a bypass
// that is neither 0 nor 1 makes the state not one. Returns false, changing nothing, for no state.
bool readBypassedState(const void* data, int64_t size, float (&values)[kNumParameters], bool& bypassed);

}  // namespace velostra
