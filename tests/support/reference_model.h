#pragma once

// A second, plain formulation of the effect for tests: written straight from the formulas with
// the standard library's fmin, fmax, frexpf and pow, and sharing no code with the core.
#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

struct Settings {
    float density = 0.0f, highpass = 0.0f, output = 1.0f, dryWet = 1.0f;
    float sampleRate = 44100.0f;
};

struct Channel {
    double memory = 0.0;
    uint32_t noise = 1;
};

struct Coefficients {
    double scale, h, d, out, wet, dry;
};

// A parameter that is not a finite number counts as its default, a subnormal one as zero, a finite
// one beyond its range as the nearer end.
inline float asProcessed(float value, float low, float high, float fallback) {
    if (value != 0.0f && std::fabs(value) < 1.17549435e-38f) value = 0.0f;
    return std::isfinite(value) ? std::fmin(std::fmax(value, low), high) : fallback;
}

inline Coefficients coefficients(Settings s) {
    s.density = asProcessed(s.density, 0.0f, 1.0f, 0.0f);
    s.highpass = asProcessed(s.highpass, 0.0f, 1.0f, 0.0f);
    s.output = asProcessed(s.output, 0.0f, 1.0f, 1.0f);
    s.dryWet = asProcessed(s.dryWet, 0.0f, 1.0f, 1.0f);
    Coefficients c;
    c.scale = (double)s.sampleRate * 2.2675736961451248e-05;
    const float cube = (float)std::pow((double)s.highpass, 3.0);
    c.h = (double)cube / c.scale;
    // Highpass 0.95 at 16000 Hz gives 0.857 / 0.363, about 2.36, and is capped. At 4/3 the memory
    // factor 1 - h is -1/3 and still decays; with h beyond 2 it would grow. NaN comes from 0 / 0
    // at a zero rate.
    c.h = std::isnan(c.h) ? 0.0 : std::fmin(std::fmax(c.h, 0.0), 4.0 / 3.0);
    c.d = (double)s.density * 5.0;
    c.out = s.output;
    c.wet = s.dryWet;
    c.dry = 1.0 - c.wet;
    return c;
}

inline double sine(double v) {
    double v2 = v * v, v3 = v2 * v, v5 = v3 * v2, v7 = v5 * v2, v9 = v7 * v2, v11 = v9 * v2;
    return ((((v - v3 / 6) + v5 / 120) - v7 / 5040) + v9 / 362880) - v11 / 39916800;
}

// Takes the square of the angle: w = 0.25 gives 0.1224, which is 1 - cos(0.5). Once x is beyond 1
// in magnitude, density passes |x| instead of the square.
inline double oneMinusCos(double w) {
    double w2 = w * w, w3 = w2 * w, w4 = w3 * w, w5 = w4 * w;
    return ((((w * 0.5) - w2 / 24) + w3 / 720) - w4 / 40320) + w5 / 3628800;
}

inline double density(Channel& ch, const Coefficients& c, double x) {
    if (std::fabs(x) < 1.18e-23) x = (double)ch.noise * 1.18e-17;
    double dry = x;
    ch.memory = (ch.memory * (1 - c.h)) + (x * c.h);
    x = x - ch.memory;
    if (!std::isfinite(ch.memory) || std::fabs(ch.memory) > 1048576.0) ch.memory = 0.0;
    double y = x;
    if (c.d > 1) {
        double v = std::fmax(std::fmin((x * c.d) * 1.5707963267948966, 1.5707963267948966), -1.5707963267948966);
        y = sine(v);
    }
    if (c.d < 1) {
        double u = std::fmax(std::fmin(x, 1.0), -1.0);
        y = oneMinusCos(u * x);
        if (u < 0 && !std::isnan(y)) y = -y;  // a NaN as the product by -1 leaves it
    }
    if (!(c.d > 2)) {
        double p = std::fabs(c.d - 1);
        y = ((1 - p) * x) + (p * y);
    }
    return ((y * c.out) * c.wet) + (c.dry * dry);
}

