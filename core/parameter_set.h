#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "parameters.h"

namespace velostra {

// The four parameter values as whole 32-bit floats. A host thread may store one while the audio
// thread reads the set, so each value is a relaxed atomic: no lock, no tearing, and a processing
// call that reads a value once sees either the old or the new one.
class ParameterSet {
public:
    ParameterSet()
        : ParameterSet(kParameters[kParamDensity].defaultValue, kParameters[kParamHighpass].defaultValue,
                       kParameters[kParamOutput].defaultValue, kParameters[kParamDryWet].defaultValue) {}
    ParameterSet(float density, float highpass, float output, float dryWet)
        : values_{{density, highpass, output, dryWet}} {}

    float get(int32_t index) const { return values_[index].load(std::memory_order_relaxed); }
    void set(int32_t index, float value) { values_[index].store(value, std::memory_order_relaxed); }

private:
    std::array<std::atomic<float>, kNumParameters> values_;
};

static_assert(std::atomic<float>::is_always_lock_free, "parameter values must be lock-free");
static_assert(sizeof(std::atomic<float>) == 4, "parameter values are whole 32-bit floats");

}  // namespace velostra
