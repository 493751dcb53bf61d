#pragma once

// The tile engine on two double lanes (SSE2 on x86, NEON on aarch64; tile_engine_sse2.cpp and
// tile_engine_neon.cpp), one text for both: a tile's serial pass keeps the two channels' highpass
// in two lanes beside the noise steps, whose chain is the longer; the drive stage runs two samples
// to a register over the tile, beside the serial pass of the tile after it. `Lanes` is the
// target's two-lane type.
#include <cstring>

#include "block_coefficients.h"
#include "density_stage.h"
#include "output_noise.h"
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

// The serial work of a stereo call, frame by frame: both channels' substitutes and highpass in two
// lanes, the noise steps left then right with the separation.
template <typename Lanes>
struct StereoSerial {
    static_assert(Lanes::kWidth == 2, "a lane for each channel of a frame, or two samples of one");
    Lanes memory;
    uint32_t left, right;

    explicit StereoSerial(const StereoChannels& ch)
        : memory(Lanes::of(ch.left.highpassMemory, ch.right.highpassMemory)),
          left(ch.left.noiseState),
          right(ch.right.noiseState) {}

    void end(StereoChannels& ch) const {
        ch.left.highpassMemory = memory.first();
        ch.right.highpassMemory = memory.second();
        ch.left.noiseState = left;
        ch.right.noiseState = right;
    }

    // Frame i of tile t, whose inputs are inL[i] and inR[i].
    template <typename Sample>
    void frame(const BlockCoefficients& c, const Sample* inL, const Sample* inR, int i, LaneTile<2>& t) {
        const Lanes substitute = Lanes::of(static_cast<double>(left), static_cast<double>(right)) * kSubstituteScale;
        const Lanes dry = substituteTiny(Lanes::of(inL[i], inR[i]), substitute);
        const Lanes highpassed = highpass(memory, c, dry);
        dry.storeFirst(&t.dry[i]);
        dry.storeSecond(&t.dry[kTileFrames + i]);
        highpassed.storeFirst(&t.highpassed[i]);
        highpassed.storeSecond(&t.highpassed[kTileFrames + i]);
        left = advanceNoiseState(left);
        right = advanceNoiseState(right);
        right = separatedRightState(left, right);
        t.noise[i] = left;
        t.noise[kTileFrames + i] = right;
    }
};

// The same for one channel whose samples lie `stride` apart.
struct SingleSerial {
    double memory;
    uint32_t noise;

    explicit SingleSerial(const ChannelState& s) : memory(s.highpassMemory), noise(s.noiseState) {}

    void end(ChannelState& s) const {
        s.highpassMemory = memory;
        s.noiseState = noise;
    }

    void frame(const BlockCoefficients& c, const float* in, uint32_t stride, int i, LaneTile<1>& t) {
        const double dry = substituteTiny(static_cast<double>(in[static_cast<size_t>(i) * stride]),
                                          static_cast<double>(noise) * kSubstituteScale);
        t.dry[i] = dry;
        t.highpassed[i] = highpass(memory, c, dry);
        noise = advanceNoiseState(noise);
        t.noise[i] = noise;
    }
};

