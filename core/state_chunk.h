#pragma once

// The plug-in's saved state: its four parameter values as 32-bit floats in index order, in the
// x86 byte order, 16 bytes with no header. Hosts keep it in their projects and presets and hand it
// back as they got it, so a chunk is taken only when it can be one the plug-in wrote:
//   - at least 16 bytes (bytes beyond the first 16 are left for a later version to use);
//   - every value a plausible setting: a finite number, zero or normal (not subnormal), and of
//     magnitude at most 1000. Bytes in the other order, or bytes that are not floats at all,
//     almost always give a subnormal or a far larger value.
// A chunk that is taken restores every value clamped to 0..1; any other changes nothing.
#include <cstddef>
#include <cstdint>

#include "parameter_set.h"

namespace velostra {

constexpr size_t kStateChunkBytes = 4 * kNumParameters;
constexpr float kLargestPlausibleSetting = 1000.0f;

bool isPlausibleSetting(float value);

// Reads the four values of a chunk of `size` bytes into `values`, clamped to 0..1. Returns false,
// leaving `values` as they were, when the chunk is not one.
bool readStateChunk(const void* data, int64_t size, float (&values)[kNumParameters]);

}  // namespace velostra
