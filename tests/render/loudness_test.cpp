// The meter the reports use, measuring on threads chunk by chunk: the loudness against one
// libebur128 meter fed the whole signal at once, the true peak against the oversampler run over the
// whole signal in one call (the same figures, bit for bit, for any cutting of the signal into
// chunks, shorter and longer than the filter's history) and against libebur128's own. The true
// peak on EBU Tech 3341's intersample test tones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "loudness.h"
#include "true_peak.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
double decibels(double v) { return 20.0 * std::log10(v); }
}  // namespace

TEST(LoudnessMeter, ChunkedOnThreadsGivesTheWholeFilesFigures) {
    const int rate = 48000;
    for (int channels : {1, 2}) {
        std::vector<double> signal(static_cast<size_t>(channels) * 12 * rate);
        uint32_t state = 12345;
        for (size_t i = 0; i < signal.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const double t = static_cast<double>(i / channels) / rate;
            // Loud and quiet stretches, and sharp steps whose true peak lies between samples.
            const double envelope = (static_cast<int>(t * 2) % 3 == 0) ? 0.05 : 0.7;
            signal[i] = envelope * std::sin(6.283185307179586 * 997.0 * t + (i % channels)) +
                        0.2 * (static_cast<double>(state) / 4294967296.0 - 0.5) +
                        ((i / channels) % 9001 == 0 ? 0.25 : 0.0);
        }
        // The loudest moment: two equal samples, whose true peak lies between them, where one cut
        // below falls; a chunk's history must be long enough for the noise before them to count.
        for (int c = 0; c < channels; ++c) {
            signal[50000 * channels + c] = 0.95;
            signal[50001 * channels + c] = 0.95;
        }
        ebur128_state* whole = ebur128_init(static_cast<unsigned>(channels), rate,
                                            EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE(whole, nullptr);
        ebur128_add_frames_double(whole, signal.data(), signal.size() / channels);
        double lufs, range, theirPeak = 0.0, v;
        ebur128_loudness_global(whole, &lufs);
        ebur128_loudness_range(whole, &range);
        for (int c = 0; c < channels; ++c) {
            ebur128_true_peak(whole, static_cast<unsigned>(c), &v);
            theirPeak = std::max(theirPeak, v);
        }
        ebur128_destroy(&whole);
        const double peak =
            velostra::render::TruePeak(rate).of(nullptr, 0, signal.data(), signal.size() / channels, channels);
        EXPECT_NEAR(decibels(peak), decibels(theirPeak), 0.05) << channels << " channels";
        EXPECT_GT(peak, 0.95);  // the two equal samples: their peak lies between them

        for (const std::vector<size_t>& cuts :
             {std::vector<size_t>{65536}, std::vector<size_t>{1, 7, 63, 64, 65, 1000, 4096},
              std::vector<size_t>{30000, 3, 100000}, std::vector<size_t>{50001, 65536}}) {
            velostra::render::LoudnessMeter meter(channels, rate);
            size_t at = 0;
            for (size_t k = 0; at < signal.size() / channels; ++k) {
                const size_t frames = std::min(cuts[k % cuts.size()], signal.size() / channels - at);
                meter.add(std::vector<double>(signal.begin() + static_cast<std::ptrdiff_t>(at * channels),
                                              signal.begin() + static_cast<std::ptrdiff_t>((at + frames) * channels)));
                at += frames;
            }
            const velostra::render::LoudnessFigures f = meter.finish();
            EXPECT_EQ(f.integratedLufs, lufs) << channels << " channels, chunks from " << cuts[0];
            EXPECT_EQ(f.rangeLu, range) << channels << " channels";
            EXPECT_EQ(f.truePeak, peak) << channels << " channels, chunks from " << cuts[0];
        }
    }
}

// EBU Tech 3341, cases 15 to 18: a 12 kHz sine at 48 kHz, half of full scale, its samples at four
// phases (the last three put the crests between samples). Each reads -6.02 dBTP, within the
// +0.2/-0.4 dB the test allows; and so do the same tones at 96 and 192 kHz, oversampled less.
TEST(TruePeak, Tech3341IntersampleTones) {
    for (int rate : {48000, 96000, 192000}) {
        for (double degrees : {0.0, 45.0, 60.0, 67.5}) {
            // The tone's first frames only as history: a tone starting from silence rings.
            const size_t history = velostra::render::TruePeak::kHistoryFrames;
            std::vector<double> tone(static_cast<size_t>(rate) + history);
            for (size_t i = 0; i < tone.size(); ++i) {
                tone[i] = 0.5 * std::sin(2.0 * kPi * 12000.0 * static_cast<double>(i) / rate + degrees * kPi / 180.0);
            }
            const double dbtp = decibels(velostra::render::TruePeak(rate).of(
                tone.data(), history, tone.data() + history, tone.size() - history, 1));
            EXPECT_GE(dbtp, -6.02 - 0.4) << rate << " Hz, " << degrees << " degrees";
            EXPECT_LE(dbtp, -6.02 + 0.2) << rate << " Hz, " << degrees << " degrees";
        }
    }
}
