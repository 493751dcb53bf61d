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
#include <cmath>
#include <cstdint>

#include "avx2_noise.h"
#include "lanes/avx2_lanes.h"
#include "lanes/sse2_lanes.h"
#include "tile_engine.h"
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

template <int kChannels>
struct alignas(32) LaneTile {
    double dry[kChannels * kTileFrames];
    double highpassed[kChannels * kTileFrames];
    double mixed[kChannels * kTileFrames];
};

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
inline __m256d dryFour(const Sample* in, const uint32_t* states) {
    const __m256d x = loadFour(in);
    const __m256d substitute = _mm256_mul_pd(statesAsDoubles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states))),
                                             _mm256_set1_pd(kSubstituteScale));
    const __m256d tiny =
        _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x), _mm256_set1_pd(kTinySignalThreshold), _CMP_LT_OQ);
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

// The recurrence of a whole tile beside the drive stage of the whole tile before it: per
// register of the drive stage (four samples), as many frames of recurrence.
template <Curve curve, Recurrence recurrence, typename Memory, int kChannels>
inline void recurrenceBesideShape(const BlockCoefficients& c, Memory& memory, LaneTile<kChannels>& next,
                                  const double* x, LaneTile<kChannels>& shaped) {
    constexpr int kFramesPerRegister = Avx2Lanes::kWidth / kChannels;
    Memory m = memory;
    for (int i = 0; i < kTileFrames; i += kFramesPerRegister) {
        if constexpr (recurrence != Recurrence::kOff) {
            for (int k = 0; k < kFramesPerRegister; ++k)
                recurrenceFrame<recurrence>(c, m, next.dry, next.highpassed, i + k);
        }
        const int at = kChannels * i;
        shape<curve>(c, Avx2Lanes::load(x + at), Avx2Lanes::load(shaped.dry + at)).store(shaped.mixed + at);
    }
    memory = m;
}

template <Curve curve>
inline void shapePass(const BlockCoefficients& c, const double* x, const double* dry, double* mixed, int count) {
    for (int i = 0; i < count; i += Avx2Lanes::kWidth) {
        shape<curve>(c, Avx2Lanes::load(x + i), Avx2Lanes::load(dry + i)).store(mixed + i);
    }
}

// The samples past the last frame of a short tile are zeros to the lanes, not what was there,
// up to a whole number of the four frames that the output takes at a time.
template <int kChannels>
inline int padToLanes(LaneTile<kChannels>& t, int frames) {
    const int count = kChannels * frames, rounded = (frames + 3) / 4 * 4 * kChannels;
    for (int i = count; i < rounded; ++i) t.dry[i] = t.highpassed[i] = 0.0;
    return rounded;
}

// The recurrence of the tile `next` (its dry values filled in), and the drive stage of `shaped`
// (when given, its recurrence done): side by side when both are whole tiles, else one by one.
template <Curve curve, typename Memory, int kChannels>
inline void recurAndShape(const BlockCoefficients& c, Memory& memory, Recurrence recurrence, LaneTile<kChannels>* next,
                          int nextFrames, Recurrence shapedRecurrence, LaneTile<kChannels>* shaped, int shapedFrames) {
    // Without a recurrence the highpassed samples are the dry ones.
    const double* x = shaped && shapedRecurrence == Recurrence::kOff ? shaped->dry
                      : shaped                                       ? shaped->highpassed
                                                                     : nullptr;
    if (next && shaped && nextFrames == kTileFrames && shapedFrames == kTileFrames) {
        switch (recurrence) {
            case Recurrence::kChecked:
                return recurrenceBesideShape<curve, Recurrence::kChecked>(c, memory, *next, x, *shaped);
            case Recurrence::kUnchecked:
                return recurrenceBesideShape<curve, Recurrence::kUnchecked>(c, memory, *next, x, *shaped);
            default: return recurrenceBesideShape<curve, Recurrence::kOff>(c, memory, *next, x, *shaped);
        }
    }
    if (shaped) shapePass<curve>(c, x, shaped->dry, shaped->mixed, padToLanes(*shaped, shapedFrames));
    if (!next) return;
    switch (recurrence) {
        case Recurrence::kChecked:
            return recurrencePass<Recurrence::kChecked>(c, memory, next->dry, next->highpassed, nextFrames);
        case Recurrence::kUnchecked:
            return recurrencePass<Recurrence::kUnchecked>(c, memory, next->dry, next->highpassed, nextFrames);
        default: return;  // the drive stage reads the dry values
    }
}

