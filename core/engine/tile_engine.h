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
#include "block_coefficients.h"
#include "density_stage.h"

namespace velostra {
namespace {

constexpr int kTileFrames = 64;

}  // namespace
}  // namespace velostra
