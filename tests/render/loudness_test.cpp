// The loudness meter against libebur128 and EBU Tech 3341's and 3342's test signals, the
// K-weighting against ITU-R BS.1770's coefficients; the meter the reports use, measuring on threads
// chunk by chunk, against one meter fed the whole signal at once and the oversampler run over it
// in one call (the same figures, bit for bit, for any cutting of the signal into chunks, shorter
// and longer than the filter's history and the 100 ms the loudness sums over). The true peak
// against libebur128's and on Tech 3341's intersample test tones, the same on every path.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "loudness.h"
#include "programme_loudness.h"
#include "true_peak.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
double decibels(double v) { return 20.0 * std::log10(v); }

struct Reference {
    double lufs, rangeLu, truePeak;
};

// libebur128's figures for interleaved frames, fed in one piece (the true peak only if asked: it
// costs four times the rest).
Reference libebur128Figures(const std::vector<double>& signal, int channels, int rate, bool dualMono = false,
                            bool truePeak = false) {
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0));
    EXPECT_NE(meter, nullptr);
    if (dualMono) ebur128_set_channel(meter, 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_double(meter, signal.data(), signal.size() / static_cast<size_t>(channels));
    Reference r{0.0, 0.0, 0.0};
    ebur128_loudness_global(meter, &r.lufs);
    ebur128_loudness_range(meter, &r.rangeLu);
    for (int c = 0; c < channels && truePeak; ++c) {
        double v = 0.0;
        ebur128_true_peak(meter, static_cast<unsigned>(c), &v);
        r.truePeak = std::max(r.truePeak, v);
    }
    ebur128_destroy(&meter);
    return r;
}

// Loud and quiet stretches of tones and noise, a different tone in each channel, and sharp steps
// whose true peak lies between samples.
std::vector<double> programme(int channels, int rate, double seconds) {
    std::vector<double> signal(static_cast<size_t>(channels) * static_cast<size_t>(seconds * rate));
    uint32_t state = 12345;
    for (size_t i = 0; i < signal.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const size_t channel = i % static_cast<size_t>(channels);
        const double t = static_cast<double>(i / static_cast<size_t>(channels)) / rate;
        const double envelope = (static_cast<int>(t * 2) % 3 == 0) ? 0.05 : 0.7;
        signal[i] = envelope * std::sin(2.0 * kPi * (997.0 + 211.0 * static_cast<double>(channel)) * t + channel) +
                    0.2 * (static_cast<double>(state) / 4294967296.0 - 0.5) +
                    ((i / static_cast<size_t>(channels)) % 9001 == 0 ? 0.25 : 0.0);
    }
    return signal;
}

}  // namespace

