#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "block_coefficients.h"
#include "channel_state.h"

using namespace velostra;

namespace {

BlockCoefficients coefficientsFor(float density, float highpass, float rate) {
    ParameterSet p(density, highpass, 1.0f, 1.0f);
    return computeBlockCoefficients(p, rate);
}

// Cube of a float rounded to `bits` significant bits, ties to even, in integer arithmetic.
using u128 = unsigned __int128;
u128 roundToBits(u128 v, int bits) {
    int width = 0;
    for (u128 t = v; t; t >>= 1) ++width;
    const int drop = width - bits;
    if (drop <= 0) return v;
    u128 q = v >> drop, rest = v & ((u128(1) << drop) - 1), half = u128(1) << (drop - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
    return q << drop;
}

float exactCubeRounded(float x, bool viaDouble) {
    int e;
    const float f = std::frexp(std::fabs(x), &e);
    const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 24));  // 24-bit significand
    u128 c = u128(m) * m * m;
    if (viaDouble) c = roundToBits(c, 53);
    // The cube is m^3 * 2^(3e - 72); single precision keeps 24 bits, fewer for subnormal results.
    const int exponent = 3 * e - 72;
    int width = 0;
    for (u128 t = c; t; t >>= 1) ++width;
    const int bits = std::min(24, width + exponent + 149);
    if (bits <= 0) return std::copysign(0.0f, x);  // not reached for the inputs tested
    c = roundToBits(c, bits);
    const double magnitude = std::ldexp(static_cast<double>(c), exponent);  // c has <= 24 bits: exact
    return static_cast<float>(std::copysign(magnitude, static_cast<double>(x)));
}

}  // namespace

TEST(BlockCoefficients, DriveAndScaleExamples) {
    EXPECT_EQ(coefficientsFor(0.2f, 0, 44100).drive, 1.0000000149011612);
    EXPECT_EQ(coefficientsFor(0.4f, 0, 44100).drive, 2.0000000298023224);
    EXPECT_EQ(coefficientsFor(0.0f, 0, 44100).blendWeight, 1.0);

    const struct {
        float rate;
        double scale;
    } rates[] = {{22050, 0.5}, {44100, 1.0}, {48000, 1.08843537414966}, {88200, 2.0}, {96000, 2.17687074829932}};
    for (const auto& r : rates) {
        const double scale = coefficientsFor(0, 0, r.rate).overallScale;
        EXPECT_EQ(scale, r.scale) << r.rate;
    }
}

TEST(BlockCoefficients, HighpassCoefficientAcrossRates) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double fourThirds = 4.0 / 3.0;
    const struct {
        float highpass, rate;
        double coefficient;
    } cases[] = {
        {0.0f, 44100, 0.0},
        {1.0f, 44100, 1.0},
        {1.0f, 88200, 0.5},
        {0.5f, 44100, 0.125},
        {1.0f, 33075, fourThirds},          // the largest coefficient that boosts no frequency, reached exactly
        {1.0f, 22050, fourThirds},          // would be 2: the pole on the unit circle
        {1.0f, 16000, fourThirds},          // would be 2.756
        {0.9f, 11025, fourThirds},          // would be 2.916
        {0.7f, 16000, 0.9453937355428934},  // below the cap: unchanged
        {-0.5f, 44100, 0.0},                // would be -0.125, a growing memory
        {0.0f, 0.0f, 0.0},                  // 0 / 0
        {0.5f, 0.0f, fourThirds},           // 0.125 / 0
    };
    for (const auto& c : cases) {
        const BlockCoefficients b = coefficientsFor(0, c.highpass, c.rate);
        EXPECT_EQ(b.highpassCoefficient, c.coefficient) << c.highpass << " at " << c.rate;
        EXPECT_EQ(b.highpassRetain, 1.0 - c.coefficient);
    }
    // A binding that derives the coefficient itself gets the same bounds.
    for (double asked : {kNaN, -0.25, 5.0}) {
        BlockCoefficients b{1.0, asked, 1.0, 1.0, 1.0, 0.0, 0, 0};
        completeBlockCoefficients(b);
        EXPECT_EQ(b.highpassCoefficient, asked > 1 ? fourThirds : 0.0) << asked;
    }
}

TEST(BlockCoefficients, NonFiniteParametersReadAsTheirDefaults) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const BlockCoefficients defaults = computeBlockCoefficients(ParameterSet(0.0f, 0.0f, 1.0f, 1.0f), 48000);
    for (float bad : {kNaN, kInf, -kInf}) {
        const BlockCoefficients b = computeBlockCoefficients(ParameterSet(bad, bad, bad, bad), 48000);
        EXPECT_EQ(std::memcmp(&b, &defaults, sizeof b), 0) << bad;
    }
    // Each parameter on its own; the others keep their values.
    const BlockCoefficients mixed = computeBlockCoefficients(ParameterSet(0.7f, kNaN, 0.5f, kInf), 48000);
    EXPECT_EQ(mixed.drive, static_cast<double>(0.7f) * 5.0);
    EXPECT_EQ(mixed.highpassCoefficient, 0.0);
    EXPECT_EQ(mixed.outputGain, 0.5);
    EXPECT_EQ(mixed.wetGain, 1.0);
    EXPECT_EQ(mixed.dryGain, 0.0);
}

