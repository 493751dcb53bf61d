/*
 * Setters and state loading store values that rendering picks up run by run; the bypass lives
 * outside the parameter set, in its own atomic, and is reached through one extra index.
 */
#include "plugin_instance.h"

#include <cmath>

namespace velostra {

PluginInstance::PluginInstance() {
    seedNoiseState(left_);
    seedNoiseState(right_);
}

int PluginInstance::indexOf(uint32_t id) {
    if (id < static_cast<uint32_t>(kNumParameters)) return static_cast<int>(id);
    return id == kBypassId ? kBypassIndex : -1;
}

// Only the bypass index is singled out; any other goes to the parameter set unchecked here, so -1
// from indexOf must be caught first.
double PluginInstance::value(int index) const {
    if (index == kBypassIndex) return bypassed() ? 1.0 : 0.0;
    return parameters_.get(index);
}

void PluginInstance::set(int index, double value) {
    if (index == kBypassIndex) {
        // Relaxed order suffices for a lone flag, which publishes no other data.
        bypassed_.store(value >= 0.5, std::memory_order_relaxed);
    } else if (index >= 0 && index < kNumParameters) {
        parameters_.set(index, static_cast<float>(value));
    }
}

bool PluginInstance::setSampleRate(double rate) {
    // Narrowing precedes the test, so 1e-60, positive as a double, becomes 0 and is refused.
    const auto single = static_cast<float>(rate);
    if (!std::isfinite(single) || single <= 0.0f) return false;
    sampleRate_.store(single, std::memory_order_relaxed);
    return true;
}

void PluginInstance::resetHighpass() {
    left_.highpassMemory = 0.0;
    right_.highpassMemory = 0.0;
}

void PluginInstance::saveState(unsigned char (&bytes)[kStateBytes]) const {
    writeBypassedState(parameters_, bypassed(), bytes);
}

bool PluginInstance::readState(const void* bytes, int64_t size, float (&values)[kNumParameters], bool& bypassed) {
    return readBypassedState(bytes, size, values, bypassed);
}

bool PluginInstance::loadState(const void* bytes, int64_t size) {
    // Locals take the parse, so a refused state leaves the live values untouched.
    float values[kNumParameters];
    bool bypassed = false;
    if (!readState(bytes, size, values, bypassed)) return false;
    for (int i = 0; i < kNumParameters; ++i) parameters_.set(i, values[i]);
    bypassed_.store(bypassed, std::memory_order_relaxed);
    return true;
}

}  // namespace velostra
