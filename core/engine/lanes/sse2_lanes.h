#pragma once

// Two doubles in an SSE2 register: the left and the right channel of one frame, or two successive
// samples. Every operation is the IEEE double operation of each lane, so lanes give exactly the
// bits of scalar runs.
#include <emmintrin.h>

// Internal linkage, as in density_stage.h: a unit compiled for AVX2 keeps its own copy.
namespace velostra {
namespace {

struct Sse2Lanes {
    static constexpr int kWidth = 2;
    __m128d v;

    static Sse2Lanes of(double first, double second) { return {_mm_set_pd(second, first)}; }
    static Sse2Lanes all(double x) { return {_mm_set1_pd(x)}; }
    static Sse2Lanes load(const double* p) { return {_mm_load_pd(p)}; }  // aligned to 16 bytes
    void store(double* p) const { _mm_store_pd(p, v); }
    void storeFirst(double* p) const { _mm_storel_pd(p, v); }
    void storeSecond(double* p) const { _mm_storeh_pd(p, v); }
    double first() const { return _mm_cvtsd_f64(v); }
    double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

struct Sse2Mask {
    __m128d bits;
};

inline Sse2Lanes operator+(Sse2Lanes a, Sse2Lanes b) { return {_mm_add_pd(a.v, b.v)}; }
inline Sse2Lanes operator-(Sse2Lanes a, Sse2Lanes b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Sse2Lanes operator*(Sse2Lanes a, Sse2Lanes b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Sse2Lanes operator/(Sse2Lanes a, Sse2Lanes b) { return {_mm_div_pd(a.v, b.v)}; }
inline Sse2Lanes operator+(Sse2Lanes a, double b) { return a + Sse2Lanes::all(b); }
inline Sse2Lanes operator-(Sse2Lanes a, double b) { return a - Sse2Lanes::all(b); }
inline Sse2Lanes operator*(Sse2Lanes a, double b) { return a * Sse2Lanes::all(b); }
inline Sse2Lanes operator*(double a, Sse2Lanes b) { return Sse2Lanes::all(a) * b; }
inline Sse2Lanes operator/(Sse2Lanes a, double b) { return a / Sse2Lanes::all(b); }

// minNum / maxNum against a bound that is never NaN: minpd and maxpd return their second operand
// when the first is NaN, so a NaN lane takes the bound, as the scalar rule does.
inline Sse2Lanes minNum(Sse2Lanes a, double bound) { return {_mm_min_pd(a.v, _mm_set1_pd(bound))}; }
inline Sse2Lanes maxNum(Sse2Lanes a, double bound) { return {_mm_max_pd(a.v, _mm_set1_pd(bound))}; }

inline Sse2Lanes magnitude(Sse2Lanes a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
inline Sse2Mask lessThan(Sse2Lanes a, double b) { return {_mm_cmplt_pd(a.v, _mm_set1_pd(b))}; }
inline Sse2Mask notAbove(Sse2Lanes a, double b) { return {_mm_cmple_pd(a.v, _mm_set1_pd(b))}; }  // false for NaN
inline Sse2Mask isNumber(Sse2Lanes a) { return {_mm_cmpord_pd(a.v, a.v)}; }
inline Sse2Mask both(Sse2Mask a, Sse2Mask b) { return {_mm_and_pd(a.bits, b.bits)}; }
inline Sse2Lanes negateWhere(Sse2Mask m, Sse2Lanes a) {
    return {_mm_xor_pd(a.v, _mm_and_pd(m.bits, _mm_set1_pd(-0.0)))};
}
inline Sse2Lanes select(Sse2Mask m, Sse2Lanes ifTrue, Sse2Lanes ifFalse) {
    return {_mm_or_pd(_mm_and_pd(m.bits, ifTrue.v), _mm_andnot_pd(m.bits, ifFalse.v))};
}
inline Sse2Lanes select(Sse2Mask m, double ifTrue, double ifFalse) {
    return select(m, Sse2Lanes::all(ifTrue), Sse2Lanes::all(ifFalse));
}

}  // namespace
}  // namespace velostra
