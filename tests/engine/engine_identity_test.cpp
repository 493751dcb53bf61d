// Every compiled path of the block engine against the frame-by-frame formulation, bit for bit, one
// case for each path, sample type, call length, in place or not and output offset: varied input
// (noise at several levels, silence, values around the tiny-input threshold, subnormals, huge
// values, NaN and infinities), every region of Density, Highpass 0, 0.3 and 1, several sample
// rates, parameters changed between calls; calls of one length each, or of lengths from 0 to
// 65536 one after another ("mixed", a million frames). Every output buffer has guard zones before
// and after it, checked after each call, and a mismatch names its first frame and channel. The
// same for one channel as the Audio Unit kernel runs it, at strides 1 and 2. Built for every
// target the plug-ins are, and run under wine for the Windows ones (where no sanitizer runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "bits_digest.h"
#include "float_bits.h"
#include "single_channel_block.h"
#include "soak.h"
#include "stereo_block.h"
#include "tile_paths.h"

using namespace velostra;

namespace {

// Calls of 0, 1, 3 and 7 frames are below kFewFrames, where every path runs frame by frame as the
// reference does: they compare it with itself, and are here for the state they carry between the
// tiled calls around them, as a host's short calls do. Calls of 9 to 64 frames are one tile, in
// which the line's first groups and its last stages meet.
constexpr int32_t kBlocks[] = {0, 1, 7, 64, 511, 512, 4096, 65536, 3, 100, 9, 16, 33, 50};
constexpr float kRates[] = {44100, 48000, 96000, 22050, 8000, 192000};
// Density: expander, blend below neutral, next to neutral on both sides, blend above, full
// saturation, beyond the range.
constexpr float kDensities[] = {0.0f, 0.1f, 0.19f, 0.2f, 0.21f, 0.3f, 0.4f, 0.7f, 1.0f, -0.2f, 1.4f};
constexpr float kHighpasses[] = {0.0f, 0.3f, 1.0f};
// Output levels that take the mixed values to every range of the noise's exponent: ordinary,
// below single precision's normal range (subnormal floats, and zeros), at its top and above it (infinity).
constexpr float kOutputs[] = {1.0f, 0.6f, 1.0f, 1e-37f, 1.0f, 3e-39f, 1e-44f, 1.0f, 1e30f, 0.0f, 2.5e38f, 3.4e38f};

using soak::Random;

// One sample of a call's input; `kind` picks what the call is made of.
template <typename Sample>
Sample inputSample(Random& r, int kind) {
    constexpr Sample kMax = std::numeric_limits<Sample>::max();
    constexpr Sample kInf = std::numeric_limits<Sample>::infinity();
    constexpr Sample kNaN = std::numeric_limits<Sample>::quiet_NaN();
    constexpr double kLevels[] = {1e-6, 1e-3, 0.1, 0.7, 1.5, 8.0};
    switch (kind) {
        case 0: return 0;  // digital silence
        case 1: {          // around the tiny-input threshold, and subnormals
            const Sample tiny[] = {Sample(1.17e-23),
                                   Sample(1.18e-23),
                                   Sample(1.19e-23),
                                   Sample(1e-24),
                                   std::numeric_limits<Sample>::denorm_min(),
                                   std::numeric_limits<Sample>::min() / 3,
                                   Sample(0.0) * Sample(-1)};
            const Sample x = tiny[r.next() % std::size(tiny)];
            return r.next() % 2 ? x : -x;
        }
        case 2: {  // mostly music, now and then something a damaged stream holds, or a value at the
                   // tiny-input threshold (alone in a tile of music, it decides the tile's path)
            const uint64_t pick = r.next() % 64;
            if (pick == 0) return kNaN;
            if (pick == 1) return r.next() % 2 ? kInf : -kInf;
            if (pick == 2) return r.next() % 2 ? kMax : -kMax;
            if (pick == 3) return static_cast<Sample>(r.uniform() * 1e30);
            if (pick == 4) return r.next() % 2 ? Sample(1.18e-23) : Sample(-1.18e-23);
            return static_cast<Sample>(0.7 * r.uniform());
        }
        default:  // white noise at one of several levels
            return static_cast<Sample>(kLevels[kind % std::size(kLevels)] * r.uniform());
    }
}

// A guard sample: a signalling NaN with a payload that no path writes.
template <typename Sample>
Sample guardValue() {
    using Bits = std::conditional_t<sizeof(Sample) == 8, uint64_t, uint32_t>;
    const Bits bits = sizeof(Sample) == 8 ? Bits(0x7FF4A5A5A5A5A5A5u) : Bits(0x7FA5A5A5u);
    Sample x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

constexpr size_t kGuard = 16;

// An output buffer of `frames` samples that starts `offset` samples past a 32-byte boundary, with
// guard zones before and after it.
template <typename Sample>
class Guarded {
public:
    Guarded(size_t frames, size_t offset)
        : frames_(frames), storage_(frames + 2 * kGuard + 32 / sizeof(Sample) + offset, guardValue<Sample>()) {
        const auto address = reinterpret_cast<uintptr_t>(storage_.data() + kGuard);
        const size_t past = address % 32 / sizeof(Sample);
        start_ = kGuard + (past ? 32 / sizeof(Sample) - past : 0) + offset;
    }
    Sample* data() { return storage_.data() + start_; }
    // Where a write went outside the buffer: "" when the guards are as they were.
    std::string overrun() const {
        const Sample guard = guardValue<Sample>();
        for (size_t i = 0; i < storage_.size(); ++i) {
            if (i >= start_ && i < start_ + frames_) continue;
            if (std::memcmp(&storage_[i], &guard, sizeof guard) == 0) continue;
            return "a write at sample " + std::to_string(static_cast<long>(i) - static_cast<long>(start_)) +
                   " of a buffer of " + std::to_string(frames_);
        }
        return {};
    }

private:
    size_t frames_, start_ = 0;
    std::vector<Sample> storage_;
};

// The first frame and channel where two calls' outputs differ, as a message; "" where they agree.
template <typename Sample>
std::string firstDifference(const Sample* const* got, const Sample* const* want, int channels, int32_t frames,
                            uint32_t stride = 1) {
    for (int32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const Sample g = got[c][static_cast<size_t>(f) * stride], w = want[c][static_cast<size_t>(f) * stride];
            if (std::memcmp(&g, &w, sizeof g) == 0) continue;
            char text[160];
            std::snprintf(text, sizeof text, "frame %d, channel %d: %.17g where the reference has %.17g", f, c,
                          static_cast<double>(g), static_cast<double>(w));
            return text;
        }
    }
    return {};
}

bool sameState(const ChannelState& a, const ChannelState& b) {
    return std::memcmp(&a.highpassMemory, &b.highpassMemory, sizeof(double)) == 0 && a.noiseState == b.noiseState;
}

// One case: a path, a sample type, a call length (0: lengths from kBlocks one after another), in
// place or not, how far past a 32-byte boundary each output starts, and whether the calls keep a
// StereoAhead from one to the next.
struct Case {
    SimdPath path;
    bool doubles;
    int32_t length;
    bool inPlace;
    size_t offset;
    bool kept = false;
};

// As gtest prints a case beside its name (its bytes would hold the padding too).
void PrintTo(const Case& k, std::ostream* out) {
    *out << simdPathName(k.path) << ", " << (k.doubles ? "double" : "float") << ", "
         << (k.length ? std::to_string(k.length) + "-frame calls" : std::string("mixed calls"))
         << (k.inPlace ? ", in place" : "") << ", offset " << k.offset << (k.kept ? ", kept ahead" : "");
}

// A case as every path runs it alike: its name without the path's.
std::string keyOf(const Case& k) {
    return std::string(k.doubles ? "Double" : "Float") +
           (k.length ? "Calls" + std::to_string(k.length) : std::string("Mixed")) + (k.inPlace ? "InPlace" : "") +
           "Offset" + std::to_string(k.offset) + (k.kept ? "Kept" : "");
}

std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
    std::string path = simdPathName(info.param.path);
    std::transform(path.begin() + 1, path.end(), path.begin() + 1,
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path + keyOf(info.param);
}

// A case's outputs and states as one digest, against the x86-64 build's where another
// processor's build runs the cases.
class Digest : public BitsDigest {
public:
    using BitsDigest::add;
    void add(const ChannelState& s) {
        add(&s.highpassMemory, 1);
        add(&s.noiseState, 1);
    }
    void recordOrCheck(const std::string& key) const {
        BitsDigest::recordOrCheck(key, "VELOSTRA_ENGINE_DIGESTS_OUT", "VELOSTRA_ENGINE_DIGESTS");
    }
};

// With a kept StereoAhead, every setting serves two calls in a row (the second takes the kept
// coefficients), every fifth call runs on SSE2 (which leaves the kept noise behind; within a few
// frames the next call catches up with it, beyond that it starts afresh), and every thirteenth
// starts from new noise states, as a reset or a loaded state leaves them.
template <typename Sample>
void stereoAgainstFrameByFrame(const Case& k) {
    Random random{0x9E3779B9u ^ static_cast<uint32_t>(k.length * 7919 + k.offset * 31 + k.inPlace + k.kept * 5)};
    ChannelState refL{0.0, 4000000000u}, refR{0.0, 4000000001u}, left = refL, right = refR;
    StereoAhead ahead;
    int64_t frames = 0;
    Digest digest;
    const int64_t budget = k.length ? 40000 : 1100000;
    for (int call = 0; frames < budget || call < 24; ++call) {
        const int32_t n = k.length ? k.length : kBlocks[call % std::size(kBlocks)];
        const int setting = k.kept ? call / 2 : call;
        const float rate = kRates[setting / 7 % std::size(kRates)];
        const ParameterSet p(kDensities[setting % std::size(kDensities)],
                             kHighpasses[setting / 3 % std::size(kHighpasses)],
                             kOutputs[setting / 2 % std::size(kOutputs)], setting % 9 == 0 ? 0.7f : 1.0f);
        if (k.kept && call % 13 == 12) {
            left.noiseState = refL.noiseState = random.next() | 1u;
            right.noiseState = refR.noiseState = random.next() | 1u;
        }
        const SimdPath path = k.kept && call % 5 == 4 ? SimdPath::kSse2 : k.path;
        const int kind = static_cast<int>(random.next() % 9);
        std::vector<Sample> in[2], want[2];
        Guarded<Sample> got[2] = {{static_cast<size_t>(n), k.offset}, {static_cast<size_t>(n), k.offset}};
        for (int c = 0; c < 2; ++c) {
            in[c].resize(n);
            for (auto& x : in[c]) x = inputSample<Sample>(random, kind);
            want[c].assign(n, Sample(-7));
            std::fill_n(got[c].data(), n, k.inPlace ? Sample(0) : Sample(-7));
            if (k.inPlace) std::copy(in[c].begin(), in[c].end(), got[c].data());
        }
        const Sample* ins[] = {in[0].data(), in[1].data()};
        Sample* wants[] = {want[0].data(), want[1].data()};
        processStereoBlockFrameByFrame(p, rate, {refL, refR}, ins, wants, n);
        Sample* gots[] = {got[0].data(), got[1].data()};
        processStereoBlock(path, p, rate, {left, right, k.kept ? &ahead : nullptr}, k.inPlace ? gots : ins, gots, n);
        const std::string where = "call " + std::to_string(call) + " of " + std::to_string(n) + " frames, density " +
                                  std::to_string(kDensities[setting % std::size(kDensities)]) + ", input kind " +
                                  std::to_string(kind) + ": ";
        for (const auto& g : got) ASSERT_EQ(g.overrun(), "") << where;
        ASSERT_EQ(firstDifference<Sample>(gots, wants, 2, n), "") << where;
        ASSERT_TRUE(sameState(left, refL) && sameState(right, refR)) << where << "the states differ after the call";
        for (Sample* g : gots) digest.add(g, static_cast<size_t>(n));
        digest.add(left);
        digest.add(right);
        frames += n;
    }
    digest.recordOrCheck(keyOf(k));
}

class StereoPaths : public ::testing::TestWithParam<Case> {};

TEST_P(StereoPaths, GiveTheFrameByFrameBits) {
    const Case& k = GetParam();
    if (!simdPathAvailable(k.path)) GTEST_SKIP() << "this processor has no AVX2";
    if (k.doubles) {
        stereoAgainstFrameByFrame<double>(k);
    } else {
        stereoAgainstFrameByFrame<float>(k);
    }
}

std::vector<Case> stereoCases() {
    std::vector<Case> cases;
    for (SimdPath path : kCompiledSimdPaths) {
        for (bool doubles : {false, true}) {
            // Below 8 frames every path runs frame by frame; 8 and 9 are the shortest tiled calls;
            // 33 and 65 end in a part of a group, 64 and 512 on a tile's end.
            for (int32_t length : {0, 1, 7, 8, 9, 33, 64, 65, 512, 4096}) {
                for (bool inPlace : {false, true}) {
                    for (size_t offset : {0, 1, 3}) cases.push_back({path, doubles, length, inPlace, offset});
                }
            }
            // Calls that keep what they work out for the next: short and long, across chunks.
            for (int32_t length : {0, 9, 33, 64, 100, 512}) cases.push_back({path, doubles, length, false, 0, true});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EngineIdentity, StereoPaths, ::testing::ValuesIn(stereoCases()), nameOf);

void singleAgainstFrameByFrame(SimdPath path) {
    Random random{0xD1B54A32u};
    ChannelState reference{0.0, 3000000000u}, state = reference;
    int64_t frames = 0;
    Digest digest;
    for (int call = 0; frames < 1100000; ++call) {
        const int32_t n = kBlocks[call % std::size(kBlocks)];
        const uint32_t stride = call % 3 == 2 ? 2 : 1;
        BlockCoefficients c;
        c.overallScale = static_cast<double>(kRates[call / 7 % std::size(kRates)]) * kPerReferenceRate;
        const double highpass = kHighpasses[call / 3 % std::size(kHighpasses)];
        c.highpassCoefficient = highpass * highpass * highpass / c.overallScale;
        c.drive = 5.0 * kDensities[call % std::size(kDensities)];
        if (call % 11 == 5) c.drive = 1.0;  // neutral, which the Audio Unit's default reaches exactly
        c.outputGain = kOutputs[call / 2 % std::size(kOutputs)];
        c.wetGain = call % 9 == 0 ? 0.7 : 1.0;
        c.dryGain = 1.0 - c.wetGain;
        completeBlockCoefficients(c);
        beginBlock(reference, c);
        beginBlock(state, c);
        const int kind = static_cast<int>(random.next() % 9);
        std::vector<float> in(static_cast<size_t>(n) * stride), want(in.size(), -7.0f);
        Guarded<float> got(in.size(), call % 4);
        for (auto& x : in) x = inputSample<float>(random, kind);
        processSingleChannelFrameByFrame(c, reference, in.data(), want.data(), n, stride);
        const bool inPlace = call % 4 == 1;
        if (inPlace) {
            std::copy(in.begin(), in.end(), got.data());
        } else {
            std::fill_n(got.data(), in.size(), -7.0f);
        }
        processSingleChannel(path, c, state, inPlace ? got.data() : in.data(), got.data(), n, stride);
        if (inPlace && stride == 2) {  // the other channel's samples are the input's, untouched
            for (size_t i = 1; i < in.size(); i += 2) want[i] = in[i];
        }
        const std::string where = "call " + std::to_string(call) + " of " + std::to_string(n) + " frames, stride " +
                                  std::to_string(stride) + ", input kind " + std::to_string(kind) + ": ";
        ASSERT_EQ(got.overrun(), "") << where;
        const float* gots[] = {got.data()};
        const float* wants[] = {want.data()};
        ASSERT_EQ(firstDifference<float>(gots, wants, 1, static_cast<int32_t>(in.size())), "") << where;
        ASSERT_TRUE(sameState(state, reference)) << where << "the states differ after the call";
        digest.add(got.data(), in.size());
        digest.add(state);
        frames += n;
    }
    digest.recordOrCheck("AudioUnit");
}

// Two channels of the Audio Unit at once, planar or interleaved (the second channel's samples
// beside the first's), in place or not: each channel gets what it gets alone, frame by frame.
void pairAgainstFrameByFrame(SimdPath path) {
    Random random{0x85EBCA6Bu};
    ChannelState references[2] = {{0.0, 3000000000u}, {0.0, 123456789u}}, states[2] = {references[0], references[1]};
    int64_t frames = 0;
    for (int call = 0; frames < 400000; ++call) {
        const int32_t n = kBlocks[call % std::size(kBlocks)] % 5000;
        const bool interleaved = call % 3 == 1, inPlace = call % 4 == 2;
        const uint32_t stride = interleaved ? 2 : 1;
        BlockCoefficients c;
        c.overallScale = static_cast<double>(kRates[call / 7 % std::size(kRates)]) * kPerReferenceRate;
        const double highpass = kHighpasses[call / 3 % std::size(kHighpasses)];
        c.highpassCoefficient = highpass * highpass * highpass / c.overallScale;
        c.drive = call % 11 == 5 ? 1.0 : 5.0 * kDensities[call % std::size(kDensities)];
        c.outputGain = kOutputs[call / 2 % std::size(kOutputs)];
        c.wetGain = call % 9 == 0 ? 0.7 : 1.0;
        c.dryGain = 1.0 - c.wetGain;
        completeBlockCoefficients(c);
        const int kind = static_cast<int>(random.next() % 9);
        // Both channels in one buffer: interleaved, or the second after the first.
        std::vector<float> in(2 * static_cast<size_t>(n)), want(in.size(), -7.0f);
        Guarded<float> got(in.size(), call % 4);
        for (auto& x : in) x = inputSample<float>(random, kind);
        auto channel = [&](float* base, int ch) { return base + (interleaved ? ch : ch * static_cast<size_t>(n)); };
        auto input = [&](int ch) {
            return static_cast<const float*>(interleaved ? in.data() + ch : in.data() + ch * static_cast<size_t>(n));
        };
        for (int ch = 0; ch < 2; ++ch) {
            beginBlock(references[ch], c);
            beginBlock(states[ch], c);
            processSingleChannelFrameByFrame(c, references[ch], input(ch), channel(want.data(), ch), n, stride);
        }
        if (inPlace) {
            std::copy(in.begin(), in.end(), got.data());
        } else {
            std::fill_n(got.data(), in.size(), -7.0f);
        }
        const float* source = inPlace ? got.data() : in.data();
        auto sourceOf = [&](int ch) { return source + (interleaved ? ch : ch * static_cast<size_t>(n)); };
        processChannelPair(path, c, states[0], states[1], sourceOf(0), channel(got.data(), 0), sourceOf(1),
                           channel(got.data(), 1), n, stride);
        const std::string where = "call " + std::to_string(call) + " of " + std::to_string(n) + " frames" +
                                  (interleaved ? ", interleaved" : ", planar") + (inPlace ? ", in place" : "") +
                                  ", input kind " + std::to_string(kind) + ": ";
        ASSERT_EQ(got.overrun(), "") << where;
        const float* gots[] = {got.data()};
        const float* wants[] = {want.data()};
        ASSERT_EQ(firstDifference<float>(gots, wants, 1, static_cast<int32_t>(in.size())), "") << where;
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE(sameState(states[ch], references[ch])) << where << "channel " << ch << "'s state differs";
        frames += n;
    }
}

}  // namespace

TEST(EngineIdentity, TheAudioUnitsPathsGiveTheFrameByFrameBits) {
    for (SimdPath path : kCompiledSimdPaths) {
        if (!simdPathAvailable(path)) {
            std::printf("this processor has no %s; that path is not checked here\n", simdPathName(path));
            continue;
        }
        SCOPED_TRACE(simdPathName(path));
        singleAgainstFrameByFrame(path);
    }
}

// VELOSTRA_SIMD chooses the path calls take, as the engine.simd_forced test sets it.
#if !defined(__aarch64__)
TEST(EngineIdentity, TheEnvironmentCanChooseThePath) {
    const char* forced = std::getenv("VELOSTRA_SIMD");
    if (!forced) GTEST_SKIP() << "VELOSTRA_SIMD is not set";
    const bool sse2 = std::strcmp(forced, "sse2") == 0;
    EXPECT_EQ(bestSimdPath(), sse2 || !simdPathAvailable(SimdPath::kAvx2) ? SimdPath::kSse2 : SimdPath::kAvx2);
}
#endif

// What a kept StereoAhead is for: a call goes on with the noise chunk the last one left, also
// after calls too short for the tiles, and starts afresh from states it did not reach.
#if !defined(__aarch64__)
TEST(EngineIdentity, KeptNoiseGoesOnFromCallToCall) {
    if (!simdPathAvailable(SimdPath::kAvx2)) GTEST_SKIP() << "this processor has no AVX2";
    ChannelState left{0.0, 4000000000u}, right{0.0, 4000000001u};
    StereoAhead ahead;
    std::vector<float> in(64, 0.25f), out(64);
    const float* ins[] = {in.data(), in.data()};
    float* outs[] = {out.data(), out.data() + 32};
    const ParameterSet p(0.7f, 0.3f);
    auto call = [&](int32_t frames) {
        processStereoBlock(SimdPath::kAvx2, p, 48000.0f, {left, right, &ahead}, ins, outs, frames);
        return ahead.rendered;
    };
    EXPECT_EQ(call(9), 9);
    EXPECT_EQ(call(9), 18);
    EXPECT_EQ(call(3), 18);  // frame by frame, outside the chunk
    EXPECT_EQ(call(9), 30);  // caught up with it
    left.noiseState = 12345u;
    EXPECT_EQ(call(9), 9);
    EXPECT_EQ(call(20), 29);
}
#endif

TEST(EngineIdentity, TheAudioUnitsPairsGiveEachChannelItsOwnBits) {
    for (SimdPath path : kCompiledSimdPaths) {
        if (!simdPathAvailable(path)) continue;
        SCOPED_TRACE(simdPathName(path));
        pairAgainstFrameByFrame(path);
    }
}

// The wide path finds the noise's exponent from the double's bits, without rounding it to single
// precision: every exponent, values on both sides of each rounding boundary, both ends of the
// single-precision range, zeros, infinities and NaN.
#if !defined(__aarch64__)
TEST(EngineIdentity, TheWidePathsNoiseExponentIsFrexpfsOfTheRoundedValue) {
    if (!simdPathAvailable(SimdPath::kAvx2)) GTEST_SKIP() << "this processor has no AVX2";
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  static_cast<double>(std::numeric_limits<float>::max()),
                                  static_cast<double>(std::numeric_limits<float>::min()),
                                  static_cast<double>(std::numeric_limits<float>::denorm_min())};
    const double below[] = {1.0,           1.0 - 0x1p-53, 1.0 - 0x1p-25, 1.0 - 0x1p-25 - 0x1p-52,
                            1.0 - 0x1p-24, 0.75,          1.5 - 0x1p-30};
    for (int e = -1075; e <= 1024; ++e) {
        for (double f : below) {
            const double v = std::ldexp(f, e);
            values.push_back(v);
            values.push_back(-v);
        }
    }
    Random random{12345};
    for (int i = 0; i < 200000; ++i)
        values.push_back(std::ldexp(random.uniform(), static_cast<int>(random.next() % 320) - 170));
    for (double v : values) {
        const double want = powerOfTwo(frexpfExponent(static_cast<float>(v)) + 62);
        ASSERT_EQ(avx2::noisePower(v), want) << std::hexfloat << v;
    }
}
#endif
