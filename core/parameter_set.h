#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "parameters.h"

namespace velostra {

// The parameter values as whole 32-bit floats, in table order. A host thread may store one while
// the audio thread reads the set, so each value is a relaxed atomic: no lock, no tearing, and a
// processing call that reads a value once sees either the old or the new one.
class ParameterSet {
public:
    using Values = std::array<float, kNumParameters>;

    // A new instance's values: the table's defaults.
    static Values defaults() {
        Values v{};
        for (int i = 0; i < kNumParameters; ++i) v[i] = kParameters[i].defaultValue;
        return v;
    }

    ParameterSet() : ParameterSet(defaults()) {}
    explicit ParameterSet(const Values& values) {
        for (int i = 0; i < kNumParameters; ++i) set(i, values[i]);
    }
    // The first values in table order (Density, Highpass, ...); the others keep their defaults.
    template <typename... Value,
              typename = std::enable_if_t<(sizeof...(Value) > 0 && sizeof...(Value) <= kNumParameters &&
                                           std::conjunction_v<std::is_arithmetic<Value>...>)>>
    ParameterSet(Value... first) : ParameterSet() {
        int i = 0;
        (set(i++, static_cast<float>(first)), ...);
    }

    float get(int32_t index) const { return values_[index].load(std::memory_order_relaxed); }
    void set(int32_t index, float value) { values_[index].store(value, std::memory_order_relaxed); }
    Values values() const {
        Values v{};
        for (int i = 0; i < kNumParameters; ++i) v[i] = get(i);
        return v;
    }

private:
    std::array<std::atomic<float>, kNumParameters> values_;
};

static_assert(std::atomic<float>::is_always_lock_free, "parameter values must be lock-free");
static_assert(sizeof(std::atomic<float>) == 4, "parameter values are whole 32-bit floats");

}  // namespace velostra
