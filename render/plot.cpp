/*
 * Computes the curves of the picture by running test signals through the effect itself, so that
 * they follow its processing and not a separate formula. The transfer curves feed in a series of
 * levels, while the highpass response and the spectrum feed in sines and measure what comes out
 * after a settling time. harmonicDistortion and highpassCorner then read their figures from
 * finished curves and depend on their layout: bin k of the spectrum at index k - 1, and the
 * response's frequencies ascending.
 */
#include "plot.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

#include "host_values.h"
#include "stereo_block.h"

namespace velostra::render {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// One fresh instance over a signal, both channels alike; returns the left output.
template <typename Sample>
std::vector<Sample> throughEffect(const ParameterSet& p, int sampleRate, const std::vector<Sample>& signal) {
    // Fixed starting states, set anew for each call, keep one curve from depending on those
    // computed before it.
    ChannelState left{0.0, 4000000000u}, right{0.0, 3000000000u};
    // Input and output pointers both lead to these copies, so the effect works in place and the
    // caller's signal stays as it was.
    std::vector<Sample> l = signal, r = signal;
    const Sample* in[] = {l.data(), r.data()};
    Sample* out[] = {l.data(), r.data()};
    // The last block may be short: 10000 samples go through as 4096, 4096 and 1808.
    for (size_t first = 0; first < signal.size(); first += 4096) {
        const auto frames = static_cast<int32_t>(std::min<size_t>(4096, signal.size() - first));
        const Sample* inAt[] = {in[0] + first, in[1] + first};
        Sample* outAt[] = {out[0] + first, out[1] + first};
        processStereoBlock(p, static_cast<float>(sampleRate), {left, right}, inAt, outAt, frames);
    }
    return l;
}

// The amplitude of a sine of `frequency` in samples [first, first + count), through a Hann
// window, which keeps the other frequencies out.
double amplitudeAt(const std::vector<double>& y, size_t first, size_t count, double frequency, int sampleRate) {
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (size_t n = 0; n < count; ++n) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(count));
        const double phase = kTwoPi * frequency * static_cast<double>(first + n) / sampleRate;
        sum += w * y[first + n] * std::complex<double>(std::cos(phase), -std::sin(phase));
        weights += w;
    }
    // A real sine of amplitude A puts half of it at the positive frequency, so the sum comes to
    // about A / 2 times the weights; the factor 2 restores A.
    return 2.0 * std::abs(sum) / weights;
}

}  // namespace

Curve transferCurve(const ParameterSet& p, int sampleRate) {
    ParameterSet::Values values = p.values();
    // The input levels follow one another as samples of one signal, so a filter with memory would
    // mix earlier levels into later points.
    values[kParamHighpass] = 0.0f;
    const ParameterSet withoutHighpass(values);
    Curve c;
    constexpr int kPoints = 601;
    std::vector<double> input(kPoints);
    // 601 points from -1.5 to 1.5 are 0.005 apart and include 0 at k = 300.
    for (int k = 0; k < kPoints; ++k) input[k] = -1.5 + 3.0 * k / (kPoints - 1);
    c.x = input;
    c.y = throughEffect(withoutHighpass, sampleRate, input);
    return c;
}

Curve transferCurveInDb(const ParameterSet& p, int sampleRate) {
    ParameterSet::Values values = p.values();
    values[kParamHighpass] = 0.0f;
    const ParameterSet withoutHighpass(values);
    Curve levels;
    std::vector<double> inputs;
    // 0.25 is exact in binary, so the steps add up without error and the loop includes 3.0, for
    // 253 points.
    for (double d = -60.0; d <= 3.0; d += 0.25) {
        levels.x.push_back(d);
        inputs.push_back(std::pow(10.0, d / 20.0));
    }
    levels.y = throughEffect(withoutHighpass, sampleRate, inputs);
    // Zero and negative outputs have no level in dB and are put on the -60 floor.
    for (double& y : levels.y) y = y > 0.0 ? std::max(-60.0, 20.0 * std::log10(y)) : -60.0;
    return levels;
}

Curve highpassResponse(const ParameterSet& p, int sampleRate) {
    // Of the settings in p only the highpass is kept, so the response does not vary with the
    // others.
    const ParameterSet linear(storedValue(kParamDensity, 0.0), p.get(kParamHighpass), 1.0f, 1.0f);
    // A memory that loses the fraction h per sample is down to about e^-12 after 12 / h samples:
    // some 12000 for h = 0.001. The wait is capped at 20 seconds of signal.
    const double h = computeBlockCoefficients(linear, static_cast<float>(sampleRate)).highpassCoefficient;
    // Long enough for the memory to forget where it started, to a few millionths.
    const size_t settle = h > 0.0 ? static_cast<size_t>(std::min(12.0 / h, 20.0 * sampleRate)) : 0;
    constexpr double kAmplitude = 0.01;
    Curve c;
    constexpr int kPoints = 64;
    // The top stays below Nyquist, at 21600 Hz for a rate of 48000.
    const double lowest = 10.0, highest = 0.45 * sampleRate;
    for (int k = 0; k < kPoints; ++k) {
        const double f = lowest * std::pow(highest / lowest, static_cast<double>(k) / (kPoints - 1));
        // At least eight periods, so that the window can separate a low frequency from its mirror
        // image at -f. At 48000 Hz, 10 Hz takes 38400 samples, and from about 47 Hz up the minimum
        // of 8192 applies.
        const size_t window = std::max<size_t>(8192, static_cast<size_t>(8.0 * sampleRate / f));
        std::vector<double> sine(settle + window);
        for (size_t n = 0; n < sine.size(); ++n)
            sine[n] = kAmplitude * std::sin(kTwoPi * f * static_cast<double>(n) / sampleRate);
        const std::vector<double> out = throughEffect(linear, sampleRate, sine);
        c.x.push_back(f);
        c.y.push_back(20.0 * std::log10(amplitudeAt(out, settle, window, f, sampleRate) / kAmplitude));
    }
    return c;
}