// The double nearest 2^(e + 62) for each of four mixed values m, e being frexpf's exponent of m
// rounded to single precision, read off m's bits without converting it: adding half a float's
// last place to the magnitude carries into the exponent field exactly when the rounding does, so
// the field is then the rounded value's double exponent d, and 2^(e + 62) = 2^(d - 1023 + 63).
// A value that rounds to a float's infinity, or to zero, has e = 0. A value below single
// precision's normal range, which only a sample below 1.2e-38 is, is marked in `small` and left
// to ditherToSingle.
inline __m256d noisePowers(__m256d m, __m256i& small) {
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
    small = _mm256_or_si256(small, _mm256_andnot_si256(zero, belowFloats));
    return _mm256_castsi256_pd(powers);
}

// Four mixed values with their noise, rounded, as ditherToSingle forms them.
inline __m128 ditherFour(__m256d m, __m128i states, __m256i& small) {
    const __m256d centred = statesAsDoubles(states, kNoiseCentre);
    return _mm256_cvtpd_ps(
        _mm256_add_pd(m, _mm256_mul_pd(noisePowers(m, small), _mm256_mul_pd(centred, _mm256_set1_pd(kNoiseScale)))));
}

// The Audio Unit's output of a run of one channel: the noise's exact double part in lanes, only
// its product with the 64-bit constant and the sum with the sample in extended precision, as
// ditherToSingleExtended forms them; states[i] is the state after frame i.
inline void singleOutputExtended(const double* mixed, const uint32_t* states, float* out, uint32_t stride, int frames) {
    alignas(32) double scaled[kTileFrames];
    __m256i small = _mm256_setzero_si256();
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(states + i));
        const __m256d centred = statesAsDoubles(s, kNoiseCentre);
        const __m256d m = _mm256_load_pd(mixed + i);
        _mm256_store_pd(scaled + i, _mm256_mul_pd(centred, noisePowers(m, small)));
    }
    const int rest = _mm256_testz_si256(small, small) ? i : 0;  // values below single precision's range: all again
    for (int k = rest; k < frames; ++k) {
        scaled[k] = (static_cast<double>(states[k]) - kNoiseCentre) * noisePower(mixed[k]);
    }
    for (int k = 0; k < frames; ++k, out += stride) {
        const long double sum = static_cast<long double>(mixed[k]) + static_cast<long double>(scaled[k]) * 3.553e-44L;
        *out = static_cast<float>(static_cast<double>(sum));
    }
}

