// The tile engine on AVX2. Compiled with -mavx2 (never with FMA, which would fuse products into
// sums); called only where the processor and the system support it.
//
// The noise states of a chunk of frames come first, eight lanes at a time (avx2_noise.h). A
// stereo tile then holds its samples interleaved, frame i's left at 2i and its right at 2i + 1,
// so that every pass over it but the highpass recurrence runs four samples to a register with no
// shuffles: the substitutes for tiny inputs, the drive stage, the blend and the mix, the noise
// added with integer operations. The recurrence runs a frame at a time, the two channels in two
// lanes, beside the drive stage of the tile before it: one waits on latency, the other on the
// divider, and side by side each fills the other's gaps.
#include "avx2_noise.h"
#include "lanes/avx2_lanes.h"
#include "tile_engine.h"
#include "tile_paths.h"

namespace velostra {
namespace {

template <int kChannels>
struct alignas(32) LaneTile {
    double dry[kChannels * kTileFrames];
    double highpassed[kChannels * kTileFrames];
    double mixed[kChannels * kTileFrames];
};

// Four states as doubles, exactly: less 2^31 as signed integers, converted, plus 2^31.
inline __m256d statesAsDoubles(__m128i states) {
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(states, _mm_set1_epi32(INT32_MIN))), _mm256_set1_pd(2147483648.0));
}

inline __m256d loadFour(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d loadFour(const double* p) { return _mm256_loadu_pd(p); }

// Four frames' dry values of one channel: the input, or the substitute where it is tiny.
template <typename Sample>
inline __m256d dryFour(const Sample* in, const uint32_t* states) {
    const __m256d x = loadFour(in);
    const __m256d substitute = _mm256_mul_pd(statesAsDoubles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states))),
                                             _mm256_set1_pd(kSubstituteScale));
    const __m256d tiny = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x), _mm256_set1_pd(kTinySignalThreshold), _CMP_LT_OQ);
    return _mm256_blendv_pd(x, substitute, tiny);
}

// The dry values of a stereo tile, interleaved; left[i] and right[i] are the states before frame i.
template <typename Sample>
inline void stereoDryPass(const Sample* inL, const Sample* inR, const uint32_t* left, const uint32_t* right, int frames,
                          double* dry) {
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m256d l = dryFour(inL + i, left + i), r = dryFour(inR + i, right + i);
        const __m256d low = _mm256_unpacklo_pd(l, r), high = _mm256_unpackhi_pd(l, r);  // l0 r0 l2 r2, l1 r1 l3 r3
        _mm256_store_pd(dry + 2 * i, _mm256_permute2f128_pd(low, high, 0x20));
        _mm256_store_pd(dry + 2 * i + 4, _mm256_permute2f128_pd(low, high, 0x31));
    }
    for (; i < frames; ++i) {  // the last frames, never reading past the input
        dry[2 * i] = substituteTiny(static_cast<double>(inL[i]), static_cast<double>(left[i]) * kSubstituteScale);
        dry[2 * i + 1] = substituteTiny(static_cast<double>(inR[i]), static_cast<double>(right[i]) * kSubstituteScale);
    }
}

inline void singleDryPass(const float* in, uint32_t stride, const uint32_t* states, int frames, double* dry) {
    int i = 0;
    if (stride == 1) {
        for (; i + 4 <= frames; i += 4) _mm256_store_pd(dry + i, dryFour(in + i, states + i));
    }
    for (; i < frames; ++i) {
        dry[i] = substituteTiny(static_cast<double>(in[static_cast<size_t>(i) * stride]),
                                static_cast<double>(states[i]) * kSubstituteScale);
    }
}

// One frame of the recurrence: a stereo frame in two lanes, or one sample.
template <Recurrence recurrence>
inline void recurrenceFrame(const BlockCoefficients& c, Sse2Lanes& memory, const double* dry, double* highpassed, int i) {
    highpassStep<recurrence>(memory, c, Sse2Lanes::load(dry + 2 * i)).store(highpassed + 2 * i);
}

