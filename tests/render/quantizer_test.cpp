// The quantizer, which works two samples at a time, against the plain formulation of its rule one
// sample at a time: the words, the clipped count and the dither's sequence across calls, for every
// word length, with and without dither, from 32-bit and 64-bit samples, on values at the edges of
// rounding and clipping and on a signal, cut into calls of odd lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "quantizer.h"

namespace {

// floor(x * 2^(bits - 1) + 0.5 + TPDF), held to the word's codes, NaN as silence; the dither the
// difference of the halves of a xorshift64* draw, times 2^-32.
struct PlainQuantizer {
    int bits;
    bool dither;
    uint64_t random;
    int64_t clipped = 0;

    int32_t operator()(double x) {
        const double step = std::ldexp(1.0, bits - 1);
        double r = x * step + 0.5;
        if (dither) {
            random ^= random >> 12;
            random ^= random << 25;
            random ^= random >> 27;
            const uint64_t draw = random * 0x2545F4914F6CDD1Dull;
            r += (static_cast<double>(draw >> 32) - static_cast<double>(draw & 0xFFFFFFFFu)) / 4294967296.0;
        }
        double q = std::floor(r);
        if (std::isnan(q)) {
            q = 0.0;
            ++clipped;
        } else if (q > step - 1.0) {
            q = step - 1.0;
            ++clipped;
        } else if (q < -step) {
            q = -step;
            ++clipped;
        }
        return static_cast<int32_t>(static_cast<int64_t>(q) * (int64_t{1} << (32 - bits)));
    }
};

template <typename Sample>
void expectPlainWords(const std::vector<double>& values, int bits, bool dither) {
    constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;
    std::vector<Sample> samples(values.begin(), values.end());
    PlainQuantizer plain{bits, dither && bits < 24, kSeed};
    velostra::render::Quantizer quantizer(bits, dither, kSeed);
    std::vector<int32_t> words(samples.size());
    const size_t cuts[] = {1, 2, 3, 7, 1000, 64};
    for (size_t at = 0, k = 0; at < samples.size(); ++k) {
        const size_t n = std::min(cuts[k % std::size(cuts)], samples.size() - at);
        quantizer.quantize(samples.data() + at, words.data() + at, n);
        at += n;
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(words[i], plain(static_cast<double>(samples[i])))
            << bits << " bits, dither " << dither << ", sample " << i << " = " << samples[i];
    }
    EXPECT_EQ(quantizer.clipped(), plain.clipped) << bits << " bits, dither " << dither;
    EXPECT_EQ(quantizer.dithers(), dither && bits < 24);
}

}  // namespace

TEST(Quantizer, GivesThePlainRulesWords) {
    const double inf = std::numeric_limits<double>::infinity();
    for (int bits : {8, 16, 24, 32}) {
        const double step = std::ldexp(1.0, 1 - bits);
        std::vector<double> values = {
            0.0,        -0.0,         1.0,        -1.0,        1.0 - step, -1.0 + step, 1.0 - step / 2, -1.0 - step / 2,
            0.5 * step, -0.5 * step,  1.5 * step, -1.5 * step, step / 3,   1e300,       -1e300,         inf,
            -inf,       std::nan(""), 1e-310,     -1e-310,     0.999999,   -0.999999};
        // A signal swinging past full scale, so that the dither meets the edges too.
        for (int i = 0; i < 5000; ++i) values.push_back(1.02 * std::sin(0.0123 * i) + 0.3 * step * std::cos(1.7 * i));
        for (bool dither : {false, true}) {
            expectPlainWords<double>(values, bits, dither);
            expectPlainWords<float>(values, bits, dither);
        }
    }
}
