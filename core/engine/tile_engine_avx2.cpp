// The tile engine on AVX2. Compiled with -mavx2 (never with FMA, which would fuse products into
// sums); called only where the processor and the system support it.
//
// The noise states of a chunk of frames come first, eight lanes at a time (avx2_noise.h). A
// stereo call's scratch then holds its samples interleaved, frame f's left at 2f and its right at
// 2f + 1, so that every stage but the highpass recurrence runs four samples to a register with no
// shuffles: the substitutes for tiny inputs, the drive stage, the blend and the mix, the noise
// added with integer operations. The recurrence runs a frame at a time, the two channels in two
// lanes, beside the drive stage of the frames before it: one waits on latency, the other on the
// divider, and side by side each fills the other's gaps (ENGINE.md, "A line of groups").
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "avx2_noise.h"
#include "block_coefficients.h"
#include "density_stage.h"
#include "lanes/avx2_lanes.h"
#include "lanes/sse2_lanes.h"
#include "stereo_ahead.h"
#include "tile_paths.h"

namespace velostra {
namespace {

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

// A tile of the Audio Unit's channels, one or a pair. A pair's samples are interleaved, channel
// ch of frame f at 2f + ch, so that the drive stage runs four samples to a register either way
// and the recurrence takes a frame of both in the two lanes of one register.
template <int kChannels>
struct alignas(32) LaneTile {
    double dry[kChannels * kTileFrames];
    double highpassed[kChannels * kTileFrames];
    double mixed[kChannels * kTileFrames];
};

// The highpass memory of the channels of a tile: one, or a pair in two lanes.
template <int kChannels>
using MemoryOf = std::conditional_t<kChannels == 1, double, Sse2Lanes>;

inline bool memorySafe(double m) { return std::fabs(m) <= kSafeMemory; }
inline bool memorySafe(Sse2Lanes m) { return memorySafe(m.first()) && memorySafe(m.second()); }

// Four states as doubles less `offset`, exactly when the offset is a whole number below 2^32:
// under the bits of 2^52 (whose last place is 1) a state's bits read 2^52 + state, and one
// subtraction removes both. Four conversions of unsigned 32-bit integers cost more.
inline __m256d statesAsDoubles(__m128i states, double offset = 0.0) {
    const __m256d shifted =
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_cvtepu32_epi64(states), _mm256_set1_epi64x(0x4330000000000000)));
    return _mm256_sub_pd(shifted, _mm256_set1_pd(4503599627370496.0 + offset));
}

inline __m256d loadFour(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d loadFour(const double* p) { return _mm256_loadu_pd(p); }

// Four frames' dry values of one channel: the input, or the substitute where it is tiny.
template <typename Sample>
inline __m256d dryFour(const Sample* in, __m128i states) {
    const __m256d x = loadFour(in);
    const __m256d substitute = _mm256_mul_pd(statesAsDoubles(states), _mm256_set1_pd(kSubstituteScale));
    const __m256d tiny =
        _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x), _mm256_set1_pd(kTinySignalThreshold), _CMP_LT_OQ);
    return _mm256_blendv_pd(x, substitute, tiny);
}

// The dry values of a tile of each channel's inputs in[ch], whose states before each frame are
// states[ch].
template <int kChannels>
inline void dryPass(const float* const* in, uint32_t stride, const uint32_t* const* states, int frames, double* dry) {
    int i = 0;
    if (stride == 1) {
        for (; i + 4 <= frames; i += 4) {
            __m256d d[kChannels];
            for (int ch = 0; ch < kChannels; ++ch)
                d[ch] = dryFour(in[ch] + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(states[ch] + i)));
            if constexpr (kChannels == 1) {
                _mm256_store_pd(dry + i, d[0]);
            } else {  // a0 b0 a1 b1, a2 b2 a3 b3
                const __m256d low = _mm256_unpacklo_pd(d[0], d[1]), high = _mm256_unpackhi_pd(d[0], d[1]);
                _mm256_store_pd(dry + 2 * i, _mm256_permute2f128_pd(low, high, 0x20));
                _mm256_store_pd(dry + 2 * i + 4, _mm256_permute2f128_pd(low, high, 0x31));
            }
        }
    }
    for (; i < frames; ++i) {
        for (int ch = 0; ch < kChannels; ++ch) {
            dry[kChannels * i + ch] = substituteTiny(static_cast<double>(in[ch][static_cast<size_t>(i) * stride]),
                                                     static_cast<double>(states[ch][i]) * kSubstituteScale);
        }
    }
}

// One frame of the recurrence: a stereo frame in two lanes, or one sample.
template <Recurrence recurrence>
inline void recurrenceFrame(const BlockCoefficients& c, Sse2Lanes& memory, const double* dry, double* highpassed,
                            int i) {
    highpassStep<recurrence>(memory, c, Sse2Lanes::load(dry + 2 * i)).store(highpassed + 2 * i);
}

template <Recurrence recurrence>
inline void recurrenceFrame(const BlockCoefficients& c, double& memory, const double* dry, double* highpassed, int i) {
    highpassed[i] = highpassStep<recurrence>(memory, c, dry[i]);
}

