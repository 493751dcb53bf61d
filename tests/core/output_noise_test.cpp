#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "output_noise.h"
#include "reference_model.h"

using namespace velostra;

TEST(NoiseState, XorshiftSteps) {
    // Traced with shifts 13, 17 and 5: 1 ^ 8192 = 8193, the right shift adds nothing, and 8193 ^
    // 262176 = 270369.
    EXPECT_EQ(advanceNoiseState(1u), 270369u);
    EXPECT_EQ(advanceNoiseState(270369u), 67634689u);
    uint32_t s = 0xFFFFFFFFu;
    for (int i = 0; i < 1000000; ++i) {
        s = advanceNoiseState(s);
        // Zero is the one state xorshift can't leave, so reaching it would freeze the noise.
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
        // The cast makes negative offsets wrap modulo 2^32. An offset of 2^31 also wraps, to
        // 506952121, and still counts as far apart. The extra step stops at a distance of exactly
        // 2^30.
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
    // The standard leaves frexp's exponent unspecified for infinity and NaN, so these are checked
    // against a literal 0.
    EXPECT_EQ(frexpfExponent(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(frexpfExponent(std::numeric_limits<float>::quiet_NaN()), 0);
    for (int n = -86; n <= 190; ++n) ASSERT_EQ(powerOfTwo(n), std::ldexp(1.0, n)) << n;
}

TEST(Dither, MatchesPlainFormulationAcrossMagnitudes) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    // The low end goes below 2^-149, the smallest float, so subnormal results and underflow are
    // covered as well as ordinary values.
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
        // The sign follows the state's side of the centre, 2147483647: lower states give negative
        // noise, and 0x80000000, one above it, is already positive.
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
        // Floats here are 2^-24 apart, so the nearest boundary lies 2^-25 from plain, on the side
        // where m is.
        const double gapToBoundary =
            std::fabs(m - (static_cast<double>(plain) + std::copysign(std::ldexp(1.0, -25), m - plain)));
        // 4e-16 exceeds the largest noise, about 3.52e-16, so beyond this gap noise can't change
        // the result. Closer values are skipped because either neighbour may be right.
        if (gapToBoundary > 4e-16) {
            ASSERT_EQ(ditherToSingle(m, ChannelState{0, state}), plain) << m;
        }
    }
    // At a rounding boundary the noise decides: exactly halfway between two floats.
    const double halfway = 1.0 - std::ldexp(1.0, -25);
    // Without noise the tie would go to even, 1.0f. The first state is above the centre and pushes
    // up; the second is below it and pulls down to 1 - 2^-24, which shows that the noise acts.
    EXPECT_EQ(ditherToSingle(halfway, ChannelState{0, 0xF0000000u}), 1.0f);
    EXPECT_EQ(ditherToSingle(halfway, ChannelState{0, 0x10000000u}), std::nextafter(1.0f, 0.0f));
}

TEST(Dither, ExtendedPrecisionMatchesPlainFormulationAndDiffersFromDouble) {
#if LDBL_MANT_DIG == 64  // the plain formulation is the x87's; elsewhere the x86 build's bits stand for it
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-150, 30);
    for (int i = 0; i < 200000; ++i) {
        const double m = std::ldexp(mantissa(rng), exponent(rng));
        const uint32_t state = static_cast<uint32_t>(rng()) | 1u;
        ASSERT_EQ(audioUnitDitherToSingle(m, ChannelState{0, state}), reference::ditherExtended(m, state)) << m;
    }
    EXPECT_EQ(reference::ditherExtended(0x1.fffffeffffffdp-1, 3841387443u), 1.0f);
#endif
    // Near a rounding boundary the extended sum keeps what the double sum rounds away.
    const double nearBoundary = 0x1.fffffeffffffdp-1;
    const ChannelState state{0, 3841387443u};
    EXPECT_EQ(ditherToSingle(nearBoundary, state), 0x1.fffffep-1f);
    EXPECT_EQ(reference::dither(nearBoundary, 3841387443u), 0x1.fffffep-1f);
    EXPECT_EQ(audioUnitDitherToSingle(nearBoundary, state), 1.0f);
}