template <Recurrence recurrence>
inline void recurrenceFrame(const BlockCoefficients& c, double& memory, const double* dry, double* highpassed, int i) {
    highpassed[i] = highpassStep<recurrence>(memory, c, dry[i]);
}

// The memory stays in a local: through a reference, stored and loaded again beside the tile's
// stores, which the compiler cannot tell apart from it, it would lengthen the recurrence.
template <Recurrence recurrence, typename Memory>
inline void recurrencePass(const BlockCoefficients& c, Memory& memory, const double* dry, double* highpassed, int frames) {
    Memory m = memory;
    for (int i = 0; i < frames; ++i) recurrenceFrame<recurrence>(c, m, dry, highpassed, i);
    memory = m;
}

// The recurrence of a whole tile beside the drive stage of the whole tile before it: per
// register of the drive stage (four samples), as many frames of recurrence.
template <Curve curve, Recurrence recurrence, typename Memory, int kChannels>
inline void recurrenceBesideShape(const BlockCoefficients& c, Memory& memory, LaneTile<kChannels>& next,
                                  const double* x, LaneTile<kChannels>& shaped) {
    constexpr int kFramesPerRegister = Avx2Lanes::kWidth / kChannels;
    Memory m = memory;
    for (int i = 0; i < kTileFrames; i += kFramesPerRegister) {
        if constexpr (recurrence != Recurrence::kOff) {
            for (int k = 0; k < kFramesPerRegister; ++k) recurrenceFrame<recurrence>(c, m, next.dry, next.highpassed, i + k);
        }
        const int at = kChannels * i;
        shape<curve>(c, Avx2Lanes::load(x + at), Avx2Lanes::load(shaped.dry + at)).store(shaped.mixed + at);
    }
    memory = m;
}

template <Curve curve>
inline void shapePassOver(const BlockCoefficients& c, const double* x, const double* dry, double* mixed, int count) {
    for (int i = 0; i < count; i += Avx2Lanes::kWidth) {
        shape<curve>(c, Avx2Lanes::load(x + i), Avx2Lanes::load(dry + i)).store(mixed + i);
    }
}

// The samples past the last frame of a short tile are zeros to the lanes, not what was there,
// up to a whole number of the four frames that the output takes at a time.
template <int kChannels>
inline int padded(LaneTile<kChannels>& t, int frames) {
    const int count = kChannels * frames, rounded = (frames + 3) / 4 * 4 * kChannels;
    for (int i = count; i < rounded; ++i) t.dry[i] = t.highpassed[i] = 0.0;
    return rounded;
}

// The recurrence of the tile `next` (its dry values filled in), and the drive stage of `shaped`
// (when given, its recurrence done): side by side when both are whole tiles, else one by one.
template <Curve curve, typename Memory, int kChannels>
inline void advance(const BlockCoefficients& c, Memory& memory, Recurrence recurrence, LaneTile<kChannels>* next,
                    int nextFrames, Recurrence shapedRecurrence, LaneTile<kChannels>* shaped, int shapedFrames) {
    // Without a recurrence the highpassed samples are the dry ones.
    const double* x = shaped && shapedRecurrence == Recurrence::kOff ? shaped->dry : shaped ? shaped->highpassed : nullptr;
    if (next && shaped && nextFrames == kTileFrames && shapedFrames == kTileFrames) {
        switch (recurrence) {
            case Recurrence::kChecked: return recurrenceBesideShape<curve, Recurrence::kChecked>(c, memory, *next, x, *shaped);
            case Recurrence::kUnchecked: return recurrenceBesideShape<curve, Recurrence::kUnchecked>(c, memory, *next, x, *shaped);
            default: return recurrenceBesideShape<curve, Recurrence::kOff>(c, memory, *next, x, *shaped);
        }
    }
    if (shaped) shapePassOver<curve>(c, x, shaped->dry, shaped->mixed, padded(*shaped, shapedFrames));
    if (!next) return;
    switch (recurrence) {
        case Recurrence::kChecked: return recurrencePass<Recurrence::kChecked>(c, memory, next->dry, next->highpassed, nextFrames);
        case Recurrence::kUnchecked: return recurrencePass<Recurrence::kUnchecked>(c, memory, next->dry, next->highpassed, nextFrames);
        default: return;  // the drive stage reads the dry values
    }
}

