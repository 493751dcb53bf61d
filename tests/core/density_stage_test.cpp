#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "block_coefficients.h"
#include "density_stage.h"
#include "reference_model.h"
#include "simd_path.h"
#include "stereo_block.h"

using namespace velostra;

namespace {

ParameterSet parameters(float density, float highpass = 0, float output = 1, float dryWet = 1) {
    return ParameterSet(density, highpass, output, dryWet);
}

double once(const BlockCoefficients& c, double x, uint32_t noise = 0x80000000u) {
    ChannelState s{0.0, noise};
    return processDensitySample(s, c, x);
}

double once(const ParameterSet& p, double x, uint32_t noise = 0x80000000u) {
    return once(computeBlockCoefficients(p, 44100), x, noise);
}

// Drive exactly 1, which the Audio Unit's default reaches (5 x a float is never exactly 1).
BlockCoefficients neutralDrive() {
    BlockCoefficients c{1.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0, 0};
    completeBlockCoefficients(c);
    return c;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(DensityStage, CurveValuesWithoutHighpassFullyWet) {
    const struct {
        float density;
        double in, out;
    } cases[] = {
        {0.0f, 0.5, 0.12241743811013626},  // expander, drive 0
        {0.0f, -0.5, -0.12241743811013626}, {0.0f, 1.0, 0.45969769620811285},
        {0.0f, 2.0, 0.8440564373897708},  // beyond 1: 1 - cos(sqrt|x|) with the sign of x
        {1.0f, 0.5, 0.999999943741051},   // saturator clamped at half pi, drive 5
        {1.0f, 0.2, 0.999999943741051},     {1.0f, -0.3, -0.999999943741051},
        {1.0f, 0.1, 0.7071067811796194},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(once(parameters(c.density), c.in), c.out) << c.density << " " << c.in;
    }
    for (double x : {0.3, -0.7, 2.5}) EXPECT_EQ(once(neutralDrive(), x), x) << "neither curve runs";
}

// Everything else against the plain formulation: blends near neutral, the full-drive limit,
// out-of-range parameters, the highpass, gains and the mix.
TEST(DensityStage, MatchesPlainFormulation) {
    const float densities[] = {0.0f, 0.1f, 0.19f, 0.2000001f, 0.3f, 0.4f, 0.41f, 0.7f, 1.0f, 1.3f, -0.2f};
    const struct {
        float highpass, output, dryWet, rate;
    } mixes[] = {{0.0f, 1.0f, 1.0f, 44100}, {0.3f, 0.8f, 0.6f, 48000},   {1.0f, 1.0f, 0.5f, 44100},
                 {0.6f, 0.0f, 1.0f, 96000}, {0.2f, 1.5f, -0.25f, 22050}, {1.0f, 1.0f, 1.0f, 16000}};
    std::mt19937 rng(7);
    std::normal_distribution<double> signal(0.0, 0.6);
    for (float d : densities) {
        for (const auto& m : mixes) {
            const ParameterSet p(d, m.highpass, m.output, m.dryWet);
            const BlockCoefficients c = computeBlockCoefficients(p, m.rate);
            reference::Settings rs{d, m.highpass, m.output, m.dryWet, m.rate};
            const reference::Coefficients rc = reference::coefficients(rs);
            ChannelState s{0.0, 12345u};
            reference::Channel r{0.0, 12345u};
            for (int i = 0; i < 300; ++i) {
                const double x = (i % 37 == 0) ? 0.0 : signal(rng);
                const double got = processDensitySample(s, c, x);
                const double want = reference::density(r, rc, x);
                ASSERT_EQ(got, want) << "density " << d << " sample " << i;
                ASSERT_EQ(s.highpassMemory, r.memory);
            }
        }
    }
}

TEST(DensityStage, TinyInputsAreReplacedFromTheNoiseState) {
    const uint32_t state = 3000000000u;
    const double substitute = 3000000000.0 * 1.18e-17;
    const BlockCoefficients neutral = neutralDrive();
    const struct {
        double in, out;
    } cases[] = {{0.0, substitute},        {-0.0, substitute}, {1e-24, substitute}, {-1e-24, substitute},
                 {1.1799e-23, substitute}, {1.2e-23, 1.2e-23}, {-1.2e-23, -1.2e-23}};
    for (const auto& c : cases) EXPECT_EQ(once(neutral, c.in, state), c.out) << c.in;
    // The dry value is the substitute too.
    EXPECT_EQ(once(parameters(1.0f, 0, 1, 0), 0.0, state), substitute);
}

TEST(DensityStage, GainAndMix) {
    EXPECT_EQ(once(parameters(0.7f, 0.5f, 0.3f, 0.0f), -0.4), -0.4);  // Dry/Wet 0: the dry value
    const double silentWet = once(parameters(0.7f, 0, 0.0f, 1.0f), 0.4);
    EXPECT_EQ(silentWet, 0.0);
    const double silentNegative = once(parameters(0.7f, 0, 0.0f, 1.0f), -0.4);
    EXPECT_EQ(silentNegative, 0.0);  // either sign of zero
    // Highpass 1 at 44100 Hz: the filter output is exactly 0, only the dry share remains.
    EXPECT_EQ(once(parameters(0.7f, 1.0f, 1.0f, 0.75f), 0.8), 0.25 * 0.8);
}

TEST(DensityStage, MinMaxTakeTheNumberOverNaN) {
    EXPECT_EQ(minNum(kNaN, kHalfPi), kHalfPi);
    EXPECT_EQ(minNum(kHalfPi, kNaN), kHalfPi);
    EXPECT_EQ(maxNum(kNaN, -kHalfPi), -kHalfPi);
    EXPECT_EQ(maxNum(-kHalfPi, kNaN), -kHalfPi);
    EXPECT_EQ(minNum(-3.0, 1.0), -3.0);
    EXPECT_EQ(maxNum(-3.0, -1.0), -1.0);
    EXPECT_TRUE(std::isnan(minNum(kNaN, kNaN)));
    // A NaN argument clamps to the upper bound first and stays there.
    EXPECT_EQ(saturate(maxNum(minNum(kNaN, kHalfPi), -kHalfPi)), 0.999999943741051);
    EXPECT_EQ(std::signbit(minNum(-0.0, 1.0)), true);
}

// A NaN made by the expander (inf - inf, from an input too large to square) is x86's default NaN,
// its sign bit set, on every path and by every compiler: the sign of a negative input is applied
// as a product, which leaves a NaN as it is. A NaN input keeps its own bits.
TEST(DensityStage, NaNsKeepTheirBitsWhateverCompiledThem) {
    constexpr uint64_t kDefaultNaN = 0xFFF8000000000000u;
    const uint64_t positiveNaN = 0x7FF8000000000123u;
    double quiet;
    std::memcpy(&quiet, &positiveNaN, 8);
    const struct {
        double in;
        uint64_t out;
    } cases[] = {{-1e200, kDefaultNaN},
                 {1e200, kDefaultNaN},
                 {-std::numeric_limits<double>::max(), kDefaultNaN},
                 {quiet, positiveNaN},
                 {-quiet, positiveNaN | 0x8000000000000000u}};
    auto bitsOf = [](double x) {
        uint64_t b;
        std::memcpy(&b, &x, 8);
        return b;
    };
    for (const auto& k : cases) {
        EXPECT_EQ(bitsOf(once(parameters(0.0f), k.in)), k.out) << k.in;
        const std::optional<SimdPath> frameByFrame;
        std::vector<std::optional<SimdPath>> paths(std::begin(kCompiledSimdPaths), std::end(kCompiledSimdPaths));
        paths.push_back(frameByFrame);
        for (const std::optional<SimdPath>& path : paths) {
            ChannelState left{0.0, 5u}, right{0.0, 6u};
            std::vector<double> in(70, k.in), out(70);
            const double* ins[] = {in.data(), in.data()};
            double* outs[] = {out.data(), out.data()};
            if (!path) {
                processStereoBlockFrameByFrame(parameters(0.0f), 44100.0f, {left, right}, ins, outs, 70);
            } else if (simdPathAvailable(*path)) {
                processStereoBlock(*path, parameters(0.0f), 44100.0f, {left, right}, ins, outs, 70);
            } else {
                continue;
            }
            const char* name = path ? simdPathName(*path) : "frame by frame";
            EXPECT_EQ(bitsOf(out[0]), k.out) << k.in << " on " << name;
            EXPECT_EQ(bitsOf(out[69]), k.out) << k.in << " on " << name;
        }
    }
}

TEST(DensityStage, NonFiniteInputDoesNotPoisonTheHighpass) {
    for (float highpass : {0.0f, 0.3f}) {
        for (double bad : {kNaN, kInf, -kInf}) {
            const BlockCoefficients c = computeBlockCoefficients(parameters(0.7f, highpass), 48000);
            ChannelState s{0.0, 777u};
            processDensitySample(s, c, 0.5);
            const double hit = processDensitySample(s, c, bad);
            EXPECT_FALSE(std::isfinite(hit)) << "the sample itself still follows the formulas";
            EXPECT_EQ(s.highpassMemory, 0.0);
            for (int i = 0; i < 10; ++i) EXPECT_TRUE(std::isfinite(processDensitySample(s, c, 0.25)));
        }
    }
}

// Below 33075 Hz a high Highpass asks for more than the filter can take. Capped, it boosts no
// frequency: the highpassed signal never peaks above the input.
TEST(DensityStage, CappedHighpassRaisesNoPeakAtLowRates) {
    const struct {
        float density, rate;
        bool noise;
        double amplitude;
    } cases[] = {
        {0.0f, 8000, false, 0.5},  // a Nyquist tone into the expander
        {0.2f, 16000, true, 0.1},  // white noise, next to neutral drive
        {0.2f, 22050, false, 0.9},
    };
    for (const auto& c : cases) {
        const BlockCoefficients coefficients = computeBlockCoefficients(parameters(c.density, 1.0f), c.rate);
        ChannelState s{0.0, 777u};
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> white(-c.amplitude, c.amplitude);
        const double bound = c.density == 0.0f ? reference::oneMinusCos(c.amplitude * c.amplitude) : c.amplitude;
        double peak = 0;
        for (int i = 0; i < 10 * static_cast<int>(c.rate); ++i) {
            const double x = c.noise ? white(rng) : (i % 2 ? -c.amplitude : c.amplitude);
            peak = std::max(peak, std::fabs(processDensitySample(s, coefficients, x)));
        }
        EXPECT_LE(peak, bound * (1 + 1e-7)) << c.rate;
        EXPECT_LE(std::fabs(s.highpassMemory), 2 * c.amplitude * (1 + 1e-9)) << c.rate;
    }
}

// No audio comes near 2^20: a memory beyond it came from a damaged sample, and is forgotten like
// a non-finite one, so the next sample is clean.
TEST(DensityStage, OneHugeSampleIsForgottenAtOnce) {
    const BlockCoefficients c = computeBlockCoefficients(parameters(0.0f, 0.05f), 44100);
    for (double huge : {static_cast<double>(std::numeric_limits<float>::max()), 1e300, -1e300,
                        1048576.0 / 0.05 / 0.05 / 0.05 * 1.0001}) {
        ChannelState s{0.0, 777u};
        processDensitySample(s, c, huge);
        EXPECT_EQ(s.highpassMemory, 0.0) << huge;
        ChannelState fresh{0.0, 777u};
        for (int i = 0; i < 100; ++i) {
            const double x = 0.5 * std::sin(i * 0.1);
            ASSERT_EQ(processDensitySample(s, c, x), processDensitySample(fresh, c, x)) << huge << " " << i;
        }
    }
    // Up to 2^20 the memory is kept.
    const BlockCoefficients all = computeBlockCoefficients(parameters(0.0f, 1.0f), 44100);
    ChannelState s{0.0, 777u};
    processDensitySample(s, all, 1048576.0);
    EXPECT_EQ(s.highpassMemory, 1048576.0);
    processDensitySample(s, all, -1048577.0);
    EXPECT_EQ(s.highpassMemory, 0.0);
}
