#pragma once

namespace velostra {

// The instruction sets a processing call can run on. Every path gives the same bits; the best one
// the processor and the operating system support is chosen once, when the library loads.
enum class SimdPath { kSse2, kAvx2 };

bool simdPathAvailable(SimdPath path);
SimdPath bestSimdPath();

}  // namespace velostra
