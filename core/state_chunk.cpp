/*
 * Restores saved parameter values all or nothing: the chunk is copied, every value checked, and
 * only then is the caller's array written.
 */
#include "state_chunk.h"

#include <cmath>
#include <cstring>

namespace velostra {

bool isPlausibleSetting(float value) {
    const float magnitude = std::fabs(value);
    // Zero is not normal, hence its own test; NaN and infinity fail isnormal.
    return value == 0.0f || (std::isnormal(value) && magnitude <= kLargestPlausibleSetting);
}

bool readStateChunk(const void* data, int64_t size, float (&values)[kNumParameters]) {
    if (!data || size < static_cast<int64_t>(kStateChunkBytes)) return false;
    float read[kNumParameters];
    std::memcpy(read, data, sizeof read);  // every target is little-endian
    for (float v : read) {
        if (!isPlausibleSetting(v)) return false;
    }
    for (int i = 0; i < kNumParameters; ++i) values[i] = read[i] < 0.0f ? 0.0f : read[i] > 1.0f ? 1.0f : read[i];
    return true;
}

}  // namespace velostra