// frexpf's exponent e of each float, as the biased exponent of the double 2^(e + 62): a normal
// float's own exponent field less 126, plus 62 + 1023; a subnormal one's from the position of its
// fraction's highest bit, which the exact conversion of the fraction to double reads off; 0 for
// zero, inf and NaN.
inline __m256i noiseScaleExponents(__m128 rounded) {
    const __m128i bits32 = _mm_castps_si128(rounded);
    const __m256i bits = _mm256_cvtepu32_epi64(bits32);
    const __m256i biased = _mm256_and_si256(_mm256_srli_epi64(bits, 23), _mm256_set1_epi64x(0xFF));
    const __m256i fraction = _mm256_and_si256(bits, _mm256_set1_epi64x(0x7FFFFF));
    const __m256i normal = _mm256_add_epi64(biased, _mm256_set1_epi64x(-126 + kNoiseExponentOffset + 1023));
    const __m256d fractionValue = _mm256_cvtepi32_pd(_mm_and_si128(bits32, _mm_set1_epi32(0x7FFFFF)));
    // The fraction f holds the value f * 2^-149, so e = floor(log2 f) - 148.
    const __m256i subnormal = _mm256_add_epi64(_mm256_srli_epi64(_mm256_castpd_si256(fractionValue), 52),
                                               _mm256_set1_epi64x(-1023 - 148 + kNoiseExponentOffset + 1023));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i isNormal = _mm256_and_si256(_mm256_cmpgt_epi64(biased, zero),
                                              _mm256_cmpgt_epi64(_mm256_set1_epi64x(0xFF), biased));
    const __m256i isSubnormal = _mm256_andnot_si256(_mm256_cmpeq_epi64(fraction, zero), _mm256_cmpeq_epi64(biased, zero));
    __m256i exponent = _mm256_set1_epi64x(kNoiseExponentOffset + 1023);
    exponent = _mm256_blendv_epi8(exponent, subnormal, isSubnormal);
    return _mm256_blendv_epi8(exponent, normal, isNormal);
}

// Four mixed values with their noise, rounded: m + 2^(e + 62) * ((state - 2147483647) * 3.553e-44).
inline __m128 ditherFour(__m256d m, __m128i states) {
    const __m256d power = _mm256_castsi256_pd(_mm256_slli_epi64(noiseScaleExponents(_mm256_cvtpd_ps(m)), 52));
    // state - 2147483647, exactly: the state less 2^31 as a signed integer, plus 1.
    const __m256d centred = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(states, _mm_set1_epi32(INT32_MIN))),
                                          _mm256_set1_pd(1.0));
    return _mm256_cvtpd_ps(_mm256_add_pd(m, _mm256_mul_pd(power, _mm256_mul_pd(centred, _mm256_set1_pd(kNoiseScale)))));
}

// The outputs of a stereo tile: with noise into floats, or the doubles as they are; left[i] and
// right[i] are the states after frame i.
inline void stereoOutput(const double* mixed, const uint32_t* left, const uint32_t* right, float* outL, float* outR,
                         int frames) {
    for (int i = 0; i < frames; i += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        const __m128 first = ditherFour(_mm256_load_pd(mixed + 2 * i), _mm_unpacklo_epi32(l, r));
        const __m128 second = ditherFour(_mm256_load_pd(mixed + 2 * i + 4), _mm_unpackhi_epi32(l, r));
        const __m128 leftFour = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 rightFour = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        if (frames - i >= 4) {
            _mm_storeu_ps(outL + i, leftFour);
            _mm_storeu_ps(outR + i, rightFour);
        } else {  // never a store past the frames given
            alignas(16) float lastL[4], lastR[4];
            _mm_store_ps(lastL, leftFour);
            _mm_store_ps(lastR, rightFour);
            for (int k = 0; k < frames - i; ++k) {
                outL[i + k] = lastL[k];
                outR[i + k] = lastR[k];
            }
        }
    }
}