// BS.1770-4's table of the two stages at 48 kHz, to its fourteen places.
TEST(ProgrammeLoudness, KWeightingAt48kHzIsBs1770s) {
    const auto stages = velostra::render::ProgrammeLoudness::kWeighting(48000);
    const double table[2][5] = {
        {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
        {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621}};
    for (size_t s = 0; s < 2; ++s) {
        const double got[5] = {stages[s].b0, stages[s].b1, stages[s].b2, stages[s].a1, stages[s].a2};
        for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(got[k], table[s][k], 1e-14) << "stage " << s << ", term " << k;
    }
}

// EBU Tech 3341's cases 1 to 5 (integrated loudness, -23 LUFS within 0.1 LU but case 2's -33) and
// Tech 3342's cases 1 to 4 (loudness range, within 1 LU): stereo 1 kHz sines at 48 kHz in
// stretches of a level in dBFS each. Each also within 0.01 LU of libebur128.
TEST(ProgrammeLoudness, EbuTestSignals) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> stretches;  // dBFS, seconds
        double lufs, rangeLu;                              // NAN: not what the case tests
    };
    const Case cases[] = {
        {"3341-1", {{-23, 20}}, -23.0, NAN},
        {"3341-2", {{-33, 20}}, -33.0, NAN},
        {"3341-3", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0, NAN},
        {"3341-4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0, NAN},
        {"3341-5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0, NAN},
        {"3342-1", {{-20, 20}, {-30, 20}}, NAN, 10.0},
        {"3342-2", {{-20, 20}, {-15, 20}}, NAN, 5.0},
        {"3342-3", {{-40, 20}, {-20, 20}}, NAN, 20.0},
        {"3342-4", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, NAN, 15.0},
    };
    const int rate = 48000;
    double sine[48];  // one period
    for (int i = 0; i < 48; ++i) sine[i] = std::sin(2.0 * kPi * 1000.0 * i / rate);
    for (const Case& c : cases) {
        size_t frames = 0;
        for (const auto& stretch : c.stretches) frames += static_cast<size_t>(std::lround(stretch.second * rate));
        std::vector<double> signal(2 * frames);
        size_t frame = 0;
        for (const auto& [dbfs, seconds] : c.stretches) {
            const double amplitude = std::pow(10.0, dbfs / 20.0);
            for (size_t end = frame + static_cast<size_t>(std::lround(seconds * rate)); frame < end; ++frame) {
                signal[2 * frame] = signal[2 * frame + 1] = amplitude * sine[frame % 48];
            }
        }
        velostra::render::ProgrammeLoudness meter(2, rate);
        meter.add(signal.data(), frames);
        const Reference theirs = libebur128Figures(signal, 2, rate);
        EXPECT_NEAR(meter.integratedLufs(), theirs.lufs, 0.01) << c.name;
        EXPECT_NEAR(meter.rangeLu(), theirs.rangeLu, 0.01) << c.name;
        if (!std::isnan(c.lufs)) {
            EXPECT_NEAR(meter.integratedLufs(), c.lufs, 0.1) << c.name;
        }
        if (!std::isnan(c.rangeLu)) {
            EXPECT_NEAR(meter.rangeLu(), c.rangeLu, 1.0) << c.name;
        }
    }
}

// On a programme, where the gates and percentiles meet varied blocks, the two meters are the same
// computation summed in another order: they agree to a millionth of an LU, for mono (as one
// channel and as dual mono), stereo and 5.1 (its LFE left out) and beyond (the seventh left out),
// at rates where 100 ms is a whole number of samples and where it is rounded.
TEST(ProgrammeLoudness, AgreesWithLibebur128) {
    for (int rate : {48000, 44100, 11025}) {
        for (const auto& [channels, dualMono] :
             {std::pair{1, false}, std::pair{1, true}, std::pair{2, false}, std::pair{6, false}, std::pair{7, false}}) {
            const std::vector<double> signal = programme(channels, rate, 31.3);
            velostra::render::ProgrammeLoudness meter(channels, rate, dualMono);
            meter.add(signal.data(), signal.size() / static_cast<size_t>(channels));
            const Reference theirs = libebur128Figures(signal, channels, rate, dualMono);
            EXPECT_NEAR(meter.integratedLufs(), theirs.lufs, 1e-6) << channels << " channels at " << rate;
            EXPECT_NEAR(meter.rangeLu(), theirs.rangeLu, 1e-6) << channels << " channels at " << rate;
        }
    }
    // No block passes the gates: silence, and anything shorter than 400 ms.
    velostra::render::ProgrammeLoudness silence(2, 48000);
    const std::vector<double> zeros(2 * 48000, 0.0);
    silence.add(zeros.data(), 48000);
    EXPECT_EQ(silence.integratedLufs(), -INFINITY);
    EXPECT_EQ(silence.rangeLu(), 0.0);
    velostra::render::ProgrammeLoudness brief(2, 48000);
    const std::vector<double> loud = programme(2, 48000, 0.399);
    brief.add(loud.data(), loud.size() / 2);
    EXPECT_EQ(brief.integratedLufs(), -INFINITY);
}

TEST(LoudnessMeter, ChunkedOnThreadsGivesTheWholeFilesFigures) {
    const int rate = 48000;
    for (int channels : {1, 2}) {
        std::vector<double> signal = programme(channels, rate, 12.0);
        // The loudest moment: two equal samples, whose true peak lies between them, where one cut
        // below falls; a chunk's history must be long enough for the noise before them to count.
        for (int c = 0; c < channels; ++c) {
            signal[50000 * channels + c] = 0.95;
            signal[50001 * channels + c] = 0.95;
        }
        velostra::render::ProgrammeLoudness whole(channels, rate);
        whole.add(signal.data(), signal.size() / channels);
        const double peak =
            velostra::render::TruePeak(rate).of(nullptr, 0, signal.data(), signal.size() / channels, channels);
        const Reference theirs = libebur128Figures(signal, channels, rate, false, true);
        EXPECT_NEAR(decibels(peak), decibels(theirs.truePeak), 0.05) << channels << " channels";
        EXPECT_GT(peak, 0.95);  // the two equal samples: their peak lies between them

        for (const std::vector<size_t>& cuts :
             {std::vector<size_t>{65536}, std::vector<size_t>{1, 7, 63, 64, 65, 1000, 4096},
              std::vector<size_t>{30000, 3, 100000}, std::vector<size_t>{50001, 65536}, std::vector<size_t>{4800}}) {
            velostra::render::LoudnessMeter meter(channels, rate);
            size_t at = 0;
            for (size_t k = 0; at < signal.size() / channels; ++k) {
                const size_t frames = std::min(cuts[k % cuts.size()], signal.size() / channels - at);
                meter.add(std::vector<double>(signal.begin() + static_cast<std::ptrdiff_t>(at * channels),
                                              signal.begin() + static_cast<std::ptrdiff_t>((at + frames) * channels)));
                at += frames;
            }
            const velostra::render::LoudnessFigures f = meter.finish();
            EXPECT_EQ(f.integratedLufs, whole.integratedLufs()) << channels << " channels, chunks from " << cuts[0];
            EXPECT_EQ(f.rangeLu, whole.rangeLu()) << channels << " channels, chunks from " << cuts[0];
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

// Four outputs to a register or eight (AVX2, where the processor has it): the same bits, at each
// oversampling factor, over calls cut where a run of the filter does not end.
TEST(TruePeak, EveryPathGivesTheSameBits) {
    for (int rate : {48000, 96000, 192000}) {
        const std::vector<double> signal = programme(2, rate, 1.0);
        const size_t frames = signal.size() / 2;
        const velostra::render::TruePeak sse2(rate, velostra::SimdPath::kSse2);
        const double expected = sse2.of(nullptr, 0, signal.data(), frames, 2);
        for (velostra::SimdPath path : velostra::kCompiledSimdPaths) {
            if (!velostra::simdPathAvailable(path)) continue;
            const velostra::render::TruePeak meter(rate, path);
            EXPECT_EQ(meter.of(nullptr, 0, signal.data(), frames, 2), expected)
                << velostra::simdPathName(path) << " at " << rate;
            const size_t cut = 1003;  // runs of 256, the last ending 3 frames into a group
            double peak = meter.of(nullptr, 0, signal.data(), cut, 2);
            peak = std::max(peak, meter.of(signal.data(), cut, signal.data() + 2 * cut, frames - cut, 2));
            const velostra::render::TruePeak sse2Again(rate, velostra::SimdPath::kSse2);
            double plain = sse2Again.of(nullptr, 0, signal.data(), cut, 2);
            plain = std::max(plain, sse2Again.of(signal.data(), cut, signal.data() + 2 * cut, frames - cut, 2));
            EXPECT_EQ(peak, plain) << velostra::simdPathName(path) << " at " << rate << ", cut";
        }
    }
}