// The memory stays in a local: through a reference, stored and loaded again beside the tile's
// stores, which the compiler cannot tell apart from it, it would lengthen the recurrence.
template <Recurrence recurrence, typename Memory>
inline void recurrencePass(const BlockCoefficients& c, Memory& memory, const double* dry, double* highpassed,
                           int frames) {
    Memory m = memory;
    for (int i = 0; i < frames; ++i) recurrenceFrame<recurrence>(c, m, dry, highpassed, i);
    memory = m;
}

// The double nearest 2^(e + 62) for each of four mixed values m, e being frexpf's exponent of m
// rounded to single precision, read off m's bits without converting it: adding half a float's
// last place to the magnitude carries into the exponent field exactly when the rounding does, so
// the field is then the rounded value's double exponent d, and 2^(e + 62) = 2^(d - 1023 + 63).
// A value that rounds to a float's infinity, or to zero, has e = 0. A value below single
// precision's normal range, which only a sample below 1.2e-38 is, is marked in `belowSingleRange` and left
// to ditherToSingle.
[[gnu::always_inline]] inline __m256d noisePowers(__m256d m, __m256i& belowSingleRange) {
    const __m256i magnitude = _mm256_andnot_si256(_mm256_set1_epi64x(INT64_MIN), _mm256_castpd_si256(m));
    const __m256i rounded = _mm256_add_epi64(magnitude, _mm256_set1_epi64x(int64_t{1} << 28));
    const __m256i field = _mm256_and_si256(rounded, _mm256_set1_epi64x(int64_t{0x7FF} << 52));
    // Single precision's exponent range, 1 .. 254, as double exponent fields.
    const __m256i aboveFloats = _mm256_cmpgt_epi64(field, _mm256_set1_epi64x(int64_t{896 + 254} << 52));
    const __m256i belowFloats = _mm256_cmpgt_epi64(_mm256_set1_epi64x(int64_t{897} << 52), field);
    const __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
    const __m256i powers = _mm256_blendv_epi8(_mm256_add_epi64(field, _mm256_set1_epi64x(int64_t{63} << 52)),
                                              _mm256_set1_epi64x(int64_t{kNoiseExponentOffset + 1023} << 52),
                                              _mm256_or_si256(aboveFloats, zero));
    belowSingleRange = _mm256_or_si256(belowSingleRange, _mm256_andnot_si256(zero, belowFloats));
    return _mm256_castsi256_pd(powers);
}

// The Audio Unit's output of a run of its channels: the noise's exact double part
// (audioUnitNoiseBase) in lanes, its extended part (addAudioUnitNoise), a few x87 instructions a
// sample, written a frame at a time beside the next tile's work.
template <int kChannels>
struct AudioUnitOutput {
    alignas(32) double scaled[kChannels * kTileFrames];
    const double* mixed = nullptr;
    float* out[kChannels] = {};
    uint32_t stride = 1;
    int frames = 0;

    // The exact part of a run's noise; states[ch][i] is channel ch's state after frame i.
    void prepare(const double* m, const uint32_t* const* states, float* const* o, uint32_t s, int n) {
        mixed = m;
        for (int ch = 0; ch < kChannels; ++ch) out[ch] = o[ch];
        stride = s;
        frames = n;
        __m256i belowSingleRange = _mm256_setzero_si256();
        const int samples = kChannels * n;
        int i = 0;
        for (; i + 4 <= samples; i += 4) {
            _mm256_store_pd(scaled + i, _mm256_mul_pd(statesAsDoubles(fourStates(states, i), kNoiseCentre),
                                                      noisePowers(_mm256_load_pd(m + i), belowSingleRange)));
        }
        const int rest = _mm256_testz_si256(belowSingleRange, belowSingleRange)
                             ? i
                             : 0;  // values below single precision's range: all again
        for (int k = rest; k < samples; ++k) scaled[k] = audioUnitNoiseBase(m[k], states[k % kChannels][k / kChannels]);
    }

    // The states of four samples from `sample` on, in the tile's order.
    static __m128i fourStates(const uint32_t* const* states, int sample) {
        if constexpr (kChannels == 1) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(states[0] + sample));
        } else {
            const int frame = sample / 2;
            return _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(states[0] + frame)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(states[1] + frame)));
        }
    }

    void write(int frame) const {
        for (int ch = 0; ch < kChannels; ++ch) {
            const int k = kChannels * frame + ch;
            out[ch][static_cast<size_t>(frame) * stride] = addAudioUnitNoise(mixed[k], scaled[k]);
        }
    }

    void writeAll() const {
        for (int k = 0; k < frames; ++k) write(k);
    }
};

// The recurrence of a whole tile beside the drive stage of the whole tile before it: per
// register of the drive stage (four samples), as many samples of recurrence.
template <Curve curve, bool kBlend, Recurrence recurrence, bool kOutput, int kChannels>
inline void recurrenceBesideShape(const BlockCoefficients& c, MemoryOf<kChannels>& memory, LaneTile<kChannels>& next,
                                  const double* x, LaneTile<kChannels>& shaped,
                                  const AudioUnitOutput<kChannels>* output) {
    constexpr int kFramesPerRegister = Avx2Lanes::kWidth / kChannels;
    MemoryOf<kChannels> m = memory;
    for (int i = 0; i < kChannels * kTileFrames; i += Avx2Lanes::kWidth) {
        const int frame = i / kChannels;
        if constexpr (recurrence != Recurrence::kOff) {
            for (int k = 0; k < kFramesPerRegister; ++k)
                recurrenceFrame<recurrence>(c, m, next.dry, next.highpassed, frame + k);
        }
        shape<curve, kBlend>(c, Avx2Lanes::load(x + i), Avx2Lanes::load(shaped.dry + i)).store(shaped.mixed + i);
        if constexpr (kOutput) {
            for (int k = 0; k < kFramesPerRegister; ++k) output->write(frame + k);
        }
    }
    memory = m;
}