// A subnormal value reads as zero (a saved state holds zero for it), on both scales.
TEST(BlockCoefficients, SubnormalParametersReadAsZero) {
    for (float tiny : {1e-39f, 1e-40f, -1e-40f, std::numeric_limits<float>::denorm_min()}) {
        const BlockCoefficients b = computeBlockCoefficients(ParameterSet(tiny, tiny, tiny, tiny), 48000);
        const BlockCoefficients zero = computeBlockCoefficients(ParameterSet(0.0f, 0.0f, 0.0f, 0.0f), 48000);
        EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0) << tiny;
        const float published[kNumParameters] = {tiny, tiny, tiny, tiny};
        const float zeros[kNumParameters] = {0.0f, 0.0f, 0.0f, 0.0f};
        const BlockCoefficients a = computeAudioUnitBlockCoefficients(published, 48000.0);
        const BlockCoefficients az = computeAudioUnitBlockCoefficients(zeros, 48000.0);
        EXPECT_EQ(std::memcmp(&a, &az, sizeof a), 0) << tiny;
    }
}

TEST(BlockCoefficients, GainsAreWidenedAndDryIsTheRest) {
    ParameterSet p(0.7f, 0.3f, 0.25f, 0.6f);
    const BlockCoefficients b = computeBlockCoefficients(p, 48000);
    EXPECT_EQ(b.drive, static_cast<double>(0.7f) * 5.0);
    EXPECT_EQ(b.outputGain, 0.25);
    EXPECT_EQ(b.wetGain, static_cast<double>(0.6f));
    EXPECT_EQ(b.dryGain, 1.0 - static_cast<double>(0.6f));
    EXPECT_EQ(b.blendWeight, std::fabs(static_cast<double>(0.7f) * 5.0 - 1.0));
}

// Both ways of taking the cube - one single-precision rounding of the exact cube, and the
// double-precision cube rounded again - checked against integer arithmetic: over every float in
// [0.5, 1) (each exponent has the same significands) and a sweep of small values whose cubes are
// subnormal. They never differ, which is why one computation serves both plug-ins.
TEST(HighpassCube, MatchesBothExactRoundingsOnEveryFloatSignificand) {
    int64_t checked = 0, mismatches = 0;
    for (uint32_t bits = 0x3F000000u; bits < 0x3F800000u; ++bits) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        const float cube = highpassCube(x);
        mismatches += cube != exactCubeRounded(x, false);
        mismatches += cube != exactCubeRounded(x, true);
        ++checked;
    }
    for (uint32_t bits = 0x2A800000u; bits < 0x2B000000u; bits += 97) {  // 2^-42 .. 2^-41
        float x;
        std::memcpy(&x, &bits, sizeof x);
        mismatches += highpassCube(x) != exactCubeRounded(x, false);
        mismatches += highpassCube(-x) != exactCubeRounded(-x, false);
        ++checked;
    }
    EXPECT_EQ(checked, (1 << 23) + (1 << 23) / 97 + 1);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(highpassCube(0.3f), 0.027000002562999725f);
    EXPECT_EQ(highpassCube(-0.5f), -0.125f);
}

TEST(NoiseSeed, TwosComplementOfTheDrawAndNeverBelow16386) {
    std::vector<int> draws{0, 0, 0, 0, 5};
    size_t next = 0;
    EXPECT_EQ(drawNoiseSeed([&] { return draws[next++]; }), 4294967291u);
    EXPECT_EQ(next, draws.size());

    const struct {
        int draw;
        uint32_t seed;
    } cases[] = {{1, 4294967295u}, {32767, 4294934529u}, {2147483647, 2147483649u}};
    for (const auto& c : cases) EXPECT_EQ(drawNoiseSeed([&] { return c.draw; }), c.seed) << c.draw;
}

TEST(NoiseSeed, ResetTakesSuccessiveDrawsOfTheRuntimeGenerator) {
    std::srand(1);
    const uint32_t first = static_cast<uint32_t>(std::rand()), second = static_cast<uint32_t>(std::rand());
    std::srand(1);
    ChannelState left{0.25, 7}, right{-0.5, 7};
    resetChannelState(left);
    resetChannelState(right);
    EXPECT_EQ(left.highpassMemory, 0.0);
    EXPECT_EQ(right.highpassMemory, 0.0);
    EXPECT_EQ(left.noiseState, 0u - first);
    EXPECT_EQ(right.noiseState, 0u - second);
}

TEST(BeginBlock, ClearsMemoryOnlyForAZeroCoefficient) {
    ChannelState s{0.75, 99};
    beginBlock(s, coefficientsFor(0, 0.1f, 44100));
    EXPECT_EQ(s.highpassMemory, 0.75);
    beginBlock(s, coefficientsFor(0, 0.0f, 44100));
    EXPECT_EQ(s.highpassMemory, 0.0);
    EXPECT_EQ(s.noiseState, 99u);
}
