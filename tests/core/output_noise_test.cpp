#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "output_noise.h"
#include "reference_model.h"

using namespace velostra;

TEST(NoiseState, XorshiftSteps) {
    EXPECT_EQ(advanceNoiseState(1u), 270369u);
    EXPECT_EQ(advanceNoiseState(270369u), 67634689u);
    uint32_t s = 0xFFFFFFFFu;
    for (int i = 0; i < 1000000; ++i) {
        s = advanceNoiseState(s);
        ASSERT_NE(s, 0u);
    }
}

TEST(NoiseState, StereoSeparationDistances) {
    const uint32_t base = 0x9E3779B9u;
    const struct {
        int64_t offset;
        bool extraStep;
    } cases[] = {{0, true},        {(1 << 30) - 1, true}, {-((1 << 30) - 1), true},
                 {1 << 30, false}, {-(1 << 30), false},   {1LL << 31, false},
                 {12345, true}};
    for (const auto& c : cases) {
        ChannelState left{0, base};
        ChannelState right{0, base + static_cast<uint32_t>(c.offset)};
        const uint32_t before = right.noiseState;
        separateStereoNoise(left, right);
        EXPECT_EQ(right.noiseState, c.extraStep ? advanceNoiseState(before) : before) << c.offset;
        EXPECT_EQ(left.noiseState, base);
    }
}

TEST(Dither, ExponentAndPowerOfTwoAreExact) {
    const float values[] = {1.0f,    0.75f, 0.5f, 0.4999999f, 3.0f, -6.0f, 1e-30f, 1e-40f, 1e-45f, -1.17549435e-38f,
                            3.4e38f, 0.0f,  -0.0f};
    for (float v : values) {
        int e;
        std::frexp(v, &e);
        EXPECT_EQ(frexpfExponent(v), e) << v;
    }
    EXPECT_EQ(frexpfExponent(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(frexpfExponent(std::numeric_limits<float>::quiet_NaN()), 0);
    for (int n = -86; n <= 190; ++n) ASSERT_EQ(powerOfTwo(n), std::ldexp(1.0, n)) << n;
}

TEST(Dither, MatchesPlainFormulationAcrossMagnitudes) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-160, 40);
    for (int i = 0; i < 200000; ++i) {
        const double m = std::ldexp(mantissa(rng), exponent(rng));
        const uint32_t state = static_cast<uint32_t>(rng());
        ASSERT_EQ(ditherToSingle(m, ChannelState{0, state}), reference::dither(m, state)) << m;
    }
}

TEST(Dither, BoundsOfTheAddedNoise) {
    // Zero leaves as the noise itself, at most about 3.52e-16, and zero only at the centre state.
    float largest = 0;
    for (uint32_t state : {1u, 0xFFFFFFFFu, 0x80000000u, 123456789u}) {
        const float z = ditherToSingle(0.0, ChannelState{0, state});
        EXPECT_NE(z, 0.0f);
        EXPECT_EQ(std::signbit(z), state < 2147483647u);
        largest = std::max(largest, std::fabs(z));
    }
    EXPECT_LE(largest, 3.5188e-16f);
    EXPECT_EQ(ditherToSingle(0.0, ChannelState{0, 2147483647u}), 0.0f);

    // Between 0.5 and 1 the stored value is the plainly rounded one away from rounding boundaries.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> inRange(0.5, 1.0);
    for (int i = 0; i < 100000; ++i) {
        const double m = inRange(rng);
        const uint32_t state = static_cast<uint32_t>(rng()) | 1u;
        const float plain = static_cast<float>(m);
        const double gapToBoundary =
            std::fabs(m - (static_cast<double>(plain) + std::copysign(std::ldexp(1.0, -25), m - plain)));
        if (gapToBoundary > 4e-16) {
            ASSERT_EQ(ditherToSingle(m, ChannelState{0, state}), plain) << m;
        }
    }
    // At a rounding boundary the noise decides: exactly halfway between two floats.
    const double halfway = 1.0 - std::ldexp(1.0, -25);
    EXPECT_EQ(ditherToSingle(halfway, ChannelState{0, 0xF0000000u}), 1.0f);
    EXPECT_EQ(ditherToSingle(halfway, ChannelState{0, 0x10000000u}), std::nextafter(1.0f, 0.0f));
}

TEST(Dither, ExtendedPrecisionMatchesPlainFormulationAndDiffersFromDouble) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-150, 30);
    for (int i = 0; i < 200000; ++i) {
        const double m = std::ldexp(mantissa(rng), exponent(rng));
        const uint32_t state = static_cast<uint32_t>(rng()) | 1u;
        ASSERT_EQ(audioUnitDitherToSingle(m, ChannelState{0, state}), reference::ditherExtended(m, state)) << m;
    }
    // Near a rounding boundary the extended sum keeps what the double sum rounds away.
    const double nearBoundary = 0x1.fffffeffffffdp-1;
    const ChannelState state{0, 3841387443u};
    EXPECT_EQ(ditherToSingle(nearBoundary, state), 0x1.fffffep-1f);
    EXPECT_EQ(reference::dither(nearBoundary, 3841387443u), 0x1.fffffep-1f);
    EXPECT_EQ(audioUnitDitherToSingle(nearBoundary, state), 1.0f);
    EXPECT_EQ(reference::ditherExtended(nearBoundary, 3841387443u), 1.0f);
}