template <Curve curve, bool kBlend>
inline void shapePass(const BlockCoefficients& c, const double* x, const double* dry, double* mixed, int count) {
    for (int i = 0; i < count; i += Avx2Lanes::kWidth) {
        shape<curve, kBlend>(c, Avx2Lanes::load(x + i), Avx2Lanes::load(dry + i)).store(mixed + i);
    }
}

// The samples past the last frame of a short tile are zeros to the lanes, not what was there,
// up to a whole number of the four samples that the output takes at a time.
template <int kChannels>
inline int padToLanes(LaneTile<kChannels>& t, int frames) {
    const int samples = kChannels * frames, rounded = (samples + 3) / 4 * 4;
    for (int i = samples; i < rounded; ++i) t.dry[i] = t.highpassed[i] = 0.0;
    return rounded;
}

template <Curve curve, bool kBlend, Recurrence recurrence, int kChannels>
inline void recurrenceBesideShapeFor(const BlockCoefficients& c, MemoryOf<kChannels>& memory, LaneTile<kChannels>& next,
                                     const double* x, LaneTile<kChannels>& shaped,
                                     const AudioUnitOutput<kChannels>* output) {
    if (output) return recurrenceBesideShape<curve, kBlend, recurrence, true>(c, memory, next, x, shaped, output);
    recurrenceBesideShape<curve, kBlend, recurrence, false>(c, memory, next, x, shaped, output);
}

// The recurrence of the tile `next` (its dry values filled in), and the drive stage of `shaped`
// (when given, its recurrence done), and the extended output of a tile before them (when given):
// side by side when all are whole tiles, else one by one.
template <Curve curve, bool kBlend, int kChannels>
inline void recurAndShape(const BlockCoefficients& c, MemoryOf<kChannels>& memory, Recurrence recurrence,
                          LaneTile<kChannels>* next, int nextFrames, Recurrence shapedRecurrence,
                          LaneTile<kChannels>* shaped, int shapedFrames,
                          const AudioUnitOutput<kChannels>* output = nullptr) {
    // Without a recurrence the highpassed samples are the dry ones.
    const double* x = shaped && shapedRecurrence == Recurrence::kOff ? shaped->dry
                      : shaped                                       ? shaped->highpassed
                                                                     : nullptr;
    if (next && shaped && nextFrames == kTileFrames && shapedFrames == kTileFrames &&
        (!output || output->frames == kTileFrames)) {
        switch (recurrence) {
            case Recurrence::kChecked:
                return recurrenceBesideShapeFor<curve, kBlend, Recurrence::kChecked>(c, memory, *next, x, *shaped,
                                                                                     output);
            case Recurrence::kUnchecked:
                return recurrenceBesideShapeFor<curve, kBlend, Recurrence::kUnchecked>(c, memory, *next, x, *shaped,
                                                                                       output);
            default:
                return recurrenceBesideShapeFor<curve, kBlend, Recurrence::kOff>(c, memory, *next, x, *shaped, output);
        }
    }
    if (output) output->writeAll();
    if (shaped) shapePass<curve, kBlend>(c, x, shaped->dry, shaped->mixed, padToLanes(*shaped, shapedFrames));
    if (!next) return;
    switch (recurrence) {
        case Recurrence::kChecked:
            return recurrencePass<Recurrence::kChecked>(c, memory, next->dry, next->highpassed, nextFrames);
        case Recurrence::kUnchecked:
            return recurrencePass<Recurrence::kUnchecked>(c, memory, next->dry, next->highpassed, nextFrames);
        default: return;  // the drive stage reads the dry values
    }
}

// Four mixed values with their noise, rounded, as ditherToSingle forms them.
[[gnu::always_inline]] inline __m128 ditherFour(__m256d m, __m128i states, __m256i& belowSingleRange) {
    const __m256d centred = statesAsDoubles(states, kNoiseCentre);
    return _mm256_cvtpd_ps(_mm256_add_pd(
        m, _mm256_mul_pd(noisePowers(m, belowSingleRange), _mm256_mul_pd(centred, _mm256_set1_pd(kNoiseScale)))));
}

// The least float above the tiny-input threshold (the float nearest it lies below it): a float
// input is tiny exactly when its magnitude is below this.
constexpr float kTinyFloatThreshold = 0x1.c87d8cp-77f;
static_assert(static_cast<double>(kTinyFloatThreshold) > kTinySignalThreshold &&
              static_cast<double>(static_cast<float>(kTinySignalThreshold)) < kTinySignalThreshold);

// What a tile's choices depend on in a run of inputs, read in one pass: whether every input stays
// below 2^18 in magnitude (false for NaN), and whether any lies below the tiny-input threshold
// (and so takes a substitute; a NaN does not, as in substituteTiny).
struct InputRange {
    bool safe, tiny;
};