// The outputs of a stereo tile, with noise into floats; left[i] and right[i] are the states after
// frame i. Four frames, eight samples, at a time.
inline void stereoOutput(const double* mixed, const uint32_t* left, const uint32_t* right, float* outL, float* outR,
                         int frames) {
    __m256i small = _mm256_setzero_si256();
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        const __m128 a = ditherFour(_mm256_load_pd(mixed + 2 * i), _mm_unpacklo_epi32(l, r), small);
        const __m128 b = ditherFour(_mm256_load_pd(mixed + 2 * i + 4), _mm_unpackhi_epi32(l, r), small);
        _mm_storeu_ps(outL + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(outR + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    const int rest = _mm256_testz_si256(small, small) ? i : 0;  // a tile with tiny values: all again
    for (int k = rest; k < frames; ++k) {
        outL[k] = ditherToSingle(mixed[2 * k], left[k]);
        outR[k] = ditherToSingle(mixed[2 * k + 1], right[k]);
    }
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
inline void stereoOutputFour(const double* mixed, const uint32_t* left, const uint32_t* right, float* outL, float* outR,
                             __m256i& small) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right));
    const __m128 a = ditherFour(_mm256_load_pd(mixed), _mm_unpacklo_epi32(l, r), small);
    const __m128 b = ditherFour(_mm256_load_pd(mixed + 4), _mm_unpackhi_epi32(l, r), small);
    _mm_storeu_ps(outL, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(outR, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

inline void stereoOutputFour(const double* mixed, const uint32_t*, const uint32_t*, double* outL, double* outR,
                             __m256i&) {
    const __m256d a = _mm256_load_pd(mixed), b = _mm256_load_pd(mixed + 4);  // l0 r0 l1 r1, l2 r2 l3 r3
    _mm256_storeu_pd(outL, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
    _mm256_storeu_pd(outR, _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
}

// What a tile holds on its way through the three stages below, and where its noise states lie
// (states[i] before frame i, states[i + 1] after it).
template <typename Sample>
struct StereoStage {
    LaneTile<2>* tile = nullptr;
    int frames = 0;
    Recurrence recurrence = Recurrence::kChecked;
    bool tiny = true;  // whether any input takes a substitute
    const Sample* inL = nullptr;
    const Sample* inR = nullptr;
    Sample* outL = nullptr;
    Sample* outR = nullptr;
    const uint32_t* left = nullptr;
    const uint32_t* right = nullptr;
    const double* shaped() const { return recurrence == Recurrence::kOff ? tile->dry : tile->highpassed; }
};

// A tile's recurrence and whether it needs substitutes, from its inputs and the memory at its start.
template <typename Sample>
inline void decideTile(const BlockCoefficients& c, const Sse2Lanes& memory, StereoStage<Sample>& t) {
    const InputRange l = inputRangeOf(t.inL, t.frames), r = inputRangeOf(t.inR, t.frames);
    t.recurrence = recurrenceFor(c, l.safe && r.safe,
                                 std::fabs(memory.first()) <= kSafeMemory && std::fabs(memory.second()) <= kSafeMemory);
    t.tiny = l.tiny || r.tiny;
}

// The second half of the drive stage for four stereo frames at `at`, whose curve is in `mixed`.
template <Curve curve>
inline void mixFour(const BlockCoefficients& c, const double* x, LaneTile<2>& t, int at) {
    for (int k = at; k < at + 8; k += 4) {
        mixOutput(c, Avx2Lanes::load(x + k), Avx2Lanes::load(t.mixed + k), Avx2Lanes::load(t.dry + k))
            .store(t.mixed + k);
    }
}

// Four stages at once, in one loop: the right noise states of the newest tile, the dry values and
// the recurrence of the one before, the drive stage of the one before that, the noise and the
// output of the oldest. Only the recurrence and the walk depend on the frame before; the rest
// fills the time they and the divider leave.
template <Curve curve, Recurrence recurrence, typename Sample>
inline void stagesTogether(const BlockCoefficients& c, Sse2Lanes& memory, StereoNoise* walk, int walkFirst,
                           const StereoStage<Sample>& d, const StereoStage<Sample>& s, const StereoStage<Sample>& o) {
    Sse2Lanes m = memory;
    const double* x = s.shaped();
    __m256i small = _mm256_setzero_si256();
    for (int i = 0; i < kTileFrames; i += 4) {
        const int at = 2 * i;
        // The drive stage in two halves, a group of four frames apart: this group's curve (its
        // divisions) first, then the mix of the group before, so that the divider starts on this
        // group while the last group's products still run.
        driveCurve<curve>(c, Avx2Lanes::load(x + at)).store(s.tile->mixed + at);
        driveCurve<curve>(c, Avx2Lanes::load(x + at + 4)).store(s.tile->mixed + at + 4);
        if (i > 0) mixFour<curve>(c, x, *s.tile, at - 8);
        if (walk) walk->walk(walkFirst + i, 4);
        // Without a tiny input the dry values are the inputs: no substitutes to form and choose.
        const __m256d l = d.tiny ? dryFour(d.inL + i, d.left + i) : loadFour(d.inL + i);
        const __m256d r = d.tiny ? dryFour(d.inR + i, d.right + i) : loadFour(d.inR + i);
        const __m256d low = _mm256_unpacklo_pd(l, r), high = _mm256_unpackhi_pd(l, r);
        _mm256_store_pd(d.tile->dry + 2 * i, _mm256_permute2f128_pd(low, high, 0x20));
        _mm256_store_pd(d.tile->dry + 2 * i + 4, _mm256_permute2f128_pd(low, high, 0x31));
        if constexpr (recurrence != Recurrence::kOff) {
            for (int k = 0; k < 4; ++k) recurrenceFrame<recurrence>(c, m, d.tile->dry, d.tile->highpassed, i + k);
        }
        stereoOutputFour(o.tile->mixed + at, o.left + i + 1, o.right + i + 1, o.outL + i, o.outR + i, small);
    }
    mixFour<curve>(c, x, *s.tile, 2 * kTileFrames - 8);
    memory = m;
    if constexpr (sizeof(Sample) == sizeof(float)) {
        if (!_mm256_testz_si256(small, small)) {  // a tile with values below single precision's range
            for (int k = 0; k < kTileFrames; ++k) {
                o.outL[k] = ditherToSingle(o.tile->mixed[2 * k], o.left[k + 1]);
                o.outR[k] = ditherToSingle(o.tile->mixed[2 * k + 1], o.right[k + 1]);
            }
        }
    }
}

// The output of a tile, on its own.
template <typename Sample>
inline void outputTile(const StereoStage<Sample>& o) {
    if constexpr (sizeof(Sample) == sizeof(float)) {
        stereoOutput(o.tile->mixed, o.left + 1, o.right + 1, o.outL, o.outR, o.frames);
    } else {
        for (int k = 0; k < o.frames; ++k) {
            o.outL[k] = o.tile->mixed[2 * k];
            o.outR[k] = o.tile->mixed[2 * k + 1];
        }
    }
}

// The same stages one after the other, for the tiles at the start and the end of a call and a
// last, short tile.
template <Curve curve, typename Sample>
inline void stagesApart(const BlockCoefficients& c, Sse2Lanes& memory, const StereoStage<Sample>& d,
                        const StereoStage<Sample>& s, const StereoStage<Sample>& o) {
    if (d.tile) {
        stereoDryPass(d.inL, d.inR, d.left, d.right, d.frames, d.tile->dry);
        switch (d.recurrence) {
            case Recurrence::kChecked:
                recurrencePass<Recurrence::kChecked>(c, memory, d.tile->dry, d.tile->highpassed, d.frames);
                break;
            case Recurrence::kUnchecked:
                recurrencePass<Recurrence::kUnchecked>(c, memory, d.tile->dry, d.tile->highpassed, d.frames);
                break;
            default: break;
        }
    }
    if (s.tile) shapePass<curve>(c, s.shaped(), s.tile->dry, s.tile->mixed, padToLanes(*s.tile, s.frames));
    if (o.tile) outputTile(o);
}

// A call of one tile has no tile before or after it to fill the recurrence's latency: its own
// drive stage does, four frames behind the recurrence.
template <Curve curve, Recurrence recurrence, typename Sample>
inline void oneTileInSteps(const BlockCoefficients& c, Sse2Lanes& memory, const StereoStage<Sample>& t) {
    LaneTile<2>& tile = *t.tile;
    stereoDryPass(t.inL, t.inR, t.left, t.right, t.frames, tile.dry);
    const int rounded = padToLanes(tile, t.frames) / 2;  // frames, a multiple of four
    const double* x = recurrence == Recurrence::kOff ? tile.dry : tile.highpassed;
    Sse2Lanes m = memory;
    for (int i = 0; i <= rounded; i += 4) {
        if constexpr (recurrence != Recurrence::kOff) {
            for (int k = i; k < i + 4 && k < t.frames; ++k)
                recurrenceFrame<recurrence>(c, m, tile.dry, tile.highpassed, k);
        }
        if (i >= 4) {
            const int at = 2 * (i - 4);
            shape<curve>(c, Avx2Lanes::load(x + at), Avx2Lanes::load(tile.dry + at)).store(tile.mixed + at);
            shape<curve>(c, Avx2Lanes::load(x + at + 4), Avx2Lanes::load(tile.dry + at + 4)).store(tile.mixed + at + 4);
        }
    }
    memory = m;
    outputTile(t);
}

template <Curve curve, typename Sample>
inline void oneTileFor(const BlockCoefficients& c, Sse2Lanes& memory, const StereoStage<Sample>& t) {
    switch (t.recurrence) {
        case Recurrence::kChecked: return oneTileInSteps<curve, Recurrence::kChecked>(c, memory, t);
        case Recurrence::kUnchecked: return oneTileInSteps<curve, Recurrence::kUnchecked>(c, memory, t);
        default: return oneTileInSteps<curve, Recurrence::kOff>(c, memory, t);
    }
}

// The stages of a line of whole tiles in one loop, for the recurrence the newest of them takes.
template <Curve curve, typename Sample>
inline void stagesTogetherFor(const BlockCoefficients& c, Sse2Lanes& memory, StereoNoise* walk, int walkFirst,
                              const StereoStage<Sample>& d, const StereoStage<Sample>& s,
                              const StereoStage<Sample>& o) {
    switch (d.recurrence) {
        case Recurrence::kChecked:
            return stagesTogether<curve, Recurrence::kChecked>(c, memory, walk, walkFirst, d, s, o);
        case Recurrence::kUnchecked:
            return stagesTogether<curve, Recurrence::kUnchecked>(c, memory, walk, walkFirst, d, s, o);
        default: return stagesTogether<curve, Recurrence::kOff>(c, memory, walk, walkFirst, d, s, o);
    }
}

// The noise states of a call, a chunk of kTilesPerChunk tiles at a time. The left states of a
// chunk are worked out when the walk reaches its first tile; the later stages may still read the
// chunk before, so the states of two are kept.
class StereoChunks {
public:
    static constexpr int kTilesPerChunk = kNoiseChunkFrames / kTileFrames;

    StereoChunks(const StereoChannels& ch, int32_t frames)
        : frames_(frames), leftAfter_(ch.left.noiseState), rightAfter_(ch.right.noiseState) {}

    // The walk that gives tile w's right states, begun with its chunk when w is the chunk's first;
    // `first` is where the tile starts in its chunk.
    StereoNoise& walkFor(int32_t w, int& first) {
        if (w % kTilesPerChunk == 0) {
            if (w > 0) {
                leftAfter_ = chunkOf(w - 1)[0][lastChunkFrames_];
                rightAfter_ = chunkOf(w - 1)[1][lastChunkFrames_];
            }
            const int32_t start = w * kTileFrames;
            lastChunkFrames_ =
                frames_ - start < kNoiseChunkFrames ? static_cast<int>(frames_ - start) : kNoiseChunkFrames;
            ChunkStates& chunk = chunkOf(w);
            chunk[0][0] = leftAfter_;
            chunk[1][0] = rightAfter_;
            noise_.begin(chunk[0], chunk[1], lastChunkFrames_);
        }
        first = offset(w);
        return noise_;
    }

    // Tile t's states: [i] before its frame i, [i + 1] after it.
    const uint32_t* left(int32_t t) { return chunkOf(t)[0] + offset(t); }
    const uint32_t* right(int32_t t) { return chunkOf(t)[1] + offset(t); }

    // The states after the last frame of the call, whose tiles number tileCount > 0.
    void end(StereoChannels& ch, int32_t tileCount) {
        ch.left.noiseState = chunkOf(tileCount - 1)[0][lastChunkFrames_];
        ch.right.noiseState = chunkOf(tileCount - 1)[1][lastChunkFrames_];
    }

private:
    using ChunkStates = uint32_t[2][kNoiseChunkFrames + 1];
    static int offset(int32_t t) { return (t % kTilesPerChunk) * kTileFrames; }
    ChunkStates& chunkOf(int32_t t) { return states_[(t / kTilesPerChunk) & 1]; }

    alignas(32) ChunkStates states_[2];
    StereoNoise noise_;
    int32_t frames_;
    uint32_t leftAfter_, rightAfter_;  // at the end of the last chunk begun
    int lastChunkFrames_ = 0;
};

// A call as a line of tiles, four in flight: the walk one tile ahead of the dry values and the
// recurrence, the drive stage one behind, the output two. Each tile's recurrence is decided when
// the one before it has run, from the memory it starts at. Whole tiles run their stages together;
// the first and last two passes of a call, and a short tile, run them apart.
template <Curve curve, typename Sample>
void stereoRun(const BlockCoefficients& coefficients, StereoChannels ch, const Sample* const* inputs,
               Sample* const* outputs, int32_t frames) {
    const BlockCoefficients c = coefficients;  // see singleRun
    StereoChunks chunks(ch, frames);
    LaneTile<2> tiles[3];
    StereoStage<Sample> stage[3];  // by tile index modulo 3
    const StereoStage<Sample> none;
    Sse2Lanes memory = Sse2Lanes::of(ch.left.highpassMemory, ch.right.highpassMemory);
    const int32_t tileCount = (frames + kTileFrames - 1) / kTileFrames;
    auto framesOf = [&](int32_t tile) {
        return frames - tile * kTileFrames < kTileFrames ? static_cast<int>(frames - tile * kTileFrames) : kTileFrames;
    };
    for (int32_t pass = -1; pass < tileCount + 2; ++pass) {
        const int32_t w = pass + 1, d = pass, s = pass - 1, o = pass - 2;
        int walkFirst = 0;
        StereoNoise* walk = w < tileCount ? &chunks.walkFor(w, walkFirst) : nullptr;
        if (d >= 0 && d < tileCount) {
            const int32_t first = d * kTileFrames;
            StereoStage<Sample>& t = stage[d % 3];
            t.tile = &tiles[d % 3];
            t.frames = framesOf(d);
            t.inL = inputs[0] + first;
            t.inR = inputs[1] + first;
            t.outL = outputs[0] + first;
            t.outR = outputs[1] + first;
            t.left = chunks.left(d);
            t.right = chunks.right(d);
            decideTile(c, memory, t);
        }
        const StereoStage<Sample>& dStage = d >= 0 && d < tileCount ? stage[d % 3] : none;
        const StereoStage<Sample>& sStage = s >= 0 && s < tileCount ? stage[s % 3] : none;
        const StereoStage<Sample>& oStage = o >= 0 ? stage[o % 3] : none;
        const bool whole = dStage.frames == kTileFrames && sStage.frames == kTileFrames && oStage.frames == kTileFrames;
        if (walk && !(whole && framesOf(w) == kTileFrames)) {  // a short or lone walk runs whole, first
            walk->walkAll(walkFirst, framesOf(w));
            walk = nullptr;
        }
        if (whole) {
            stagesTogetherFor<curve>(c, memory, walk, walkFirst, dStage, sStage, oStage);
        } else {
            stagesApart<curve>(c, memory, dStage, sStage, oStage);
        }
    }
    if (tileCount > 0) chunks.end(ch, tileCount);
    ch.left.highpassMemory = memory.first();
    ch.right.highpassMemory = memory.second();
}

// A call of one tile, 9 to 64 frames (kept out of stereoRun, whose loops the compiler would
// otherwise no longer inline whole).
template <Curve curve, typename Sample>
void oneTileRun(const BlockCoefficients& coefficients, StereoChannels ch, const Sample* const* inputs,
                Sample* const* outputs, int32_t frames) {
    const BlockCoefficients c = coefficients;  // see singleRun
    StereoChunks chunks(ch, frames);
    LaneTile<2> tile;
    Sse2Lanes memory = Sse2Lanes::of(ch.left.highpassMemory, ch.right.highpassMemory);
    int walkFirst = 0;
    chunks.walkFor(0, walkFirst).walkAll(0, frames);
    StereoStage<Sample> t;
    t.tile = &tile;
    t.frames = static_cast<int>(frames);
    t.inL = inputs[0];
    t.inR = inputs[1];
    t.outL = outputs[0];
    t.outR = outputs[1];
    t.left = chunks.left(0);
    t.right = chunks.right(0);
    decideTile(c, memory, t);
    oneTileFor<curve>(c, memory, t);
    chunks.end(ch, 1);
    ch.left.highpassMemory = memory.first();
    ch.right.highpassMemory = memory.second();
}

template <Curve curve>
void singleRun(const BlockCoefficients& coefficients, ChannelState& s, const float* in, float* out, int32_t frames,
               uint32_t stride) {
    // A copy that no store of the loops can reach: the coefficients stay in registers (or on the
    // stack as whole vectors) rather than being loaded and broadcast again for every register.
    const BlockCoefficients c = coefficients;
    alignas(32) uint32_t states[kNoiseChunkFrames + 1];
    LaneTile<1> tiles[2];
    double memory = s.highpassMemory;
    for (int32_t chunk = 0; chunk < frames; chunk += kNoiseChunkFrames) {
        const int chunkFrames =
            frames - chunk < kNoiseChunkFrames ? static_cast<int>(frames - chunk) : kNoiseChunkFrames;
        states[0] = s.noiseState;
        singleNoise(states, chunkFrames);
        s.noiseState = states[chunkFrames];
        const float* source = in + static_cast<size_t>(chunk) * stride;
        float* destination = out + static_cast<size_t>(chunk) * stride;
        auto framesAt = [&](int first) {
            return chunkFrames - first < kTileFrames ? chunkFrames - first : kTileFrames;
        };
        auto recurrenceAt = [&](int first, int count) {
            return recurrenceFor(c, allBelow(source + static_cast<size_t>(first) * stride, count, stride, kSafeInput),
                                 std::fabs(memory) <= kSafeMemory);
        };

        int n = framesAt(0);
        Recurrence recurrence = recurrenceAt(0, n);
        singleDryPass(source, stride, states, n, tiles[0].dry);
        recurAndShape<curve>(c, memory, recurrence, &tiles[0], n, recurrence, static_cast<LaneTile<1>*>(nullptr), 0);
        for (int first = 0, k = 0; first < chunkFrames; first += kTileFrames, ++k) {
            LaneTile<1>& t = tiles[k & 1];
            const int following = first + kTileFrames;
            if (following < chunkFrames) {
                const int nextFrames = framesAt(following);
                const Recurrence previous = recurrence;
                recurrence = recurrenceAt(following, nextFrames);
                singleDryPass(source + static_cast<size_t>(following) * stride, stride, states + following, nextFrames,
                              tiles[(k + 1) & 1].dry);
                recurAndShape<curve>(c, memory, recurrence, &tiles[(k + 1) & 1], nextFrames, previous, &t, n);
                singleOutputExtended(t.mixed, states + first + 1, destination + static_cast<size_t>(first) * stride,
                                     stride, n);
                n = nextFrames;
            } else {
                recurAndShape<curve>(c, memory, recurrence, static_cast<LaneTile<1>*>(nullptr), 0, recurrence, &t, n);
                singleOutputExtended(t.mixed, states + first + 1, destination + static_cast<size_t>(first) * stride,
                                     stride, n);
            }
        }
    }
    s.highpassMemory = memory;
}

}  // namespace

namespace avx2 {

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out,
                 int32_t frames) {
    withCurve(c, [&](auto curve) {
        if (frames <= kTileFrames) return oneTileRun<decltype(curve)::value>(c, ch, in, out, frames);
        stereoRun<decltype(curve)::value>(c, ch, in, out, frames);
    });
}

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out,
                 int32_t frames) {
    withCurve(c, [&](auto curve) {
        if (frames <= kTileFrames) return oneTileRun<decltype(curve)::value>(c, ch, in, out, frames);
        stereoRun<decltype(curve)::value>(c, ch, in, out, frames);
    });
}

void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames,
                 uint32_t stride) {
    withCurve(c, [&](auto curve) { singleRun<decltype(curve)::value>(c, s, in, out, frames, stride); });
}

double noisePower(double mixed) {
    __m256i small = _mm256_setzero_si256();
    const double power = _mm256_cvtsd_f64(noisePowers(_mm256_set1_pd(mixed), small));
    return _mm256_testz_si256(small, small) ? power : velostra::noisePower(mixed);
}

}  // namespace avx2
}  // namespace velostra