inline void stereoOutput(const double* mixed, const uint32_t*, const uint32_t*, double* outL, double* outR, int frames) {
    for (int i = 0; i < frames; ++i) {
        outL[i] = mixed[2 * i];
        outR[i] = mixed[2 * i + 1];
    }
}

// The recurrence each tile of a chunk takes, decided from its inputs and the memory at its start.
template <typename Sample>
inline Recurrence stereoRecurrence(const BlockCoefficients& c, const Sse2Lanes& memory, const Sample* inL,
                                   const Sample* inR, int frames) {
    return recurrenceFor(c, allBelow(inL, frames, 1, kSafeInput) && allBelow(inR, frames, 1, kSafeInput),
                         std::fabs(memory.first()) <= kSafeMemory && std::fabs(memory.second()) <= kSafeMemory);
}

// Each tile's recurrence is decided when the one before it has run, from the memory it starts at.
template <Curve curve, typename Sample>
void stereoChunks(const BlockCoefficients& c, StereoChannels ch, const Sample* const* inputs, Sample* const* outputs,
                  int32_t frames) {
    // Room for the states the output reads, never uses, past the last frame of a chunk.
    alignas(32) uint32_t left[kNoiseChunkFrames + 4], right[kNoiseChunkFrames + 4];
    LaneTile<2> tiles[2];
    Sse2Lanes memory = Sse2Lanes::of(ch.left.highpassMemory, ch.right.highpassMemory);
    for (int32_t chunk = 0; chunk < frames; chunk += kNoiseChunkFrames) {
        const int chunkFrames = frames - chunk < kNoiseChunkFrames ? static_cast<int>(frames - chunk) : kNoiseChunkFrames;
        left[0] = ch.left.noiseState;
        right[0] = ch.right.noiseState;
        stereoNoise(left, right, chunkFrames);
        for (int i = chunkFrames + 1; i < chunkFrames + 4; ++i) left[i] = right[i] = 0;
        ch.left.noiseState = left[chunkFrames];
        ch.right.noiseState = right[chunkFrames];
        const Sample* inL = inputs[0] + chunk;
        const Sample* inR = inputs[1] + chunk;
        auto framesAt = [&](int first) { return chunkFrames - first < kTileFrames ? chunkFrames - first : kTileFrames; };

        int n = framesAt(0);
        Recurrence recurrence = stereoRecurrence(c, memory, inL, inR, n);
        stereoDryPass(inL, inR, left, right, n, tiles[0].dry);
        advance<curve>(c, memory, recurrence, &tiles[0], n, recurrence, static_cast<LaneTile<2>*>(nullptr), 0);
        for (int first = 0, k = 0; first < chunkFrames; first += kTileFrames, ++k) {
            LaneTile<2>& t = tiles[k & 1];
            const int following = first + kTileFrames;
            if (following < chunkFrames) {
                const int nextFrames = framesAt(following);
                const Recurrence previous = recurrence;
                recurrence = stereoRecurrence(c, memory, inL + following, inR + following, nextFrames);
                stereoDryPass(inL + following, inR + following, left + following, right + following, nextFrames,
                              tiles[(k + 1) & 1].dry);
                advance<curve>(c, memory, recurrence, &tiles[(k + 1) & 1], nextFrames, previous, &t, n);
                stereoOutput(t.mixed, left + first + 1, right + first + 1, outputs[0] + chunk + first,
                             outputs[1] + chunk + first, n);
                n = nextFrames;
            } else {
                advance<curve>(c, memory, recurrence, static_cast<LaneTile<2>*>(nullptr), 0, recurrence, &t, n);
                stereoOutput(t.mixed, left + first + 1, right + first + 1, outputs[0] + chunk + first,
                             outputs[1] + chunk + first, n);
            }
        }
    }
    ch.left.highpassMemory = memory.first();
    ch.right.highpassMemory = memory.second();
}

