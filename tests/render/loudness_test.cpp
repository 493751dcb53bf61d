// The meter the reports use, measuring on threads and its true peak chunk by chunk, against one
// libebur128 meter fed the whole signal at once: the same figures, bit for bit, for any cutting
// of the signal into chunks (shorter and longer than the history each chunk carries).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "loudness.h"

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
        if (channels == 1) ebur128_set_channel(whole, 0, EBUR128_DUAL_MONO);
        ebur128_add_frames_double(whole, signal.data(), signal.size() / channels);
        double lufs, range, peak = 0.0, v;
        ebur128_loudness_global(whole, &lufs);
        ebur128_loudness_range(whole, &range);
        for (int c = 0; c < channels; ++c) {
            ebur128_true_peak(whole, static_cast<unsigned>(c), &v);
            peak = std::max(peak, v);
        }
        ebur128_destroy(&whole);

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
