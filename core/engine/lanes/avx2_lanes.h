#pragma once

// Four doubles in an AVX2 register, four successive samples. Every operation is the IEEE double
// operation of each lane, as in Sse2Lanes; only code compiled for AVX2 includes this.
#include <immintrin.h>

namespace velostra {
namespace {

struct Avx2Lanes {
    static constexpr int kWidth = 4;
    __m256d v;

    static Avx2Lanes all(double x) { return {_mm256_set1_pd(x)}; }
    static Avx2Lanes load(const double* p) { return {_mm256_load_pd(p)}; }  // aligned to 32 bytes
    void store(double* p) const { _mm256_store_pd(p, v); }
};

struct Avx2Mask {
    __m256d bits;
};

inline Avx2Lanes operator+(Avx2Lanes a, Avx2Lanes b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Avx2Lanes operator-(Avx2Lanes a, Avx2Lanes b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Avx2Lanes operator*(Avx2Lanes a, Avx2Lanes b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Avx2Lanes operator/(Avx2Lanes a, Avx2Lanes b) { return {_mm256_div_pd(a.v, b.v)}; }
inline Avx2Lanes operator+(Avx2Lanes a, double b) { return a + Avx2Lanes::all(b); }
inline Avx2Lanes operator-(Avx2Lanes a, double b) { return a - Avx2Lanes::all(b); }
inline Avx2Lanes operator*(Avx2Lanes a, double b) { return a * Avx2Lanes::all(b); }
inline Avx2Lanes operator*(double a, Avx2Lanes b) { return Avx2Lanes::all(a) * b; }
inline Avx2Lanes operator/(Avx2Lanes a, double b) { return a / Avx2Lanes::all(b); }

// As with SSE2: vminpd and vmaxpd return their second operand when the first is NaN.
inline Avx2Lanes minNum(Avx2Lanes a, double bound) { return {_mm256_min_pd(a.v, _mm256_set1_pd(bound))}; }
inline Avx2Lanes maxNum(Avx2Lanes a, double bound) { return {_mm256_max_pd(a.v, _mm256_set1_pd(bound))}; }

inline Avx2Mask lessThan(Avx2Lanes a, double b) { return {_mm256_cmp_pd(a.v, _mm256_set1_pd(b), _CMP_LT_OQ)}; }
inline Avx2Mask isNumber(Avx2Lanes a) { return {_mm256_cmp_pd(a.v, a.v, _CMP_ORD_Q)}; }
inline Avx2Mask both(Avx2Mask a, Avx2Mask b) { return {_mm256_and_pd(a.bits, b.bits)}; }
inline Avx2Lanes negateWhere(Avx2Mask m, Avx2Lanes a) {
    return {_mm256_xor_pd(a.v, _mm256_and_pd(m.bits, _mm256_set1_pd(-0.0)))};
}
inline Avx2Lanes select(Avx2Mask m, Avx2Lanes ifTrue, Avx2Lanes ifFalse) {
    return {_mm256_blendv_pd(ifFalse.v, ifTrue.v, m.bits)};
}
inline Avx2Lanes select(Avx2Mask m, double ifTrue, double ifFalse) {
    return select(m, Avx2Lanes::all(ifTrue), Avx2Lanes::all(ifFalse));
}

}  // namespace
}  // namespace velostra
