#pragma once

// Two doubles in a NEON register, as Sse2Lanes are in an SSE2 one: the left and the right channel
// of one frame, or two successive samples. Every operation is the IEEE double operation of each
// lane, so lanes give exactly the bits of scalar runs.
#include <arm_neon.h>

// Internal linkage, as in density_stage.h.
namespace velostra {
namespace {

struct NeonLanes {
    static constexpr int kWidth = 2;
    float64x2_t v;

    static NeonLanes of(double first, double second) { return {vsetq_lane_f64(second, vdupq_n_f64(first), 1)}; }
    static NeonLanes all(double x) { return {vdupq_n_f64(x)}; }
    static NeonLanes load(const double* p) { return {vld1q_f64(p)}; }
    void store(double* p) const { vst1q_f64(p, v); }
    void storeFirst(double* p) const { vst1q_lane_f64(p, v, 0); }
    void storeSecond(double* p) const { vst1q_lane_f64(p, v, 1); }
    double first() const { return vgetq_lane_f64(v, 0); }
    double second() const { return vgetq_lane_f64(v, 1); }
};

struct NeonMask {
    uint64x2_t bits;
};

inline NeonLanes operator+(NeonLanes a, NeonLanes b) { return {vaddq_f64(a.v, b.v)}; }
inline NeonLanes operator-(NeonLanes a, NeonLanes b) { return {vsubq_f64(a.v, b.v)}; }
inline NeonLanes operator*(NeonLanes a, NeonLanes b) { return {vmulq_f64(a.v, b.v)}; }
inline NeonLanes operator/(NeonLanes a, NeonLanes b) { return {vdivq_f64(a.v, b.v)}; }
inline NeonLanes operator+(NeonLanes a, double b) { return a + NeonLanes::all(b); }
inline NeonLanes operator-(NeonLanes a, double b) { return a - NeonLanes::all(b); }
inline NeonLanes operator*(NeonLanes a, double b) { return a * NeonLanes::all(b); }
inline NeonLanes operator*(double a, NeonLanes b) { return NeonLanes::all(a) * b; }
inline NeonLanes operator/(NeonLanes a, double b) { return a / NeonLanes::all(b); }

inline NeonMask lessThan(NeonLanes a, double b) { return {vcltq_f64(a.v, vdupq_n_f64(b))}; }
inline NeonMask notAbove(NeonLanes a, double b) { return {vcleq_f64(a.v, vdupq_n_f64(b))}; }  // false for NaN
inline NeonMask isNumber(NeonLanes a) { return {vceqq_f64(a.v, a.v)}; }
inline NeonMask isNaN(NeonLanes a) {
    return {vreinterpretq_u64_u32(vmvnq_u32(vreinterpretq_u32_u64(vceqq_f64(a.v, a.v))))};
}
inline NeonMask both(NeonMask a, NeonMask b) { return {vandq_u64(a.bits, b.bits)}; }
inline NeonLanes select(NeonMask m, NeonLanes ifTrue, NeonLanes ifFalse) {
    return {vbslq_f64(m.bits, ifTrue.v, ifFalse.v)};
}
inline NeonLanes select(NeonMask m, double ifTrue, double ifFalse) {
    return select(m, NeonLanes::all(ifTrue), NeonLanes::all(ifFalse));
}

// minNum / maxNum as the scalar rule reads them, a comparison and a select: fminnm and fmaxnm agree
// but for a signalling NaN, which they turn into a quiet one where the rule takes the bound.
inline NeonLanes minNum(NeonLanes a, double bound) { return select(notAbove(a, bound), a, NeonLanes::all(bound)); }
inline NeonLanes maxNum(NeonLanes a, double bound) {
    return {vbslq_f64(vcgeq_f64(a.v, vdupq_n_f64(bound)), a.v, vdupq_n_f64(bound))};
}

inline NeonLanes magnitude(NeonLanes a) { return {vabsq_f64(a.v)}; }
inline NeonLanes negateWhere(NeonMask m, NeonLanes a) {
    const uint64x2_t sign = vandq_u64(m.bits, vdupq_n_u64(uint64_t{1} << 63));
    return {vreinterpretq_f64_u64(veorq_u64(vreinterpretq_u64_f64(a.v), sign))};
}

}  // namespace
}  // namespace velostra