template <typename Sample>
void stereo(const BlockCoefficients& c, StereoChannels ch, const Sample* const* in, Sample* const* out, int32_t frames) {
    switch (curveOf(c)) {
        case Curve::kSaturate: return stereoChunks<Curve::kSaturate>(c, ch, in, out, frames);
        case Curve::kExpand: return stereoChunks<Curve::kExpand>(c, ch, in, out, frames);
        default: return stereoChunks<Curve::kNeutral>(c, ch, in, out, frames);
    }
}

template <Curve curve>
void singleChunks(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                  uint32_t stride) {
    alignas(32) uint32_t states[kNoiseChunkFrames + 1];
    LaneTile<1> tiles[2];
    double memory = s.highpassMemory;
    for (int32_t chunk = 0; chunk < frames; chunk += kNoiseChunkFrames) {
        const int chunkFrames = frames - chunk < kNoiseChunkFrames ? static_cast<int>(frames - chunk) : kNoiseChunkFrames;
        states[0] = s.noiseState;
        singleNoise(states, chunkFrames);
        s.noiseState = states[chunkFrames];
        const float* source = in + static_cast<size_t>(chunk) * stride;
        float* destination = out + static_cast<size_t>(chunk) * stride;
        auto framesAt = [&](int first) { return chunkFrames - first < kTileFrames ? chunkFrames - first : kTileFrames; };
        auto recurrenceAt = [&](int first, int count) {
            return recurrenceFor(c, allBelow(source + static_cast<size_t>(first) * stride, count, stride, kSafeInput),
                                 std::fabs(memory) <= kSafeMemory);
        };

        int n = framesAt(0);
        Recurrence recurrence = recurrenceAt(0, n);
        singleDryPass(source, stride, states, n, tiles[0].dry);
        advance<curve>(c, memory, recurrence, &tiles[0], n, recurrence, static_cast<LaneTile<1>*>(nullptr), 0);
        for (int first = 0, k = 0; first < chunkFrames; first += kTileFrames, ++k) {
            LaneTile<1>& t = tiles[k & 1];
            const int following = first + kTileFrames;
            if (following < chunkFrames) {
                const int nextFrames = framesAt(following);
                const Recurrence previous = recurrence;
                recurrence = recurrenceAt(following, nextFrames);
                singleDryPass(source + static_cast<size_t>(following) * stride, stride, states + following, nextFrames,
                              tiles[(k + 1) & 1].dry);
                advance<curve>(c, memory, recurrence, &tiles[(k + 1) & 1], nextFrames, previous, &t, n);
                ditherToSingleExtended(t.mixed, states + first + 1, destination + static_cast<size_t>(first) * stride, stride, n);
                n = nextFrames;
            } else {
                advance<curve>(c, memory, recurrence, static_cast<LaneTile<1>*>(nullptr), 0, recurrence, &t, n);
                ditherToSingleExtended(t.mixed, states + first + 1, destination + static_cast<size_t>(first) * stride, stride, n);
            }
        }
    }
    s.highpassMemory = memory;
}

void single(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames, uint32_t stride) {
    switch (curveOf(c)) {
        case Curve::kSaturate: return singleChunks<Curve::kSaturate>(c, s, in, out, frames, stride);
        case Curve::kExpand: return singleChunks<Curve::kExpand>(c, s, in, out, frames, stride);
        default: return singleChunks<Curve::kNeutral>(c, s, in, out, frames, stride);
    }
}

}  // namespace

namespace avx2 {

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out, int32_t frames) {
    stereo(c, ch, in, out, frames);
}

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out, int32_t frames) {
    stereo(c, ch, in, out, frames);
}

void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames, uint32_t stride) {
    single(c, s, in, out, frames, stride);
}

}  // namespace avx2
}  // namespace velostra
