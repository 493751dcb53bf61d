// A long run through the binary interface, the way a careful host tries a plug-in: ten sample
// rates from 8 to 384 kHz, block sizes from 0 to 65536 frames, both precisions, in-place and
// separate buffers, parameters automated between blocks within, beyond and outside their range.
// For finite input every output is finite and within what the curves allow, and no sample past
// the frames given is written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "soak.h"

namespace {

constexpr float kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000, 384000};
constexpr int32_t kBlocks[] = {0, 1, 2, 3, 17, 64, 511, 512, 4096, 65536};
constexpr int32_t kLongestBlock = 65536;
// Sentinel samples kept behind the longest block, so that even the call of 65536 frames has 16
// samples after its end to check.
constexpr size_t kGuard = 16;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kDefaults[4] = {0.0, 0.0, 1.0, 1.0};
constexpr double kLowest[4] = {0, 0, 0, 0}, kHighest[4] = {1, 1, 1, 1};

// Values per parameter, in index order. The lists may differ in length but none may be empty, as
// run() picks with a remainder by the size. The Density values 0.19, 0.2 and 0.21 give drives of
// 0.95, 1.0 and 1.05, on both sides of 1.
const soak::Settings kSettings[] = {
    {"within the range",
     {{0.0f, 0.1f, 0.19f, 0.2f, 0.21f, 0.3f, 0.4f, 0.7f, 1.0f},
      {0.0f, 0.05f, 0.3f, 0.7f, 1.0f},
      {0.0f, 0.5f, 1.0f},
      {0.0f, 0.3f, 1.0f}}},
    {"beyond the range", {{-0.5f, -0.1f, 1.2f, 2.0f}, {-0.5f, 1.5f, 3.0f}, {-1.0f, 1.5f, 2.0f}, {-1.0f, 1.5f, 2.0f}}},
    {"not numbers", {{kNaN, kInf, 0.5f}, {kNaN, -kInf, 0.9f}, {kInf, kNaN, 1.0f}, {kNaN, -kInf, 0.5f}}},
    soak::kFarOutOfRangeSettings,
};

template <typename Sample>
void callEffect(AEffect* e, Sample** in, Sample** out, int32_t frames) {
    // The record takes float** in one call and double** in the other, so the unused branch has to
    // be dropped at compile time.
    if constexpr (sizeof(Sample) == 4) {
        e->processReplacing(e, in, out, frames);
    } else {
        e->processDoubleReplacing(e, in, out, frames);
    }
}

// One instance through every block size, in an order of its own. Returns what went wrong first.
template <typename Sample>
std::string run(AEffect* e, const soak::Settings& settings, bool inPlace, uint32_t seed) {
    constexpr Sample kSentinel = static_cast<Sample>(12345.0);
    std::vector<Sample> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kLongestBlock + kGuard);
        out[c].resize(kLongestBlock + kGuard);
    }
    soak::Random random{seed};
    double inputPeak = 0;
    int32_t order[std::size(kBlocks)];
    // As 7 and 10 share no factor, ten steps visit ten different sizes while the sum does not
    // wrap. A seed ending in 3 gives the order 3, 0, 512, 17, 1, 4096, 64, 2, 65536, 511.
    for (size_t i = 0; i < std::size(kBlocks); ++i) order[i] = kBlocks[(i * 7 + seed) % std::size(kBlocks)];
    for (int32_t frames : order) {
        double p[4];
        for (int i = 0; i < 4; ++i) {
            const auto& values = settings.values[i];
            const float v = values[random.next() % values.size()];
            e->setParameter(e, i, v);
            p[i] = soak::asProcessed(v, kLowest[i], kHighest[i], kDefaults[i]);
        }
        const double level = soak::kLevels[random.next() % std::size(soak::kLevels)];
        std::vector<Sample>* target = inPlace ? in : out;
        for (int c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) in[c][i] = static_cast<Sample>(level * random.uniform());
            // In place, the target is the input just written, so the fill starts at the frame
            // count and leaves the signal alone.
            std::fill(target[c].begin() + frames, target[c].end(), kSentinel);
        }
        // The peak runs over the blocks so far, not this one alone: the filter state carries over,
        // and a quiet block can still hold the tail of a loud one.
        inputPeak = std::max(inputPeak, level);
        Sample* ins[] = {in[0].data(), in[1].data()};
        Sample* outs[] = {target[0].data(), target[1].data()};
        callEffect(e, ins, outs, frames);

        // The bound is worked out from the values as processed, not as sent. A Dry/Wet of 0.3
        // passes 0.3 for the wet share and 0.7 for the dry.
        const double drive = 5.0 * p[0], limit = soak::outputBound(drive, p[2], p[3], 1.0 - p[3], inputPeak);
        for (int c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                const double y = target[c][i];
                // A NaN compares false with the limit and would slip through, hence the separate
                // test for finite values.
                if (!std::isfinite(y) || std::fabs(y) > limit) {
                    char what[160];
                    std::snprintf(what, sizeof what, "block of %d, channel %d, frame %d: %.9g beyond %.9g", frames, c,
                                  i, y, limit);
                    return what;
                }
            }
            for (size_t i = frames; i < target[c].size(); ++i) {
                if (target[c][i] != kSentinel) return "block of " + std::to_string(frames) + " wrote past its end";
            }
        }
    }
    return {};
}

}  // namespace

TEST_F(VelostraVst, SoakAcrossRatesBlockSizesPrecisionsAndSettings) {
    uint32_t seed = 0x9E3779B9u;
    for (float rate : kRates) {
        for (const soak::Settings& settings : kSettings) {
            for (int precision : {32, 64}) {
                for (bool inPlace : {false, true}) {
                    auto effect = fresh();
                    effect->setSampleRate(rate);
                    effect->resume();
                    // The first sum is exactly 2^32 and wraps, so the first run has seed 0. The
                    // step is odd, so the 160 runs all get different seeds.
                    seed += 0x61C88647u;
                    const std::string failure = precision == 32
                                                    ? run<float>(effect->record(), settings, inPlace, seed)
                                                    : run<double>(effect->record(), settings, inPlace, seed);
                    ASSERT_EQ(failure, "") << rate << " Hz, " << settings.name << ", " << precision << "-bit, "
                                           << (inPlace ? "in place" : "separate buffers");
                }
            }
        }
    }
}