Curve sineSpectrum(const ParameterSet& p, int sampleRate) {
    constexpr size_t kSize = 65536;
    const size_t settle = static_cast<size_t>(sampleRate) / 2;
    std::vector<float> sine(settle + kSize);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = static_cast<float>(0.5 * std::sin(kTwoPi * 1000.0 * static_cast<double>(n) / sampleRate));
    // The float signal selects the single-precision instance of the effect, where the other curves
    // run it in double.
    const std::vector<float> out = throughEffect(p, sampleRate, sine);

    // kissfft as Debian builds it works in single precision, whose rounding leaves a floor near
    // -140 dB: fine for the picture, but the harmonics are the figures it is read for, so their
    // bins are then evaluated exactly in double, one sum each.
    std::vector<double> windowed(kSize);
    std::vector<kiss_fft_scalar> samples(kSize);
    double weights = 0.0;
    for (size_t n = 0; n < kSize; ++n) {  // four-term Blackman-Harris
        const double t = kTwoPi * static_cast<double>(n) / kSize;
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        windowed[n] = w * out[settle + n];
        samples[n] = static_cast<kiss_fft_scalar>(windowed[n]);
        weights += w;
    }
    // A real transform of N samples yields N / 2 + 1 bins, from 0 Hz to Nyquist.
    std::vector<kiss_fft_cpx> bins(kSize / 2 + 1);
    const kiss_fftr_cfg plan = kiss_fftr_alloc(static_cast<int>(kSize), 0, nullptr, nullptr);
    if (!plan) throw std::runtime_error("no memory for the spectrum");
    kiss_fftr(plan, samples.data(), bins.data());
    kiss_fftr_free(plan);
    Curve c;
    // Bin 0 is left out because 0 Hz has no place on a logarithmic axis. This puts bin k at index
    // k - 1, which the loop below and harmonicDistortion both rely on.
    for (size_t k = 1; k <= kSize / 2; ++k) {
        const double magnitude =
            2.0 * std::hypot(static_cast<double>(bins[k].r), static_cast<double>(bins[k].i)) / weights;
        c.x.push_back(static_cast<double>(k) * sampleRate / kSize);
        // The inner limit keeps log10 away from zero, the outer one sets the floor of the curve.
        c.y.push_back(std::max(-200.0, 20.0 * std::log10(std::max(magnitude, 1e-300))));
    }
    for (int harmonic = 1; harmonic * 1000.0 < sampleRate / 2.0; ++harmonic) {
        // The nearest bin: at 48000 Hz the fundamental falls at 1365.33 and uses bin 1365, while
        // the third harmonic falls exactly on 4096.
        const auto k = static_cast<size_t>(std::lround(harmonic * 1000.0 * kSize / sampleRate));
        if (k < 1 || k > kSize / 2) continue;
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < kSize; ++n) {
            // Reducing k * n to one turn leaves the angle unchanged and keeps it small, so that no
            // precision is lost to large arguments.
            sum += windowed[n] * std::polar(1.0, -kTwoPi * static_cast<double>((k * n) % kSize) / kSize);
        }
        c.y[k - 1] = std::max(-200.0, 20.0 * std::log10(std::max(2.0 * std::abs(sum) / weights, 1e-300)));
    }
    return c;
}

double harmonicDistortion(const Curve& spectrum, int sampleRate) {
    // Recovers the transform length from the bin count, 32768 bins giving 65536, so the spectrum
    // must be passed in whole.
    const double kSize = 2.0 * static_cast<double>(spectrum.x.size());
    auto amplitude = [&](int harmonic) {
        const auto k = static_cast<size_t>(std::lround(harmonic * 1000.0 * kSize / sampleRate));
        return k >= 1 && k <= spectrum.y.size() ? std::pow(10.0, spectrum.y[k - 1] / 20.0) : 0.0;
    };
    double power = 0.0;
    for (int harmonic = 2; harmonic * 1000.0 < sampleRate / 2.0; ++harmonic) power += std::pow(amplitude(harmonic), 2);
    // Harmonics of 0.03 and 0.04 over a fundamental of 0.5 give 0.05 / 0.5 = 0.1, a ratio and not
    // yet a percentage.
    return std::sqrt(power) / amplitude(1);
}

double highpassCorner(const Curve& response) {
    constexpr double kCorner = -3.0103;  // half the power
    for (size_t k = 1; k < response.x.size(); ++k) {
        // Only a rise through the corner counts. A response that is above it from the first point
        // on has no such step and ends in NaN, which the picture labels as off.
        if (response.y[k - 1] < kCorner && response.y[k] >= kCorner) {
            // Interpolates over the logarithm of frequency, as the points are spaced: from -4 dB
            // at 100 Hz to -2 dB at 200 Hz, t is 0.495 and the corner about 141 Hz.
            const double t = (kCorner - response.y[k - 1]) / (response.y[k] - response.y[k - 1]);
            return std::pow(
                10.0, std::log10(response.x[k - 1]) + t * (std::log10(response.x[k]) - std::log10(response.x[k - 1])));
        }
    }
    return std::nan("");
}

}  // namespace velostra::render
