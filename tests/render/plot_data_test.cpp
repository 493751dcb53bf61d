// The data behind --plot's picture, against a plain formulation of the effect and of the filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "plot.h"
#include "reference_model.h"

using velostra::ParameterSet;
using velostra::render::Curve;

namespace {

constexpr double kTwoPi = 6.283185307179586;

const reference::Settings kCases[] = {
    {0.7f, 0.3f, 1.0f, 1.0f, 48000},   // Density 2.5: saturating
    {0.0f, 0.5f, 0.8f, 1.0f, 44100},   // Density -1: the expander
    {0.3f, 0.0f, 1.0f, 0.6f, 96000},   // near neutral, half dry
    {1.0f, 0.9f, 0.5f, 0.25f, 48000},  // Density 4
};

ParameterSet parametersOf(const reference::Settings& s) {
    return ParameterSet(s.density, s.highpass, s.output, s.dryWet);
}

// The plain formulation's output for the spectrum's input, a 1 kHz sine at -6 dBFS, and the
// amplitude of a harmonic in it by a plain DFT at its bin through the same Blackman-Harris window
// (over the 65536 frames after half a second of settling).
constexpr size_t kSpectrumSize = 65536;

std::vector<float> toneThroughEffect(const reference::Settings& s) {
    const int rate = static_cast<int>(s.sampleRate);
    std::vector<float> sine(static_cast<size_t>(rate) / 2 + kSpectrumSize), outL(sine.size()), outR(sine.size());
    for (size_t n = 0; n < sine.size(); ++n) sine[n] = static_cast<float>(0.5 * std::sin(kTwoPi * 1000.0 * n / rate));
    reference::Channel l{0.0, 123456789u}, r{0.0, 987654321u};
    reference::stereoBlock(s, l, r, sine.data(), sine.data(), outL.data(), outR.data(), static_cast<int>(sine.size()));
    return outL;
}

size_t harmonicBin(int harmonic, int rate) {
    return static_cast<size_t>(std::lround(harmonic * 1000.0 * kSpectrumSize / rate));
}

double harmonicAmplitude(const std::vector<float>& out, int rate, int harmonic) {
    const size_t settle = static_cast<size_t>(rate) / 2, bin = harmonicBin(harmonic, rate);
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (size_t n = 0; n < kSpectrumSize; ++n) {
        const double t = kTwoPi * n / kSpectrumSize;
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        sum += w * out[settle + n] *
               std::polar(1.0, -kTwoPi * static_cast<double>((bin * n) % kSpectrumSize) / kSpectrumSize);
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

}  // namespace

// Every point is the effect's output for that input, the highpass off, in double precision.
TEST(PlotData, TransferCurveIsTheEffectSampleBySample) {
    for (const auto& s : kCases) {
        const Curve c = velostra::render::transferCurve(parametersOf(s), static_cast<int>(s.sampleRate));
        ASSERT_EQ(c.x.size(), c.y.size());
        ASSERT_GT(c.x.size(), 100u);
        EXPECT_EQ(c.x.front(), -1.5);
        EXPECT_EQ(c.x.back(), 1.5);
        reference::Settings off = s;
        off.highpass = 0.0f;
        const reference::Coefficients k = reference::coefficients(off);
        for (size_t i = 0; i < c.x.size(); ++i) {
            if (c.x[i] == 0.0) {  // silence is replaced by a tiny noise value
                EXPECT_LT(std::fabs(c.y[i]), 1e-6);
                continue;
            }
            reference::Channel fresh;
            ASSERT_EQ(c.y[i], reference::density(fresh, k, c.x[i])) << "input " << c.x[i];
        }
    }
}

// The measured gain is the one-pole highpass's |r (1 - z^-1) / (1 - r z^-1)|, r = 1 - h, with h
// the coefficient the effect derives from Highpass and the sample rate.
TEST(PlotData, HighpassResponseIsTheFiltersMagnitude) {
    for (const auto& s : kCases) {
        const Curve c = velostra::render::highpassResponse(parametersOf(s), static_cast<int>(s.sampleRate));
        ASSERT_GT(c.x.size(), 30u);
        EXPECT_EQ(c.x.front(), 10.0);
        EXPECT_LT(c.x.back(), s.sampleRate / 2);
        const double r = 1.0 - reference::coefficients(s).h;
        for (size_t i = 0; i < c.x.size(); ++i) {
            const std::complex<double> z = std::polar(1.0, -kTwoPi * c.x[i] / s.sampleRate);  // z^-1
            const double want = 20.0 * std::log10(std::abs(r * (1.0 - z) / (1.0 - r * z)));
            EXPECT_NEAR(c.y[i], want, 0.01) << c.x[i] << " Hz, Highpass " << s.highpass;
        }
    }
}

// The spectrum's harmonics are those of the effect's output for a 1 kHz sine at -6 dBFS, taken
// with a plain DFT at each harmonic's bin; a clean pass shows the sine at -6.02 dBFS.
TEST(PlotData, SpectrumHoldsTheEffectsHarmonics) {
    int compared = 0;  // harmonics above the fundamental
    for (const auto& s : kCases) {
        const int rate = static_cast<int>(s.sampleRate);
        const Curve c = velostra::render::sineSpectrum(parametersOf(s), rate);
        ASSERT_EQ(c.x.size(), kSpectrumSize / 2);
        const std::vector<float> outL = toneThroughEffect(s);
        for (int harmonic = 1; harmonic <= 7; ++harmonic) {
            const size_t bin = harmonicBin(harmonic, rate);
            const double want = 20.0 * std::log10(harmonicAmplitude(outL, rate, harmonic));
            EXPECT_DOUBLE_EQ(c.x[bin - 1], static_cast<double>(bin) * rate / kSpectrumSize);
            if (want > -120.0) {
                EXPECT_NEAR(c.y[bin - 1], want, 0.001) << "harmonic " << harmonic;
                compared += harmonic > 1;
            }
        }
    }
    EXPECT_GE(compared, 6);
    const Curve clean = velostra::render::sineSpectrum(ParameterSet(0.2f, 0.0f, 1.0f, 1.0f), 48000);
    const double peak = *std::max_element(clean.y.begin(), clean.y.end());
    EXPECT_LE(peak, -6.02);
    EXPECT_GT(peak, -6.02 - 0.9) << "within the window's scalloping";
    for (size_t i = 0; i < clean.x.size(); ++i) {
        if (std::fabs(clean.x[i] - 1000.0) > 50.0) {
            ASSERT_LT(clean.y[i], -100.0) << clean.x[i] << " Hz";
        }
    }
}

// The figures the picture states: the highpass's -3 dB corner, against the one-pole filter's own
// (|H|^2 = 1/2 where cos w = (1 - 3r^2) / (2r - 4r^2), r = 1 - h), and the tone's THD, against the
// harmonics a plain DFT finds in the effect's output.
TEST(PlotData, CornerAndDistortionFigures) {
    for (const auto& s : kCases) {
        const int rate = static_cast<int>(s.sampleRate);
        const ParameterSet p = parametersOf(s);
        const double corner = velostra::render::highpassCorner(velostra::render::highpassResponse(p, rate));
        const double h = reference::coefficients(s).h, r = 1.0 - h;
        // No corner where the filter is off, nor where |H| never falls to -3 dB in the picture's
        // range (10 Hz to 0.45 of the rate).
        const double want =
            h == 0.0 ? std::nan("") : std::acos((1.0 - 3.0 * r * r) / (2.0 * r - 4.0 * r * r)) * rate / kTwoPi;
        if (!(want >= 10.0 && want <= 0.45 * rate)) {
            EXPECT_TRUE(std::isnan(corner)) << corner << " Hz, Highpass " << s.highpass;
        } else {
            EXPECT_NEAR(corner, want, want * 0.02) << "Highpass " << s.highpass << " at " << rate;
        }

        const std::vector<float> outL = toneThroughEffect(s);
        std::vector<double> amplitudes;
        for (int harmonic = 1; harmonic * 1000.0 < rate / 2.0; ++harmonic) {
            amplitudes.push_back(harmonicAmplitude(outL, rate, harmonic));
        }
        double power = 0.0;
        for (size_t k = 1; k < amplitudes.size(); ++k) power += amplitudes[k] * amplitudes[k];
        const double plainThd = std::sqrt(power) / amplitudes[0];
        const double thd = velostra::render::harmonicDistortion(velostra::render::sineSpectrum(p, rate), rate);
        EXPECT_NEAR(thd, plainThd, plainThd * 1e-3 + 1e-9) << "Density " << s.density;
    }
}
