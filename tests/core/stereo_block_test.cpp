/*
 * Runs the two-channel block call against a reference formulation, then pins down its edge
 * behaviour: in-place buffers, zero or negative counts, samples past the count, and silence.
 * Seeded noise feeds the comparisons, and a pair of channel states carries the highpass memory and
 * the noise state from one call to the next. Both sides of a comparison must therefore start from
 * equal states and see the same frames in the same order. Results are compared exactly, without a
 * tolerance, so a change that alters the rounding of one sample can fail here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "reference_model.h"
#include "stereo_block.h"

using namespace velostra;

namespace {

// Values are drawn in double and then narrowed, so for one seed the float vector is the double
// vector rounded. The amplitude is a standard deviation, not a peak: at 0.7, samples beyond 1.0 do
// occur.
template <typename Sample>
std::vector<Sample> noise(size_t n, unsigned seed, double amplitude = 0.7) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0.0, amplitude);
    std::vector<Sample> v(n);
    for (auto& s : v) s = static_cast<Sample>(d(rng));
    // Indices 0, 53, 106 and so on become exact zeros, 38 of them in 2000 frames, at the same
    // places in both channels.
    for (size_t i = 0; i < n; i += 53) v[i] = 0;  // digital silence is substituted
    return v;
}

// The tests read left and right after a call to see the state it left behind, so a Pair has to
// outlive the channels() result made from it.
struct Pair {
    ChannelState left{0.0, 4000000000u};
    ChannelState right{0.0, 4000000001u};  // close: separated from the first frame on
    StereoChannels channels() { return {left, right}; }
};

template <typename Sample>
void expectMatchesPlainFormulation(const reference::Settings& s) {
    const int frames = 2000;
    const auto inL = noise<Sample>(frames, 1), inR = noise<Sample>(frames, 2);
    std::vector<Sample> outL(frames), outR(frames), wantL(frames), wantR(frames);
    const ParameterSet p(s.density, s.highpass, s.output, s.dryWet);
    Pair pair;
    const Sample* in[] = {inL.data(), inR.data()};
    Sample* out[] = {outL.data(), outR.data()};
    processStereoBlock(p, s.sampleRate, pair.channels(), in, out, 700);
    const Sample* in2[] = {inL.data() + 700, inR.data() + 700};
    Sample* out2[] = {outL.data() + 700, outR.data() + 700};
    // The second call takes the remaining 1300 frames with the same Pair. It matches the unsplit
    // reference run only if everything needed at frame 700 is held in the channel states.
    processStereoBlock(p, s.sampleRate, pair.channels(), in2, out2, frames - 700);

    // These start values have to repeat the ones in Pair, or the noise differs from the first
    // frame.
    reference::Channel l{0.0, 4000000000u}, r{0.0, 4000000001u};
    reference::stereoBlock(s, l, r, inL.data(), inR.data(), wantL.data(), wantR.data(), frames);
    for (int i = 0; i < frames; ++i) {
        // ASSERT leaves this helper at the first differing sample, but the caller's loop still
        // goes on to the next settings.
        ASSERT_EQ(outL[i], wantL[i]) << "left " << i;
        ASSERT_EQ(outR[i], wantR[i]) << "right " << i;
    }
    EXPECT_EQ(pair.left.noiseState, l.noise);
    EXPECT_EQ(pair.right.noiseState, r.noise);
    EXPECT_EQ(pair.left.highpassMemory, l.memory);
}

const reference::Settings kSettings[] = {{0.0f, 0.0f, 1.0f, 1.0f, 44100}, {0.1f, 0.3f, 1.0f, 1.0f, 48000},
                                         {0.2f, 0.0f, 1.0f, 1.0f, 48000}, {0.7f, 0.3f, 0.8f, 0.7f, 96000},
                                         {1.0f, 1.0f, 1.0f, 0.5f, 22050}, {0.35f, 0.9f, 1.2f, 1.0f, 16000}};

}  // namespace

TEST(StereoBlock, FloatAndDoublePathsMatchPlainFormulationAcrossSplitCalls) {
    for (const auto& s : kSettings) {
        expectMatchesPlainFormulation<float>(s);
        expectMatchesPlainFormulation<double>(s);
    }
}

TEST(StereoBlock, InPlaceEqualsSeparateBuffers) {
    const ParameterSet p(0.7f, 0.3f, 1.0f, 0.8f);
    auto l = noise<float>(512, 3), r = noise<float>(512, 4);
    std::vector<float> outL(512), outR(512);
    // Two fresh pairs give both runs the same starting noise; reusing one would continue from the
    // state the first run left.
    Pair a, b;
    const float* in[] = {l.data(), r.data()};
    float* out[] = {outL.data(), outR.data()};
    processStereoBlock(p, 48000, a.channels(), in, out, 512);
    float* same[] = {l.data(), r.data()};
    // This run overwrites l and r, so the separate-buffer run has to come before it.
    processStereoBlock(p, 48000, b.channels(), same, same, 512);
    EXPECT_EQ(std::memcmp(l.data(), outL.data(), 512 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r.data(), outR.data(), 512 * sizeof(float)), 0);
}

TEST(StereoBlock, NoFramesTouchesNoBufferButStillClearsAZeroHighpass) {
    // The smallest int32_t has no positive counterpart, so code that negates the count would
    // overflow on it.
    for (int32_t frames : {0, -1, std::numeric_limits<int32_t>::min()}) {
        for (float highpass : {0.0f, 0.4f}) {
            Pair pair;
            pair.left.highpassMemory = 0.5;
            pair.right.highpassMemory = -0.5;
            float sentinel[2] = {7.0f, 9.0f};
            const float* in[] = {nullptr, nullptr};  // must not be read
            float* out[] = {&sentinel[0], &sentinel[1]};
            processStereoBlock(ParameterSet(0.7f, highpass, 1, 1), 44100, pair.channels(), in, out, frames);
            EXPECT_EQ(sentinel[0], 7.0f);
            EXPECT_EQ(sentinel[1], 9.0f);
            // With highpass 0 the stored 0.5 becomes 0.0 even though no frame is processed; with
            // 0.4 it stays 0.5.
            EXPECT_EQ(pair.left.highpassMemory, highpass == 0.0f ? 0.0 : 0.5);
            EXPECT_EQ(pair.right.highpassMemory, highpass == 0.0f ? 0.0 : -0.5);
            EXPECT_EQ(pair.left.noiseState, 4000000000u);
            EXPECT_EQ(pair.right.noiseState, 4000000001u);
        }
    }
}

TEST(StereoBlock, SamplesBeyondTheCountAreUntouchedAndBothPathsAdvanceNoiseAlike) {
    const ParameterSet p(0.3f, 0.2f, 1, 1);
    std::vector<float> f(64, 0.25f);
    std::vector<double> d(64, 0.25);
    Pair a, b;
    const float* fin[] = {f.data(), f.data()};
    std::vector<float> fl(64, -3.0f), fr(64, -3.0f);
    float* fout[] = {fl.data(), fr.data()};
    // Only 40 of the 64 frames are asked for. The fill of -3 differs from the input's 0.25, so a
    // stray copy past the count shows as well as a stray write.
    processStereoBlock(p, 44100, a.channels(), fin, fout, 40);
    const double* din[] = {d.data(), d.data()};
    std::vector<double> dl(64, -3.0), dr(64, -3.0);
    double* dout[] = {dl.data(), dr.data()};
    processStereoBlock(p, 44100, b.channels(), din, dout, 40);
    for (int i = 40; i < 64; ++i) {
        EXPECT_EQ(fl[i], -3.0f);
        EXPECT_EQ(fr[i], -3.0f);
        EXPECT_EQ(dl[i], -3.0);
        EXPECT_EQ(dr[i], -3.0);
    }
    EXPECT_EQ(a.left.noiseState, b.left.noiseState);
    EXPECT_EQ(a.right.noiseState, b.right.noiseState);
    // The double path adds no noise: its results are the float path's before dithering.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<float>(dl[i]), fl[i]) << i;
}

TEST(StereoBlock, SilentInputGivesSmallNonZeroOutput) {
    const ParameterSet p;  // new-instance defaults
    std::vector<float> silence(256, 0.0f), l(256), r(256);
    Pair pair;
    const float* in[] = {silence.data(), silence.data()};
    float* out[] = {l.data(), r.data()};
    processStereoBlock(p, 44100, pair.channels(), in, out, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_NE(l[i], 0.0f);
        // The bound of 1e-6 is 120 dB below a full scale of 1.0.
        EXPECT_LT(std::fabs(l[i]), 1e-6f);
    }
}