#if defined(__SIZEOF_INT128__) && (defined(__x86_64__) || defined(__i386__))
// The Audio Unit's extended step in integer arithmetic, for the targets without the x87 format,
// against the x87 itself: every exponent a sample can have (subnormal doubles to the largest),
// noise states across the range and at its edges (the centre, where the noise is zero), zeros,
// infinities and NaN, and the cases where the extended roundings decide the bit (the double
// formulation then differs), of which the run must meet many.
TEST(Dither, TheExtendedStepInIntegersIsTheX87s) {
    std::mt19937_64 rng(29);
    const uint32_t edgeStates[] = {1u, 2u, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    auto check = [](double mixed, uint32_t state) {
        const double base = audioUnitNoiseBase(mixed, state);
        const float x87 = addAudioUnitNoise(mixed, base), integers = addAudioUnitNoiseInIntegers(mixed, base);
        uint32_t a, b;
        std::memcpy(&a, &x87, 4);
        std::memcpy(&b, &integers, 4);
        EXPECT_EQ(a, b) << std::hexfloat << mixed << " state " << state;
        return a == b;
    };
    int decided = 0;
    for (int e = -1075; e <= 1024; ++e) {
        for (int k = 0; k < 24; ++k) {
            const double m = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(rng), e) * (k % 2 ? -1 : 1);
            const uint32_t state = k < 7 ? edgeStates[k] : static_cast<uint32_t>(rng()) | 1u;
            if (!check(m, state)) return;
        }
    }
    // Samples a few doubles from halfway between two floats, with the state that puts the exact sum
    // next to the midpoint between two doubles beside that halfway point: the extended sum then
    // rounds onto the midpoint and from there to the even double, where the one rounding of the
    // double formulation goes the other way, and the float differs.
    for (int i = 0; i < 40000; ++i) {
        const int e = static_cast<int>(rng() % 272) - 145;  // normal floats, and their top
        const float f = std::ldexp(std::uniform_real_distribution<float>(0.5f, 1.0f)(rng), e);
        const double halfway = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2.0f * f))) / 2;
        const int steps = static_cast<int>(rng() % 6) + 1;
        const bool below = rng() & 1;
        double m = halfway;
        for (int k = 0; k < steps; ++k) m = std::nextafter(m, below ? 0.0 : 4.0 * halfway);
        const double ulp = std::nextafter(halfway, 4.0 * halfway) - halfway;
        const double toMidpoint = (halfway - m) + ((rng() & 1) ? 0.5 : -0.5) * ulp;
        const double unit = noisePower(m) * kNoiseScale;
        const double offset = std::round(toMidpoint / unit) + static_cast<double>(rng() % 5) - 2.0;
        if (!(std::fabs(offset) <= 2.1e9)) continue;  // beyond the states (or not a number at the top)
        const auto state = static_cast<uint32_t>(static_cast<int64_t>(kNoiseCentre) + static_cast<int64_t>(offset));
        const double sign = (rng() & 2) ? -1.0 : 1.0;
        if (!check(sign * m, state) || !check(m, state)) return;
        decided += audioUnitDitherToSingle(m, ChannelState{0, state}) != ditherToSingle(m, state);
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double m : {0.0, -0.0, inf, -inf, std::nan(""), -std::nan(""), std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
        for (uint32_t state : edgeStates) check(m, state);
    }
    EXPECT_GT(decided, 1000) << "cases where the extended roundings decide the bit";
}

// Its two roundings on their own, against the x87's: sums of every sign and exponent distance up
// to past the 128 bits kept, with significands that put the rest exactly at half a unit, just
// above and just below it (where the bits shifted out decide), and products.
TEST(Dither, TheExtendedRoundingsInIntegersAreTheX87s) {
    std::mt19937_64 rng(31);
    auto asLongDouble = [](const ExtendedValue& v) {
        const long double m = std::ldexp(static_cast<long double>(v.significand), v.exponent - 63);
        return v.negative ? -m : m;
    };
    auto same = [&](const ExtendedValue& got, long double want) {
        return (want == 0 && got.significand == 0) || asLongDouble(got) == want;
    };
    const uint64_t top = uint64_t{1} << 63;
    const uint64_t patterns[] = {top, top | 1, top + (top >> 1), ~uint64_t{0}, top - 1 + top, top | (top >> 1) | 1};
    int checked = 0;
    for (int d = 0; d <= 132; ++d) {
        for (int k = 0; k < 200; ++k) {
            const ExtendedValue x{(k & 1) != 0, 40, rng() | top};
            const uint64_t y = k < 36 ? patterns[k % 6] : rng() | top;
            const ExtendedValue yv{(k & 2) != 0, 40 - d, y};
            const ExtendedValue sum = extendedSum(x, yv);
            const long double want = asLongDouble(x) + asLongDouble(yv);
            ASSERT_TRUE(same(sum, want)) << "distance " << d << ", case " << k;
            const ExtendedValue product = extendedProduct(x, yv);
            ASSERT_TRUE(same(product, asLongDouble(x) * asLongDouble(yv))) << "distance " << d << ", case " << k;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 133 * 200);
}
#endif