// The lanes of a last, short run see zeros rather than what an earlier tile left, or nothing.
template <typename Lanes, int kChannels>
inline int padToLanes(LaneTile<kChannels>& t, int frames) {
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
template <typename Lanes, Curve curve, bool kBlend>
inline void shapePass(const BlockCoefficients& c, const double* x, const double* dry, double* mixed, int count) {
#pragma GCC unroll 2
    for (int i = 0; i < count; i += Lanes::kWidth) {
        shape<curve, kBlend>(c, Lanes::load(x + i), Lanes::load(dry + i)).store(mixed + i);
    }
}

template <typename Lanes, Curve curve, bool kBlend, int kChannels>
inline void shapeTile(const BlockCoefficients& c, LaneTile<kChannels>& t, int frames) {
    if (frames == kTileFrames) {  // the channels' runs meet: one run over all
        shapePass<Lanes, curve, kBlend>(c, t.highpassed, t.dry, t.mixed, kChannels * kTileFrames);
        return;
    }
    const int padded = padToLanes<Lanes>(t, frames);
    for (int ch = 0; ch < kChannels; ++ch) {
        const int at = ch * kTileFrames;
        shapePass<Lanes, curve, kBlend>(c, t.highpassed + at, t.dry + at, t.mixed + at, padded);
    }
}

// Two samples to a register buy little here: the noise is added one sample at a time.
inline void ditherRun(const double* mixed, const uint32_t* noise, float* out, int frames) {
    for (int i = 0; i < frames; ++i) out[i] = ditherToSingle(mixed[i], noise[i]);
}

template <typename Sample>
inline void outputTile(const LaneTile<2>& t, Sample* const* outputs, int32_t start, int frames) {
    for (int k = 0; k < 2; ++k) {
        if constexpr (sizeof(Sample) == sizeof(float)) {
            ditherRun(t.mixed + k * kTileFrames, t.noise + k * kTileFrames, outputs[k] + start, frames);
        } else {
            std::memcpy(outputs[k] + start, t.mixed + k * kTileFrames, frames * sizeof(double));
        }
    }
}

// Two tiles in flight: the serial pass of the next beside the drive stage of this one, a frame of
// the one per register of the other, so that the noise's and the highpass's chains run while the
// divider works. A short tile, and the last, run their passes one after the other.
template <typename Lanes, Curve curve, bool kBlend, typename Sample>
void stereoRun(const BlockCoefficients& c, StereoChannels ch, const Sample* const* inputs, Sample* const* outputs,
               int32_t frames) {
    LaneTile<2> tiles[2];
    StereoSerial<Lanes> serial(ch);
    auto framesAt = [&](int32_t start) {
        return frames - start < kTileFrames ? static_cast<int>(frames - start) : kTileFrames;
    };
    int n = framesAt(0);
    for (int i = 0; i < n; ++i) serial.frame(c, inputs[0], inputs[1], i, tiles[0]);
    for (int32_t start = 0, k = 0; start < frames; start += kTileFrames, ++k) {
        LaneTile<2>& t = tiles[k & 1];
        LaneTile<2>& next = tiles[(k + 1) & 1];
        const int32_t following = start + kTileFrames;
        const int nextFrames = following < frames ? framesAt(following) : 0;
        const Sample* inL = nextFrames > 0 ? inputs[0] + following : nullptr;  // no pointer past the input
        const Sample* inR = nextFrames > 0 ? inputs[1] + following : nullptr;
        if (n == kTileFrames && nextFrames == kTileFrames) {
#pragma GCC unroll 2
            for (int i = 0; i < kTileFrames; ++i) {
                serial.frame(c, inL, inR, i, next);
                shape<curve, kBlend>(c, Lanes::load(t.highpassed + 2 * i), Lanes::load(t.dry + 2 * i))
                    .store(t.mixed + 2 * i);
            }
        } else {
            shapeTile<Lanes, curve, kBlend>(c, t, n);
            for (int i = 0; i < nextFrames; ++i) serial.frame(c, inL, inR, i, next);
        }
        outputTile(t, outputs, start, n);
        n = nextFrames;
    }
    serial.end(ch);
}

// As stereoRun: the serial pass of the next tile beside the drive stage of this one, two frames of
// the one per register of the other.
template <typename Lanes, Curve curve, bool kBlend>
void singleRun(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
               uint32_t stride) {
    LaneTile<1> tiles[2];
    SingleSerial serial(s);
    auto framesAt = [&](int32_t start) {
        return frames - start < kTileFrames ? static_cast<int>(frames - start) : kTileFrames;
    };
    int n = framesAt(0);
    for (int i = 0; i < n; ++i) serial.frame(c, in, stride, i, tiles[0]);
    for (int32_t start = 0, k = 0; start < frames; start += kTileFrames, ++k) {
        LaneTile<1>& t = tiles[k & 1];
        LaneTile<1>& next = tiles[(k + 1) & 1];
        const int32_t following = start + kTileFrames;
        const int nextFrames = following < frames ? framesAt(following) : 0;
        const float* source = nextFrames > 0 ? in + static_cast<size_t>(following) * stride : nullptr;
        if (n == kTileFrames && nextFrames == kTileFrames) {
            for (int i = 0; i < kTileFrames; i += Lanes::kWidth) {
                serial.frame(c, source, stride, i, next);
                serial.frame(c, source, stride, i + 1, next);
                shape<curve, kBlend>(c, Lanes::load(t.highpassed + i), Lanes::load(t.dry + i)).store(t.mixed + i);
            }
        } else {
            shapeTile<Lanes, curve, kBlend>(c, t, n);
            for (int i = 0; i < nextFrames; ++i) serial.frame(c, source, stride, i, next);
        }
        audioUnitDitherToSingle(t.mixed, t.noise, out + static_cast<size_t>(start) * stride, stride, n);
        n = nextFrames;
    }
    serial.end(s);
}

// The entry points of a path over its lane type.
template <typename Lanes, typename Sample>
void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const Sample* const* in, Sample* const* out,
                 int32_t frames) {
    withCurveAndBlend(c, [&](auto curve, auto blend) {
        stereoRun<Lanes, decltype(curve)::value, decltype(blend)::value>(c, ch, in, out, frames);
    });
}

template <typename Lanes>
void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride) {
    withCurveAndBlend(c, [&](auto curve, auto blend) {
        singleRun<Lanes, decltype(curve)::value, decltype(blend)::value>(c, s, in, out, frames, stride);
    });
}

}  // namespace
}  // namespace velostra
