#pragma once

// The block engine. A processing call runs in tiles of up to kTileFrames frames, each in passes
// over time rather than frame by frame: a serial pass for what depends on the previous sample
// (the noise states with the stereo separation, the tiny-input substitutes, the highpass
// recurrence), leaving the highpassed and dry samples and the noise states in scratch; a pass of
// lanes over the tile for the drive curve, the blend and the mix, whose divisions then run side
// by side; and a pass that adds the noise and stores. Every arithmetic operation is the one of
// the frame-by-frame formulation, in the same order and grouping, so the bits are the same.
//
// Each instruction set compiles this text in a translation unit of its own, with the lane type of
// that set. Everything here has internal linkage, so that no function compiled for one set can
// stand in for another's at link time.
#include <cstdint>
#include <cstring>

#include "block_coefficients.h"
#include "channel_state.h"
#include "density_stage.h"
#include "lanes/sse2_lanes.h"
#include "output_noise.h"
#include "stereo_block.h"

namespace velostra {
namespace {

constexpr int kTileFrames = 64;

// One tile's scratch, planar: the frames of each channel in turn.
template <int kChannels>
struct alignas(32) Tile {
    double highpassed[kChannels * kTileFrames];
    double dry[kChannels * kTileFrames];
    double mixed[kChannels * kTileFrames];
    uint32_t noise[kChannels * kTileFrames];  // each frame's state after its advance
};

inline uint32_t xorshift(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The right state after the separation: one more step when the two lie closer than 2^30 on the
// 32-bit circle, that is when left - right + 2^30 falls in 1 .. 2^31 - 1. The choice is made
// with masks: it goes either way half the time, and a branch would be mispredicted as often.
inline uint32_t separate(uint32_t left, uint32_t right) {
    const uint32_t close = 0u - static_cast<uint32_t>(static_cast<int32_t>(left - right + kStereoSeparation) > 0);
    return (xorshift(right) & close) | (right & ~close);
}

// The serial pass of a stereo tile: both channels' substitutes and highpass in two lanes, the
// noise steps left then right with the separation.
template <typename Sample>
inline void stereoSerialPass(const BlockCoefficients& c, StereoChannels ch, const Sample* inL, const Sample* inR,
                             int frames, Tile<2>& t) {
    Sse2Lanes memory = Sse2Lanes::of(ch.left.highpassMemory, ch.right.highpassMemory);
    uint32_t left = ch.left.noiseState, right = ch.right.noiseState;
    for (int i = 0; i < frames; ++i) {
        const Sse2Lanes substitute = Sse2Lanes::of(static_cast<double>(left), static_cast<double>(right)) * kSubstituteScale;
        const Sse2Lanes dry = substituteTiny(Sse2Lanes::of(inL[i], inR[i]), substitute);
        const Sse2Lanes highpassed = highpass(memory, c, dry);
        _mm_storel_pd(&t.dry[i], dry.v);
        _mm_storeh_pd(&t.dry[kTileFrames + i], dry.v);
        _mm_storel_pd(&t.highpassed[i], highpassed.v);
        _mm_storeh_pd(&t.highpassed[kTileFrames + i], highpassed.v);
        left = xorshift(left);
        right = xorshift(right);
        right = separate(left, right);
        t.noise[i] = left;
        t.noise[kTileFrames + i] = right;
    }
    ch.left.highpassMemory = memory.first();
    ch.right.highpassMemory = memory.second();
    ch.left.noiseState = left;
    ch.right.noiseState = right;
}

// The serial pass of one channel whose samples lie `stride` apart.
inline void singleSerialPass(const BlockCoefficients& c, ChannelState& s, const float* in, uint32_t stride, int frames,
                             Tile<1>& t) {
    double memory = s.highpassMemory;
    uint32_t noise = s.noiseState;
    for (int i = 0; i < frames; ++i, in += stride) {
        const double dry = substituteTiny(static_cast<double>(*in), static_cast<double>(noise) * kSubstituteScale);
        t.dry[i] = dry;
        t.highpassed[i] = highpass(memory, c, dry);
        noise = xorshift(noise);
        t.noise[i] = noise;
    }
    s.highpassMemory = memory;
    s.noiseState = noise;
}

// How a tile runs the highpass recurrence. The memory check (a memory beyond 2^20, or not finite,
// is forgotten) sits on the recurrence's critical path; it cannot trip, and may be left out
// exactly, when every input of the tile stays below 2^18 and the memory starts at or below 2^19:
// then |m| <= |1 - h| 2^19 + h 2^18 <= 2^19 for every coefficient h from 0 to 4/3, and the
// roundings of 64 steps stay far inside the margin. With a coefficient of 0 the memory stays 0
// and the highpass passes such inputs unchanged.
enum class Recurrence { kChecked, kUnchecked, kOff };

constexpr double kSafeInput = 262144.0;    // 2^18
constexpr double kSafeMemory = 524288.0;   // 2^19

template <typename Sample>
inline bool allBelow(const Sample* in, int frames, uint32_t stride, double limit) {
    bool below = true;
    for (int i = 0; i < frames; ++i) below &= std::fabs(static_cast<double>(in[static_cast<size_t>(i) * stride])) < limit;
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

// One frame of a stereo tile whose noise states are known: the substitutes from each channel's
// state before the frame, the highpass in two lanes.
template <Recurrence recurrence, typename Sample>
inline void stereoHighpassFrame(const BlockCoefficients& c, Sse2Lanes& memory, Sample inL, Sample inR, uint32_t left,
                                uint32_t right, int i, Tile<2>& t) {
    const Sse2Lanes substitute = Sse2Lanes::of(static_cast<double>(left), static_cast<double>(right)) * kSubstituteScale;
    const Sse2Lanes dry = substituteTiny(Sse2Lanes::of(inL, inR), substitute);
    const Sse2Lanes highpassed = highpassStep<recurrence>(memory, c, dry);
    _mm_storel_pd(&t.dry[i], dry.v);
    _mm_storeh_pd(&t.dry[kTileFrames + i], dry.v);
    _mm_storel_pd(&t.highpassed[i], highpassed.v);
    _mm_storeh_pd(&t.highpassed[kTileFrames + i], highpassed.v);
}

// left[i] and right[i] are each channel's state before frame i.
// The passes keep the memory in a local: through a reference, stored and loaded again beside the
// tile's stores, which the compiler cannot tell apart from it, it would lengthen the recurrence.
template <Recurrence recurrence, typename Sample>
inline void stereoHighpassPass(const BlockCoefficients& c, Sse2Lanes& memory, const Sample* inL, const Sample* inR,
                               const uint32_t* left, const uint32_t* right, int frames, Tile<2>& t) {
    Sse2Lanes m = memory;
    for (int i = 0; i < frames; ++i) stereoHighpassFrame<recurrence>(c, m, inL[i], inR[i], left[i], right[i], i, t);
    memory = m;
}

// The same for one channel whose samples lie `stride` apart.
template <Recurrence recurrence>
inline void singleHighpassFrame(const BlockCoefficients& c, double& memory, float in, uint32_t state, int i, Tile<1>& t) {
    const double dry = substituteTiny(static_cast<double>(in), static_cast<double>(state) * kSubstituteScale);
    t.dry[i] = dry;
    t.highpassed[i] = highpassStep<recurrence>(memory, c, dry);
}

template <Recurrence recurrence>
inline void singleHighpassPass(const BlockCoefficients& c, double& memory, const float* in, uint32_t stride,
                               const uint32_t* states, int frames, Tile<1>& t) {
    double m = memory;
    for (int i = 0; i < frames; ++i) singleHighpassFrame<recurrence>(c, m, in[static_cast<size_t>(i) * stride], states[i], i, t);
    memory = m;
}

// The lanes of a last, short run see zeros rather than what an earlier tile left, or nothing.
template <int kChannels, typename Lanes>
inline int padToLanes(Tile<kChannels>& t, int frames) {
    const int padded = (frames + Lanes::kWidth - 1) / Lanes::kWidth * Lanes::kWidth;
    for (int ch = 0; ch < kChannels; ++ch) {
        for (int i = frames; i < padded; ++i) {
            t.highpassed[ch * kTileFrames + i] = 0.0;
            t.dry[ch * kTileFrames + i] = 0.0;
            t.noise[ch * kTileFrames + i] = 0;
        }
    }
    return padded;
}

// The drive curve, blend and mix over `count` samples, a multiple of the lane width.
template <Curve curve, typename Lanes>
inline void shapePass(const BlockCoefficients& c, const double* x, const double* dry, double* mixed, int count) {
#pragma GCC unroll 2
    for (int i = 0; i < count; i += Lanes::kWidth) {
        shape<curve>(c, Lanes::load(x + i), Lanes::load(dry + i)).store(mixed + i);
    }
}

template <Curve curve, typename Lanes, int kChannels>
inline void shapeTile(const BlockCoefficients& c, Tile<kChannels>& t, int frames) {
    if (frames == kTileFrames) {  // the channels' runs meet: one run over all
        shapePass<curve, Lanes>(c, t.highpassed, t.dry, t.mixed, kChannels * kTileFrames);
        return;
    }
    const int padded = padToLanes<kChannels, Lanes>(t, frames);
    for (int ch = 0; ch < kChannels; ++ch) {
        const int at = ch * kTileFrames;
        shapePass<curve, Lanes>(c, t.highpassed + at, t.dry + at, t.mixed + at, padded);
    }
}

// The path's own noise-and-store pass for float output, over one channel's run of a tile.
template <typename Lanes>
void ditherRun(const double* mixed, const uint32_t* noise, float* out, int frames);

template <Curve curve, typename Lanes, typename Sample>
void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const Sample* const* inputs, Sample* const* outputs,
                 int32_t frames) {
    Tile<2> t;
    for (int32_t start = 0; start < frames; start += kTileFrames) {
        const int n = frames - start < kTileFrames ? static_cast<int>(frames - start) : kTileFrames;
        stereoSerialPass(c, ch, inputs[0] + start, inputs[1] + start, n, t);
        shapeTile<curve, Lanes>(c, t, n);
        for (int k = 0; k < 2; ++k) {
            if constexpr (sizeof(Sample) == sizeof(float)) {
                ditherRun<Lanes>(t.mixed + k * kTileFrames, t.noise + k * kTileFrames, outputs[k] + start, n);
            } else {
                std::memcpy(outputs[k] + start, t.mixed + k * kTileFrames, n * sizeof(double));
            }
        }
    }
}

template <typename Lanes, typename Sample>
void processStereoTiles(const BlockCoefficients& c, StereoChannels ch, const Sample* const* inputs,
                        Sample* const* outputs, int32_t frames) {
    switch (curveOf(c)) {
        case Curve::kSaturate: return stereoTiles<Curve::kSaturate, Lanes>(c, ch, inputs, outputs, frames);
        case Curve::kExpand: return stereoTiles<Curve::kExpand, Lanes>(c, ch, inputs, outputs, frames);
        default: return stereoTiles<Curve::kNeutral, Lanes>(c, ch, inputs, outputs, frames);
    }
}

template <Curve curve, typename Lanes>
void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride) {
    Tile<1> t;
    for (int32_t start = 0; start < frames; start += kTileFrames) {
        const int n = frames - start < kTileFrames ? static_cast<int>(frames - start) : kTileFrames;
        singleSerialPass(c, s, in + static_cast<size_t>(start) * stride, stride, n, t);
        shapeTile<curve, Lanes>(c, t, n);
        ditherToSingleExtended(t.mixed, t.noise, out + static_cast<size_t>(start) * stride, stride, n);
    }
}

template <typename Lanes>
void processSingleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                        uint32_t stride) {
    switch (curveOf(c)) {
        case Curve::kSaturate: return singleTiles<Curve::kSaturate, Lanes>(c, s, in, out, frames, stride);
        case Curve::kExpand: return singleTiles<Curve::kExpand, Lanes>(c, s, in, out, frames, stride);
        default: return singleTiles<Curve::kNeutral, Lanes>(c, s, in, out, frames, stride);
    }
}

}  // namespace
}  // namespace velostra
