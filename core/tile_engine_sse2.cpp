// The tile engine on SSE2, which every x86-64 processor and every i386 one the plug-ins support
// has: a tile's serial pass keeps the two channels' highpass in two lanes beside the noise steps,
// whose chain is the longer; the drive stage runs two samples to a register over the tile.
#include <cstring>

#include "lanes/sse2_lanes.h"
#include "output_noise.h"
#include "tile_engine.h"
#include "tile_paths.h"

namespace velostra {
namespace {

// One tile's scratch, planar: the frames of each channel in turn.
template <int kChannels>
struct alignas(32) LaneTile {
    double highpassed[kChannels * kTileFrames];
    double dry[kChannels * kTileFrames];
    double mixed[kChannels * kTileFrames];
    uint32_t noise[kChannels * kTileFrames];  // each frame's state after its advance
};

// The serial pass of a stereo tile: both channels' substitutes and highpass in two lanes, the
// noise steps left then right with the separation.
template <typename Sample>
inline void stereoSerialPass(const BlockCoefficients& c, StereoChannels ch, const Sample* inL, const Sample* inR,
                             int frames, LaneTile<2>& t) {
    Sse2Lanes memory = Sse2Lanes::of(ch.left.highpassMemory, ch.right.highpassMemory);
    uint32_t left = ch.left.noiseState, right = ch.right.noiseState;
    for (int i = 0; i < frames; ++i) {
        const Sse2Lanes substitute =
            Sse2Lanes::of(static_cast<double>(left), static_cast<double>(right)) * kSubstituteScale;
        const Sse2Lanes dry = substituteTiny(Sse2Lanes::of(inL[i], inR[i]), substitute);
        const Sse2Lanes highpassed = highpass(memory, c, dry);
        _mm_storel_pd(&t.dry[i], dry.v);
        _mm_storeh_pd(&t.dry[kTileFrames + i], dry.v);
        _mm_storel_pd(&t.highpassed[i], highpassed.v);
        _mm_storeh_pd(&t.highpassed[kTileFrames + i], highpassed.v);
        left = advanceNoiseState(left);
        right = advanceNoiseState(right);
        right = separatedRightState(left, right);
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
                             LaneTile<1>& t) {
    double memory = s.highpassMemory;
    uint32_t noise = s.noiseState;
    for (int i = 0; i < frames; ++i, in += stride) {
        const double dry = substituteTiny(static_cast<double>(*in), static_cast<double>(noise) * kSubstituteScale);
        t.dry[i] = dry;
        t.highpassed[i] = highpass(memory, c, dry);
        noise = advanceNoiseState(noise);
        t.noise[i] = noise;
    }
    s.highpassMemory = memory;
    s.noiseState = noise;
}

// The lanes of a last, short run see zeros rather than what an earlier tile left, or nothing.
template <int kChannels>
inline int padToLanes(LaneTile<kChannels>& t, int frames) {
    const int padded = (frames + Sse2Lanes::kWidth - 1) / Sse2Lanes::kWidth * Sse2Lanes::kWidth;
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
template <Curve curve, bool kBlend>
inline void shapePass(const BlockCoefficients& c, const double* x, const double* dry, double* mixed, int count) {
#pragma GCC unroll 2
    for (int i = 0; i < count; i += Sse2Lanes::kWidth) {
        shape<curve, kBlend>(c, Sse2Lanes::load(x + i), Sse2Lanes::load(dry + i)).store(mixed + i);
    }
}

template <Curve curve, bool kBlend, int kChannels>
inline void shapeTile(const BlockCoefficients& c, LaneTile<kChannels>& t, int frames) {
    if (frames == kTileFrames) {  // the channels' runs meet: one run over all
        shapePass<curve, kBlend>(c, t.highpassed, t.dry, t.mixed, kChannels * kTileFrames);
        return;
    }
    const int padded = padToLanes(t, frames);
    for (int ch = 0; ch < kChannels; ++ch) {
        const int at = ch * kTileFrames;
        shapePass<curve, kBlend>(c, t.highpassed + at, t.dry + at, t.mixed + at, padded);
    }
}

// Two samples to a register buy little here: the noise is added one sample at a time.
inline void ditherRun(const double* mixed, const uint32_t* noise, float* out, int frames) {
    for (int i = 0; i < frames; ++i) out[i] = ditherToSingle(mixed[i], noise[i]);
}

template <Curve curve, bool kBlend, typename Sample>
void stereoRun(const BlockCoefficients& c, StereoChannels ch, const Sample* const* inputs, Sample* const* outputs,
               int32_t frames) {
    LaneTile<2> t;
    for (int32_t start = 0; start < frames; start += kTileFrames) {
        const int n = frames - start < kTileFrames ? static_cast<int>(frames - start) : kTileFrames;
        stereoSerialPass(c, ch, inputs[0] + start, inputs[1] + start, n, t);
        shapeTile<curve, kBlend>(c, t, n);
        for (int k = 0; k < 2; ++k) {
            if constexpr (sizeof(Sample) == sizeof(float)) {
                ditherRun(t.mixed + k * kTileFrames, t.noise + k * kTileFrames, outputs[k] + start, n);
            } else {
                std::memcpy(outputs[k] + start, t.mixed + k * kTileFrames, n * sizeof(double));
            }
        }
    }
}

template <Curve curve, bool kBlend>
void singleRun(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
               uint32_t stride) {
    LaneTile<1> t;
    for (int32_t start = 0; start < frames; start += kTileFrames) {
        const int n = frames - start < kTileFrames ? static_cast<int>(frames - start) : kTileFrames;
        singleSerialPass(c, s, in + static_cast<size_t>(start) * stride, stride, n, t);
        shapeTile<curve, kBlend>(c, t, n);
        ditherToSingleExtended(t.mixed, t.noise, out + static_cast<size_t>(start) * stride, stride, n);
    }
}

}  // namespace

namespace sse2 {

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                 int32_t frames) {
    withCurveAndBlend(c, [&](auto curve, auto blend) {
        stereoRun<decltype(curve)::value, decltype(blend)::value>(c, ch, in, out, frames);
    });
}

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                 int32_t frames) {
    withCurveAndBlend(c, [&](auto curve, auto blend) {
        stereoRun<decltype(curve)::value, decltype(blend)::value>(c, ch, in, out, frames);
    });
}

void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride) {
    withCurveAndBlend(c, [&](auto curve, auto blend) {
        singleRun<decltype(curve)::value, decltype(blend)::value>(c, s, in, out, frames, stride);
    });
}

}  // namespace sse2
}  // namespace velostra
