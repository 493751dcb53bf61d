/*
 * Turns parameter values into saved bytes and back, both directions placing each value through
 * stateOffsetOf. The writers replace an implausible value before storing it; the readers collect
 * into a local array and hand it over only after the last check, so a refused state changes
 * nothing. The bypassed pair wraps the plain pair and adds one float at kBypassOffset.
 */
#include "state_chunk.h"

#include <cmath>
#include <cstring>

#include "block_coefficients.h"

namespace velostra {

// NaN, infinities and subnormals fail isnormal, and zero needs its own test because it is not
// normal either. Example: 1.0f is 0x3F800000; with its bytes reversed it reads 0x0000803F, a
// subnormal, and is refused.
bool isPlausibleSetting(float value) {
    const float magnitude = std::fabs(value);
    return value == 0.0f || (std::isnormal(value) && magnitude <= kLargestPlausibleSetting);
}

float savedSetting(int32_t index, float stored) {
    return isPlausibleSetting(stored) ? stored : processedSetting(index, stored);
}

void writeStateChunk(const ParameterSet& parameters, unsigned char (&chunk)[kStateChunkBytes]) {
    std::memset(chunk, 0, sizeof chunk);  // the bypass's place, where the chunk has one
    for (int i = 0; i < kNumParameters; ++i) {
        const float value = savedSetting(i, parameters.get(i));
        std::memcpy(chunk + stateOffsetOf(i), &value, sizeof value);  // every target is little-endian
    }
}

void writeBypassedState(const ParameterSet& parameters, bool bypassed, unsigned char (&state)[kBypassedStateBytes]) {
    unsigned char chunk[kStateChunkBytes];
    writeStateChunk(parameters, chunk);
    // With four parameters the chunk is 16 bytes and the state 20; with five both are 24, and the
    // flag replaces the zero at byte 16.
    std::memcpy(state, chunk, sizeof chunk);
    const float flag = bypassed ? 1.0f : 0.0f;
    std::memcpy(state + kBypassOffset, &flag, sizeof flag);
}

bool readStateChunk(const void* data, int64_t size, float (&values)[kNumParameters]) {
    if (!data || size < static_cast<int64_t>(kFirstStateBytes)) return false;
    float read[kNumParameters];
    for (int i = 0; i < kNumParameters; ++i) {
        read[i] = kParameters[i].defaultValue;  // a parameter added since the state was saved
        // A fifth value lies in bytes 20 to 23, so a state of 23 bytes still gives its default.
        if (static_cast<int64_t>(stateOffsetOf(i) + 4) > size) continue;
        std::memcpy(&read[i], static_cast<const unsigned char*>(data) + stateOffsetOf(i), sizeof read[i]);
        if (!isPlausibleSetting(read[i])) return false;
    }
    for (int i = 0; i < kNumParameters; ++i) values[i] = read[i] < 0.0f ? 0.0f : read[i] > 1.0f ? 1.0f : read[i];
    return true;
}

bool readBypassedState(const void* data, int64_t size, float (&values)[kNumParameters], bool& bypassed) {
    float read[kNumParameters];
    if (!readStateChunk(data, size, read)) return false;
    float flag = 0.0f;
    if (size >= static_cast<int64_t>(kBypassOffset + 4)) {
        std::memcpy(&flag, static_cast<const unsigned char*>(data) + kBypassOffset, sizeof flag);
        // NaN equals neither number, so it is refused too.
        if (flag != 0.0f && flag != 1.0f) return false;
    }
    std::memcpy(values, read, sizeof read);
    bypassed = flag == 1.0f;
    return true;
}

}  // namespace velostra