inline uint32_t xorshift(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The noise scales with the sample's exponent: e is 1 for m = 1, so at most about 7e-16 is added,
// far below a float step.
inline float dither(double m, uint32_t state) {
    int e;
    std::frexp((float)m, &e);
    if (!std::isfinite((float)m)) e = 0;
    double n = ((double)state - 2147483647.0) * 3.553e-44;
    return (float)(m + std::pow(2.0, e + 62) * n);
}

inline void stepNoise(Channel& l, Channel& r) {
    l.noise = xorshift(l.noise);
    r.noise = xorshift(r.noise);
    // Unsigned wrap measures the distance both ways round: states 100 and 5 give a = 95, so right
    // steps once more. The new pair is not compared again.
    uint32_t a = l.noise - r.noise, b = r.noise - l.noise;
    if (a < (1u << 30) || b < (1u << 30)) r.noise = xorshift(r.noise);
}

// One stereo call; `Sample` float adds the dither, double does not.
template <typename Sample>
void stereoBlock(const Settings& s, Channel& l, Channel& r, const Sample* inL, const Sample* inR, Sample* outL,
                 Sample* outR, int frames) {
    Coefficients c = coefficients(s);
    // With h at 0 the memory would stay constant and be subtracted from every sample as an offset.
    if (c.h == 0.0) l.memory = r.memory = 0.0;
    for (int i = 0; i < frames; ++i) {
        double xl = inL[i], xr = inR[i];
        double ml = density(l, c, xl), mr = density(r, c, xr);
        stepNoise(l, r);
        if constexpr (sizeof(Sample) == 4) {
            outL[i] = dither(ml, l.noise);
            outR[i] = dither(mr, r.noise);
        } else {
            outL[i] = ml;
            outR[i] = mr;
        }
    }
}

// The Audio Unit's kernel: coefficients from the published scale (Density + 1 is the drive, the
// rate and the cube in double), and the noise added in x87 extended precision.
struct AuSettings {
    float density = 0.0f, highpass = 0.0f, output = 1.0f, dryWet = 1.0f;
    double sampleRate = 44100.0;
};

inline Coefficients auCoefficients(AuSettings s) {
    s.density = asProcessed(s.density, -1.0f, 4.0f, 0.0f);
    s.highpass = asProcessed(s.highpass, 0.0f, 1.0f, 0.0f);
    s.output = asProcessed(s.output, 0.0f, 1.0f, 1.0f);
    s.dryWet = asProcessed(s.dryWet, 0.0f, 1.0f, 1.0f);
    Coefficients c;
    c.scale = s.sampleRate * 2.2675736961451248e-05;
    c.h = std::pow((double)s.highpass, 3.0) / c.scale;
    c.h = std::isnan(c.h) ? 0.0 : std::fmin(std::fmax(c.h, 0.0), 4.0 / 3.0);
    // Density 0 means drive 1 here, unshaped, but drive 0 in coefficients(); both scales span
    // drives 0 to 5.
    c.d = (double)s.density + 1.0;
    c.out = s.output;
    c.wet = s.dryWet;
    c.dry = 1.0 - c.wet;
    return c;
}

inline float ditherExtended(double m, uint32_t state) {
    int e;
    std::frexp((float)m, &e);
    if (!std::isfinite((float)m)) e = 0;
    const long double n = (long double)((double)state - 2147483647.0) * 3.553e-44L;
    return (float)(double)((long double)m + std::ldexp(n, e + 62));
}

// Each sample is read before its slot is written, so in and out may be one buffer; stride 2 visits
// every other value.
inline void auKernel(const AuSettings& s, Channel& ch, const float* in, float* out, int frames, int stride) {
    Coefficients c = auCoefficients(s);
    if (c.h == 0.0) ch.memory = 0.0;
    for (int i = 0; i < frames; ++i) {
        double m = density(ch, c, in[i * stride]);
        ch.noise = xorshift(ch.noise);
        out[i * stride] = ditherExtended(m, ch.noise);
    }
}

}  // namespace reference
