#pragma once

// Two doubles, the left and the right channel of one frame, in one SSE2 register. Every operation
// is the IEEE double operation of each lane, so a pair gives exactly the bits of two scalar runs;
// it only halves the divisions, which dominate the density stage.
#include <emmintrin.h>

namespace velostra {

struct StereoLanes {
    __m128d v;

    static StereoLanes of(double left, double right) { return {_mm_set_pd(right, left)}; }
    static StereoLanes all(double x) { return {_mm_set1_pd(x)}; }
    double left() const { return _mm_cvtsd_f64(v); }
    double right() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

struct StereoMask {
    __m128d bits;
};

inline StereoLanes operator+(StereoLanes a, StereoLanes b) { return {_mm_add_pd(a.v, b.v)}; }
inline StereoLanes operator-(StereoLanes a, StereoLanes b) { return {_mm_sub_pd(a.v, b.v)}; }
inline StereoLanes operator*(StereoLanes a, StereoLanes b) { return {_mm_mul_pd(a.v, b.v)}; }
inline StereoLanes operator/(StereoLanes a, StereoLanes b) { return {_mm_div_pd(a.v, b.v)}; }
inline StereoLanes operator+(StereoLanes a, double b) { return a + StereoLanes::all(b); }
inline StereoLanes operator-(StereoLanes a, double b) { return a - StereoLanes::all(b); }
inline StereoLanes operator*(StereoLanes a, double b) { return a * StereoLanes::all(b); }
inline StereoLanes operator*(double a, StereoLanes b) { return StereoLanes::all(a) * b; }
inline StereoLanes operator/(StereoLanes a, double b) { return a / StereoLanes::all(b); }

// minNum / maxNum against a bound that is never NaN: minpd and maxpd return their second operand
// when the first is NaN, so a NaN lane takes the bound, as the scalar rule does.
inline StereoLanes minNum(StereoLanes a, double bound) { return {_mm_min_pd(a.v, _mm_set1_pd(bound))}; }
inline StereoLanes maxNum(StereoLanes a, double bound) { return {_mm_max_pd(a.v, _mm_set1_pd(bound))}; }

inline StereoLanes magnitude(StereoLanes a) {
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
}
inline StereoMask lessThan(StereoLanes a, double b) { return {_mm_cmplt_pd(a.v, _mm_set1_pd(b))}; }
inline StereoMask notAbove(StereoLanes a, double b) { return {_mm_cmple_pd(a.v, _mm_set1_pd(b))}; }  // false for NaN
inline StereoLanes select(StereoMask m, StereoLanes ifTrue, StereoLanes ifFalse) {
    return {_mm_or_pd(_mm_and_pd(m.bits, ifTrue.v), _mm_andnot_pd(m.bits, ifFalse.v))};
}
inline StereoLanes select(StereoMask m, double ifTrue, double ifFalse) {
    return select(m, StereoLanes::all(ifTrue), StereoLanes::all(ifFalse));
}

}  // namespace velostra
