#pragma once

// What the paths of the block engine share. A processing call runs in tiles of up to
// kTileFrames frames, each in passes over time rather than frame by frame: what depends on the
// previous sample (the noise states with the stereo separation, the highpass recurrence) apart
// from what does not (the tiny-input substitutes, the drive curve, the blend and the mix, the
// output noise), which then runs in lanes, its divisions side by side. Every arithmetic operation
// is the one of the frame-by-frame formulation, in the same order and grouping, so the bits are
// the same. Each path is compiled in a translation unit of its own, for its instruction set;
// everything here has internal linkage, so that no function compiled for one set can stand in for
// another's at link time.
#include <cmath>
#include <cstdint>

#include "block_coefficients.h"
#include "density_stage.h"

namespace velostra {
namespace {

constexpr int kTileFrames = 64;

// How a tile runs the highpass recurrence. The memory check (a memory beyond 2^20, or not finite,
// is forgotten) sits on the recurrence's critical path; it cannot trip, and may be left out
// exactly, when every input of the tile stays below 2^18 and the memory starts at or below 2^19:
// then |m| <= |1 - h| 2^19 + h 2^18 <= 2^19 for every coefficient h from 0 to 4/3, and the
// roundings of 64 steps stay far inside the margin. With a coefficient of 0 the memory stays 0
// and the highpass passes such inputs unchanged.
enum class Recurrence { kChecked, kUnchecked, kOff };

constexpr double kSafeInput = 262144.0;   // 2^18
constexpr double kSafeMemory = 524288.0;  // 2^19

template <typename Sample>
inline bool allBelow(const Sample* in, int frames, uint32_t stride, double limit) {
    bool below = true;
    for (int i = 0; i < frames; ++i)
        below &= std::fabs(static_cast<double>(in[static_cast<size_t>(i) * stride])) < limit;
    return below;  // false for NaN
}

inline Recurrence recurrenceFor(const BlockCoefficients& c, bool inputsSafe, bool memorySafe) {
    if (!inputsSafe || !memorySafe) return Recurrence::kChecked;
    return c.highpassCoefficient == 0.0 ? Recurrence::kOff : Recurrence::kUnchecked;
}

template <Recurrence recurrence, typename V>
inline V highpassStep(V& memory, const BlockCoefficients& c, V dry) {
    if constexpr (recurrence == Recurrence::kChecked) {
        return highpass(memory, c, dry);
    } else if constexpr (recurrence == Recurrence::kUnchecked) {
        memory = (memory * c.highpassRetain) + (dry * c.highpassCoefficient);
        return dry - memory;
    } else {
        return dry;
    }
}

}  // namespace
}  // namespace velostra
