// The tile engine on AVX2: four doubles to a register, and the noise added four samples at a
// time with integer operations. Compiled with -mavx2 (never with FMA, which would fuse products
// into sums); called only where the processor and the system support it.
#include "lanes/avx2_lanes.h"
#include "tile_engine.h"
#include "tile_paths.h"

namespace velostra {
namespace {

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

template <>
void ditherRun<Avx2Lanes>(const double* mixed, const uint32_t* noise, float* out, int frames) {
    const __m256d scale = _mm256_set1_pd(kNoiseScale);
    for (int i = 0; i < frames; i += Avx2Lanes::kWidth) {
        const __m256d m = _mm256_load_pd(mixed + i);
        const __m256d power = _mm256_castsi256_pd(_mm256_slli_epi64(noiseScaleExponents(_mm256_cvtpd_ps(m)), 52));
        // state - 2147483647, exactly: the state less 2^31 as a signed integer, plus 1.
        const __m128i state = _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise + i));
        const __m256d centred = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(state, _mm_set1_epi32(INT32_MIN))),
                                              _mm256_set1_pd(1.0));
        const __m128 result = _mm256_cvtpd_ps(_mm256_add_pd(m, _mm256_mul_pd(power, _mm256_mul_pd(centred, scale))));
        if (frames - i >= Avx2Lanes::kWidth) {
            _mm_storeu_ps(out + i, result);
        } else {  // never a store past the frames given
            alignas(16) float last[Avx2Lanes::kWidth];
            _mm_store_ps(last, result);
            for (int k = 0; k < frames - i; ++k) out[i + k] = last[k];
        }
    }
}

}  // namespace

namespace avx2 {

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const float* const* in, float* const* out, int32_t frames) {
    processStereoTiles<Avx2Lanes>(c, ch, in, out, frames);
}

void stereoTiles(const BlockCoefficients& c, StereoChannels ch, const double* const* in, double* const* out, int32_t frames) {
    processStereoTiles<Avx2Lanes>(c, ch, in, out, frames);
}

void singleTiles(const BlockCoefficients& c, ChannelState& s, const float* in, float* out, int32_t frames, uint32_t stride) {
    processSingleTiles<Avx2Lanes>(c, s, in, out, frames, stride);
}

}  // namespace avx2
}  // namespace velostra
