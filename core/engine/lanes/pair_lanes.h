#pragma once

// The target's two double lanes, which every build has: SSE2 on x86, NEON on aarch64.
#if defined(__aarch64__)
#include "neon_lanes.h"
#else
#include "sse2_lanes.h"
#endif

namespace velostra {
namespace {
#if defined(__aarch64__)
using PairLanes = NeonLanes;
#else
using PairLanes = Sse2Lanes;
#endif
}  // namespace
}  // namespace velostra