inline InputRange inputRangeOf(const float* in, int frames) {
    __m256 below = _mm256_castsi256_ps(_mm256_set1_epi32(-1)), tiny = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_loadu_ps(in + i));
        below =
            _mm256_and_ps(below, _mm256_cmp_ps(magnitude, _mm256_set1_ps(static_cast<float>(kSafeInput)), _CMP_LT_OQ));
        tiny = _mm256_or_ps(tiny, _mm256_cmp_ps(magnitude, _mm256_set1_ps(kTinyFloatThreshold), _CMP_LT_OQ));
    }
    InputRange r{_mm256_movemask_ps(below) == 0xFF, _mm256_movemask_ps(tiny) != 0};
    // In double: std::fabs(float) is an inline function of the library, which a build without
    // inlining would emit here compiled for AVX2 and the linker might then pick for SSE2 code.
    for (; i < frames; ++i) {
        const double magnitude = std::fabs(static_cast<double>(in[i]));
        r.safe &= magnitude < kSafeInput;
        r.tiny |= magnitude < kTinySignalThreshold;
    }
    return r;
}

inline InputRange inputRangeOf(const double* in, int frames) {
    __m256d below = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), tiny = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_loadu_pd(in + i));
        below = _mm256_and_pd(below, _mm256_cmp_pd(magnitude, _mm256_set1_pd(kSafeInput), _CMP_LT_OQ));
        tiny = _mm256_or_pd(tiny, _mm256_cmp_pd(magnitude, _mm256_set1_pd(kTinySignalThreshold), _CMP_LT_OQ));
    }
    InputRange r{_mm256_movemask_pd(below) == 0xF, _mm256_movemask_pd(tiny) != 0};
    for (; i < frames; ++i) {
        const double magnitude = std::fabs(in[i]);
        r.safe &= magnitude < kSafeInput;
        r.tiny |= magnitude < kTinySignalThreshold;
    }
    return r;
}

// Four frames of the output: with noise into floats, or the doubles as they are.
[[gnu::always_inline]] inline void stereoOutputGroup(const double* mixed, const uint32_t* left, const uint32_t* right,
                                                     float* outL, float* outR, __m256i& belowSingleRange) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right));
    const __m128 a = ditherFour(_mm256_load_pd(mixed), _mm_unpacklo_epi32(l, r), belowSingleRange);
    const __m128 b = ditherFour(_mm256_load_pd(mixed + 4), _mm_unpackhi_epi32(l, r), belowSingleRange);
    _mm_storeu_ps(outL, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(outR, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

[[gnu::always_inline]] inline void stereoOutputGroup(const double* mixed, const uint32_t*, const uint32_t*,
                                                     double* outL, double* outR, __m256i&) {
    const __m256d a = _mm256_load_pd(mixed), b = _mm256_load_pd(mixed + 4);  // l0 r0 l1 r1, l2 r2 l3 r3
    _mm256_storeu_pd(outL, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
    _mm256_storeu_pd(outR, _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The scratch of a stereo call: the dry, highpassed and mixed values of its last kLineFrames
// frames, interleaved (frame f's left at at(f), its right at at(f) + 1), a ring the stages below
// write and read a few frames apart.
constexpr int kLineFrames = 2 * kTileFrames;

struct alignas(32) StereoLine {
    double dry[2 * kLineFrames];
    double highpassed[2 * kLineFrames];
    double mixed[2 * kLineFrames];
    static int at(int32_t frame) { return 2 * static_cast<int>(frame & (kLineFrames - 1)); }
};

// The noise states of a call, a chunk of up to kNoiseChunkFrames frames at a time, in the two
// chunks of a StereoAhead: the current one and the one before, which the later stages may still
// read. A chunk is begun at a tile's first frame when the current one holds too few frames for
// the tile. A call with an `ahead` that it keeps for the next begins whole chunks, and goes on
// with the chunk the last call left where its own states lie in it, so that short calls take
// their states from a chunk worked out once.
class StereoChunks {
public:
    StereoChunks(StereoAhead& ahead, bool kept, const StereoChannels& ch, int32_t frames)
        : a_(ahead), noise_(ahead.rightOrbit), frames_(frames), kept_(kept) {
        const int32_t at = kept ? goOn(ch) : -1;
        if (at >= 0) {
            place(a_.chunk, -at);
        } else {  // an empty chunk at the call's start, ended by the first tile
            a_.chunkFrames = 0;
            a_.noise[a_.chunk][0][0] = ch.left.noiseState;
            a_.noise[a_.chunk][1][0] = ch.right.noiseState;
            place(a_.chunk, 0);
        }
    }

    // The walk that gives the right states of the tile of `tileFrames` frames from `frame`, begun
    // with a new chunk when the current one cannot hold the tile; `first` is where the frame lies
    // in its chunk.
    StereoNoise& walkFrom(int32_t frame, int tileFrames, int& first) {
        first = static_cast<int>(frame - start_);
        if (first + tileFrames > a_.chunkFrames) {
            const uint32_t left = a_.noise[a_.chunk][0][first], right = a_.noise[a_.chunk][1][first];
            previous_[0] = current_[0];
            previous_[1] = current_[1];
            previousStart_ = start_;
            a_.chunk ^= 1;
            a_.chunkFrames =
                kept_ || frames_ - frame >= kNoiseChunkFrames ? kNoiseChunkFrames : static_cast<int>(frames_ - frame);
            a_.noise[a_.chunk][0][0] = left;
            a_.noise[a_.chunk][1][0] = right;
            noise_.begin(a_.noise[a_.chunk][0], a_.noise[a_.chunk][1], a_.chunkFrames);
            place(a_.chunk, frame);
            first = 0;
        }
        return noise_;
    }

    // The states from `frame` on: [i] before frame + i, [i + 1] after it, within the chunk.
    const uint32_t* left(int32_t frame) const { return states(frame, 0); }
    const uint32_t* right(int32_t frame) const { return states(frame, 1); }

    // The states after the last frame of the call, and where the next call may go on.
    void end(StereoChannels& ch) {
        ch.left.noiseState = left(frames_ - 1)[1];
        ch.right.noiseState = right(frames_ - 1)[1];
        a_.rendered = kept_ ? static_cast<int32_t>(frames_ - start_) : -1;
        a_.walkBase = noise_.base();
    }

private:
    // Where this call's states lie in the chunk the last call left: its end, or a few frames
    // past it when calls too short for the tiles, which run frame by frame, came between (the
    // walk then catches up with them); -1 where they do not lie in it.
    int32_t goOn(const StereoChannels& ch) {
        const int32_t rendered = a_.rendered;
        if (rendered < 0) return -1;
        const uint32_t* left = a_.noise[a_.chunk][0];
        int32_t at = rendered;
        // No std::min here: a library's inline function emitted in this unit could be linked for the others.
        const int32_t last = rendered + kCatchUpFrames < a_.chunkFrames ? rendered + kCatchUpFrames : a_.chunkFrames;
        while (at <= last && left[at] != ch.left.noiseState) ++at;
        if (at > last) return -1;
        noise_.resume(a_.noise[a_.chunk][0], a_.noise[a_.chunk][1], a_.walkBase, a_.chunkFrames);
        for (int32_t n = rendered; n < at; n += 8) noise_.walk(n, at - n < 8 ? at - n : 8);
        return a_.noise[a_.chunk][1][at] == ch.right.noiseState ? at : -1;
    }

    const uint32_t* states(int32_t frame, int channel) const {
        return frame >= start_ ? current_[channel] + (frame - start_) : previous_[channel] + (frame - previousStart_);
    }

    // The current chunk, whose first frame is the call's frame `start`.
    void place(int chunk, int32_t start) {
        start_ = start;
        current_[0] = a_.noise[chunk][0];
        current_[1] = a_.noise[chunk][1];
    }

    static constexpr int32_t kCatchUpFrames = 32;

    StereoAhead& a_;
    StereoNoise noise_;
    // Pointers and a long, which no store of a state (a uint32_t) can alias: they stay in
    // registers through the loops.
    const uint32_t* current_[2] = {nullptr, nullptr};
    const uint32_t* previous_[2] = {nullptr, nullptr};
    long start_ = 0, previousStart_ = 0;
    int32_t frames_;
    bool kept_;
};
static_assert(StereoAhead::kNoiseFrames == kNoiseChunkFrames);

// The stages of a group of four frames. A stage's group may be the line's last, of `count`
// frames: its lanes past them hold zeros, and only its frames are written out.

// The dry values of a group and its recurrence. Without a recurrence the highpassed values are
// the dry ones, stored again so that the drive stage reads one place whatever each tile decided.
template <Recurrence recurrence, bool kTiny, typename Sample>
[[gnu::always_inline]] inline void dryAndRecurrenceGroup(const BlockCoefficients& c, Sse2Lanes& memory,
                                                         StereoLine& line, const Sample* const* in,
                                                         StereoChunks& chunks, __m128i rightStates, int32_t frame,
                                                         int count = 4) {
    double* dry = line.dry + StereoLine::at(frame);
    double* highpassed = line.highpassed + StereoLine::at(frame);
    const Sample* inL = in[0] + frame;
    const Sample* inR = in[1] + frame;
    if (count == 4) {
        // Without a tiny input the dry values are the inputs: no substitutes to form and choose.
        // The right states come from the walk (StereoNoise::walk), the left ones from the chunk.
        __m256d l = loadFour(inL), r = loadFour(inR);
        if constexpr (kTiny) {
            l = dryFour(inL, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunks.left(frame))));
            r = dryFour(inR, rightStates);
        }
        const __m256d low = _mm256_unpacklo_pd(l, r), high = _mm256_unpackhi_pd(l, r);  // l0 r0 l2 r2, l1 r1 l3 r3
        _mm256_store_pd(dry, _mm256_permute2f128_pd(low, high, 0x20));
        _mm256_store_pd(dry + 4, _mm256_permute2f128_pd(low, high, 0x31));
        if constexpr (recurrence != Recurrence::kOff) {
            for (int k = 0; k < 4; ++k) recurrenceFrame<recurrence>(c, memory, dry, highpassed, k);
        }
    } else {  // the last frames, never reading past the input
        const uint32_t* left = chunks.left(frame);
        const uint32_t* right = chunks.right(frame);
        for (int k = 0; k < 8; ++k) dry[k] = highpassed[k] = 0.0;
        for (int k = 0; k < count; ++k) {
            dry[2 * k] = substituteTiny(static_cast<double>(inL[k]), static_cast<double>(left[k]) * kSubstituteScale);
            dry[2 * k + 1] =
                substituteTiny(static_cast<double>(inR[k]), static_cast<double>(right[k]) * kSubstituteScale);
        }
        if constexpr (recurrence != Recurrence::kOff) {
            for (int k = 0; k < count; ++k) recurrenceFrame<recurrence>(c, memory, dry, highpassed, k);
        }
    }
    if constexpr (recurrence == Recurrence::kOff) {
        _mm256_store_pd(highpassed, _mm256_load_pd(dry));
        _mm256_store_pd(highpassed + 4, _mm256_load_pd(dry + 4));
    }
}

// The first half of a group's drive stage: the curve, with its divisions.
template <Curve curve>
[[gnu::always_inline]] inline void curveGroup(const BlockCoefficients& c, StereoLine& line, int32_t frame) {
    const int at = StereoLine::at(frame);
    driveCurve<curve>(c, Avx2Lanes::load(line.highpassed + at)).store(line.mixed + at);
    driveCurve<curve>(c, Avx2Lanes::load(line.highpassed + at + 4)).store(line.mixed + at + 4);
}

// The second half, the blend and the mix, and the group's output.
template <bool kBlend, typename Sample>
[[gnu::always_inline]] inline void mixAndOutputGroup(const BlockCoefficients& c, StereoLine& line, StereoChunks& chunks,
                                                     Sample* const* out, int32_t frame, __m256i& belowSingleRange,
                                                     int count = 4) {
    double* mixed = line.mixed + StereoLine::at(frame);
    const double* x = line.highpassed + StereoLine::at(frame);
    const double* dry = line.dry + StereoLine::at(frame);
    for (int k = 0; k < 8; k += 4) {
        mixOutput<kBlend>(c, Avx2Lanes::load(x + k), Avx2Lanes::load(mixed + k), Avx2Lanes::load(dry + k))
            .store(mixed + k);
    }
    const uint32_t* left = chunks.left(frame) + 1;  // the states after the group's frames
    const uint32_t* right = chunks.right(frame) + 1;
    if (count == 4) return stereoOutputGroup(mixed, left, right, out[0] + frame, out[1] + frame, belowSingleRange);
    for (int k = 0; k < count; ++k) {
        if constexpr (sizeof(Sample) == sizeof(float)) {
            out[0][frame + k] = ditherToSingle(mixed[2 * k], left[k]);
            out[1][frame + k] = ditherToSingle(mixed[2 * k + 1], right[k]);
        } else {
            out[0][frame + k] = mixed[2 * k];
            out[1][frame + k] = mixed[2 * k + 1];
        }
    }
}

// Outputs from..to - 1 again, sample by sample, when a group among them held values below single
// precision's normal range (`belowSingleRange`), which the lanes leave to ditherToSingle.
template <typename Sample>
inline void redoBelowSingleRange(StereoLine& line, StereoChunks& chunks, Sample* const* out, int32_t from, int32_t to,
                                 __m256i belowSingleRange) {
    if constexpr (sizeof(Sample) == sizeof(float)) {
        if (_mm256_testz_si256(belowSingleRange, belowSingleRange)) return;
        for (int32_t f = from; f < to; ++f) {
            out[0][f] = ditherToSingle(line.mixed[StereoLine::at(f)], chunks.left(f)[1]);
            out[1][f] = ditherToSingle(line.mixed[StereoLine::at(f) + 1], chunks.right(f)[1]);
        }
    }
}

// A tile of the line in one loop, four frames an iteration: the right noise states and the dry
// values and recurrence of a group, the curve of the group before it, the mix and the output of
// the one before that. Only the recurrence and the walk depend on the frame before; the rest
// fills the time they and the divider leave, and the stages behind reach back into the tile
// before, so that the loop needs no fill at a tile's start.
template <Curve curve, bool kBlend, Recurrence recurrence, bool kWhole, bool kTiny, typename Sample>
inline void tileInLine(const BlockCoefficients& coefficients, Sse2Lanes& memory, StereoLine& line, StereoChunks& chunks,
                       const Sample* const* in, Sample* const* out, int32_t first, int tileFrames) {
    // A copy of its own, as in stereoRun: where this is not inlined there, the caller's copy is a
    // reference that the tile's stores might reach, and every group loaded the coefficients again.
    const BlockCoefficients c = coefficients;
    const int frames = kWhole ? kTileFrames : tileFrames;
    int walkFirst = 0;
    StereoNoise& walk = chunks.walkFrom(first, frames, walkFirst);
    Sse2Lanes m = memory;
    __m256i belowSingleRange = _mm256_setzero_si256();
    int i = 0;
    if (first == 0) {  // the line's first two groups, with no stages behind them (calls have eight frames or more)
        for (; i < 8; i += 4) {
            const __m128i rightStates = walk.walk(walkFirst + i, 4);
            dryAndRecurrenceGroup<recurrence, kTiny>(c, m, line, in, chunks, rightStates, i);
            if (i == 4) curveGroup<curve>(c, line, 0);
        }
    }
    for (; i < frames; i += 4) {
        const int32_t f = first + i;
        const int count = kWhole || frames - i >= 4 ? 4 : frames - i;
        const __m128i rightStates = walk.walk(walkFirst + i, count);
        dryAndRecurrenceGroup<recurrence, kTiny>(c, m, line, in, chunks, rightStates, f, count);
        curveGroup<curve>(c, line, f - 4);
        mixAndOutputGroup<kBlend>(c, line, chunks, out, f - 8, belowSingleRange);
    }
    memory = m;
    redoBelowSingleRange(line, chunks, out, first < 8 ? 0 : first - 8, first + (frames + 3) / 4 * 4 - 8,
                         belowSingleRange);
}

template <Curve curve, bool kBlend, bool kWhole, bool kTiny, typename Sample>
inline void tileInLineWithRecurrence(Recurrence recurrence, const BlockCoefficients& c, Sse2Lanes& memory,
                                     StereoLine& line, StereoChunks& chunks, const Sample* const* in,
                                     Sample* const* out, int32_t first, int frames) {
    switch (recurrence) {
        case Recurrence::kChecked:
            return tileInLine<curve, kBlend, Recurrence::kChecked, kWhole, kTiny>(c, memory, line, chunks, in, out,
                                                                                  first, frames);
        case Recurrence::kUnchecked:
            return tileInLine<curve, kBlend, Recurrence::kUnchecked, kWhole, kTiny>(c, memory, line, chunks, in, out,
                                                                                    first, frames);
        default:
            return tileInLine<curve, kBlend, Recurrence::kOff, kWhole, kTiny>(c, memory, line, chunks, in, out, first,
                                                                              frames);
    }
}

// A tile with or without tiny inputs, compiled apart: a test of the tininess in the loop, even
// one always taken the same way, cost silence a tenth of its time.
template <Curve curve, bool kBlend, bool kWhole, typename Sample>
inline void tileInLineFor(bool tiny, Recurrence recurrence, const BlockCoefficients& c, Sse2Lanes& memory,
                          StereoLine& line, StereoChunks& chunks, const Sample* const* in, Sample* const* out,
                          int32_t first, int frames) {
    if (tiny) {
        return tileInLineWithRecurrence<curve, kBlend, kWhole, true>(recurrence, c, memory, line, chunks, in, out,
                                                                     first, frames);
    }
    tileInLineWithRecurrence<curve, kBlend, kWhole, false>(recurrence, c, memory, line, chunks, in, out, first, frames);
}

// A call as one line of groups of four frames, three stages in flight. The call is cut into tiles
// only for the choices the inputs allow: each tile's recurrence, and whether it needs
// substitutes, is decided when the one before has run, from its inputs and the memory it starts
// at. Whole tiles are compiled apart from a short last one, so that their loop keeps no test of
// the group's length.
template <Curve curve, bool kBlend, typename Sample>
void stereoRun(const BlockCoefficients& coefficients, StereoChannels ch, const Sample* const* in, Sample* const* out,
               int32_t frames) {
    const BlockCoefficients c = coefficients;  // see channelsRun
    StereoAhead own;                           // where the caller keeps none: room for this call's noise
    StereoChunks chunks(ch.ahead ? *ch.ahead : own, ch.ahead != nullptr, ch, frames);
    StereoLine line;
    Sse2Lanes memory = Sse2Lanes::of(ch.left.highpassMemory, ch.right.highpassMemory);
    for (int32_t first = 0; first < frames; first += kTileFrames) {
        const int n = frames - first < kTileFrames ? static_cast<int>(frames - first) : kTileFrames;
        const InputRange l = inputRangeOf(in[0] + first, n), r = inputRangeOf(in[1] + first, n);
        const Recurrence recurrence = recurrenceFor(
            c, l.safe && r.safe, std::fabs(memory.first()) <= kSafeMemory && std::fabs(memory.second()) <= kSafeMemory);
        if (n == kTileFrames) {
            tileInLineFor<curve, kBlend, true>(l.tiny || r.tiny, recurrence, c, memory, line, chunks, in, out, first,
                                               n);
        } else {
            tileInLineFor<curve, kBlend, false>(l.tiny || r.tiny, recurrence, c, memory, line, chunks, in, out, first,
                                                n);
        }
    }
    // The stages still behind after the last group (the line's calls have at least eight frames).
    const int32_t last = (frames - 1) / 4 * 4;
    __m256i belowSingleRange = _mm256_setzero_si256();
    curveGroup<curve>(c, line, last);
    mixAndOutputGroup<kBlend>(c, line, chunks, out, last - 4, belowSingleRange);
    mixAndOutputGroup<kBlend>(c, line, chunks, out, last, belowSingleRange, static_cast<int>(frames - last));
    redoBelowSingleRange(line, chunks, out, last - 4, frames, belowSingleRange);
    chunks.end(ch);
    ch.left.highpassMemory = memory.first();
    ch.right.highpassMemory = memory.second();
}

// The Audio Unit's channels, one or a pair, each with its own state, through the same tiles; a
// pair's two channels in the lanes of one, each given the bits it would get alone.
template <Curve curve, bool kBlend, int kChannels>
void channelsRun(const BlockCoefficients& coefficients, ChannelState* const* s, const float* const* in,
                 float* const* out, int32_t frames, uint32_t stride) {
    // A copy that no store of the loops can reach: the coefficients stay in registers (or on the
    // stack as whole vectors) rather than being loaded and broadcast again for every register.
    const BlockCoefficients c = coefficients;
    alignas(32) uint32_t states[kChannels][kNoiseChunkFrames + 1];
    LaneTile<kChannels> tiles[3];
    AudioUnitOutput<kChannels> outputs[2];
    MemoryOf<kChannels> memory;
    if constexpr (kChannels == 1) {
        memory = s[0]->highpassMemory;
    } else {
        memory = Sse2Lanes::of(s[0]->highpassMemory, s[1]->highpassMemory);
    }
    for (int32_t chunk = 0; chunk < frames; chunk += kNoiseChunkFrames) {
        const int chunkFrames =
            frames - chunk < kNoiseChunkFrames ? static_cast<int>(frames - chunk) : kNoiseChunkFrames;
        for (int ch = 0; ch < kChannels; ++ch) {
            states[ch][0] = s[ch]->noiseState;
            singleNoise(states[ch], chunkFrames);
            s[ch]->noiseState = states[ch][chunkFrames];
        }
        // Each channel's inputs, outputs and states from the chunk's frame `first` on.
        auto sourcesAt = [&](int first, const float** at) {
            for (int ch = 0; ch < kChannels; ++ch) at[ch] = in[ch] + static_cast<size_t>(chunk + first) * stride;
        };
        auto statesAt = [&](int first, const uint32_t** at) {
            for (int ch = 0; ch < kChannels; ++ch) at[ch] = states[ch] + first;
        };
        auto framesAt = [&](int first) {
            return chunkFrames - first < kTileFrames ? chunkFrames - first : kTileFrames;
        };
        auto recurrenceAt = [&](int first, int count) {
            const float* sources[kChannels];
            sourcesAt(first, sources);
            bool inputsSafe = true;
            for (int ch = 0; ch < kChannels; ++ch) inputsSafe &= allBelow(sources[ch], count, stride, kSafeInput);
            return recurrenceFor(c, inputsSafe, memorySafe(memory));
        };
        auto dryAt = [&](int first, int count, double* dry) {
            const float* sources[kChannels];
            const uint32_t* before[kChannels];
            sourcesAt(first, sources);
            statesAt(first, before);
            dryPass<kChannels>(sources, stride, before, count, dry);
        };

        int n = framesAt(0);
        Recurrence recurrence = recurrenceAt(0, n);
        dryAt(0, n, tiles[0].dry);
        recurAndShape<curve, kBlend, kChannels>(c, memory, recurrence, &tiles[0], n, recurrence, nullptr, 0);
        // Three tiles in flight: the recurrence of the next, the drive stage of this one, the
        // extended output of the one before, written beside the other two.
        const AudioUnitOutput<kChannels>* waiting = nullptr;
        for (int first = 0, k = 0; first < chunkFrames; first += kTileFrames, ++k) {
            LaneTile<kChannels>& t = tiles[k % 3];
            const int following = first + kTileFrames;
            const int nextFrames = following < chunkFrames ? framesAt(following) : 0;
            if (nextFrames > 0) {
                const Recurrence previous = recurrence;
                recurrence = recurrenceAt(following, nextFrames);
                LaneTile<kChannels>& next = tiles[(k + 1) % 3];
                dryAt(following, nextFrames, next.dry);
                recurAndShape<curve, kBlend, kChannels>(c, memory, recurrence, &next, nextFrames, previous, &t, n,
                                                        waiting);
            } else {
                recurAndShape<curve, kBlend, kChannels>(c, memory, recurrence, nullptr, 0, recurrence, &t, n, waiting);
            }
            AudioUnitOutput<kChannels>& o = outputs[k & 1];
            const uint32_t* after[kChannels];
            float* destinations[kChannels];
            statesAt(first + 1, after);
            for (int ch = 0; ch < kChannels; ++ch)
                destinations[ch] = out[ch] + static_cast<size_t>(chunk + first) * stride;
            o.prepare(t.mixed, after, destinations, stride, n);
            waiting = &o;
            n = nextFrames;
        }
        waiting->writeAll();  // the chunk's last tile, before the next chunk takes the tiles again
    }
    if constexpr (kChannels == 1) {
        s[0]->highpassMemory = memory;
    } else {
        s[0]->highpassMemory = memory.first();
        s[1]->highpassMemory = memory.second();
    }
}

}  // namespace

namespace avx2 {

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
    ChannelState* const states[] = {&s};
    withCurveAndBlend(c, [&](auto curve, auto blend) {
        channelsRun<decltype(curve)::value, decltype(blend)::value, 1>(c, states, &in, &out, frames, stride);
    });
}

void pairTiles(const BlockCoefficients& c, ChannelState& first, ChannelState& second, const float* inFirst,
               float* outFirst, const float* inSecond, float* outSecond, int32_t frames, uint32_t stride) {
    ChannelState* const states[] = {&first, &second};
    const float* const in[] = {inFirst, inSecond};
    float* const out[] = {outFirst, outSecond};
    withCurveAndBlend(c, [&](auto curve, auto blend) {
        channelsRun<decltype(curve)::value, decltype(blend)::value, 2>(c, states, in, out, frames, stride);
    });
}

double noisePower(double mixed) {
    __m256i belowSingleRange = _mm256_setzero_si256();
    const double power = _mm256_cvtsd_f64(noisePowers(_mm256_set1_pd(mixed), belowSingleRange));
    return _mm256_testz_si256(belowSingleRange, belowSingleRange) ? power : velostra::noisePower(mixed);
}

}  // namespace avx2
}  // namespace velostra
