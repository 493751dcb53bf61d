// The Audio Unit through the platform's public calls only, as a host drives it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "au_host.h"
#include "bits_digest.h"
#include "host_float_mode.h"
#include "reference_model.h"

using auhost::Planar;
using auhost::Unit;

namespace {

// glibc's rand() after srand(1).
constexpr uint32_t kDraws[] = {1804289383u, 846930886u, 1681692777u, 1714636915u, 1957747793u, 424238335u};

// Noise that is the same for the same arguments, with exact zeros at frames 0, 41, 82 and so on,
// and 3e-24 at multiples of 67 that are not multiples of 41. Both lie below the 1.18e-23 under
// which the kernels put noise in place of a sample, so that branch is exercised by every longer
// signal.
Planar signal(size_t channels, size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.5f);
    Planar p(channels, std::vector<float>(frames));
    for (auto& c : p)
        for (size_t i = 0; i < frames; ++i) c[i] = (i % 41 == 0) ? 0.0f : (i % 67 == 0) ? 3e-24f : d(rng);
    return p;
}

// The kit's rule for every render: denormals flushed (and, on x86, read as zero).
#if defined(__aarch64__)
constexpr hostmode::Mode kFlushing = 1u << 24;  // FZ
#else
constexpr hostmode::Mode kFlushing = 0x8040u;  // FTZ, DAZ
#endif

// What the kernels must give: one channel each, with the render's floating-point modes.
struct KernelModel {
    // Carried from one run to the next, so a series of runs models a series of renders; a reset
    // unit needs a new model.
    std::vector<reference::Channel> channels;
    explicit KernelModel(std::initializer_list<uint32_t> draws) {
        // The noise state starts as the negated draw in 32-bit arithmetic: 1804289383 becomes
        // 4294967296 - 1804289383 = 2490677913. The highpass starts from 0.
        for (uint32_t r : draws) channels.push_back({0.0, 0u - r});
    }
    // Needs at least one input channel, channels of equal length (the output takes its length from
    // the first) and no more channels than the model was given draws.
    Planar run(const reference::AuSettings& s, const Planar& in) {
        Planar out(in.size(), std::vector<float>(in[0].size()));
        // The model runs with the same flushing bits as the unit's render; otherwise denormal
        // intermediate results could differ between the two.
        hostmode::under(hostmode::current() | kFlushing, [&] {
            for (size_t c = 0; c < in.size(); ++c) {
                reference::auKernel(s, channels[c], in[c].data(), out[c].data(), static_cast<int>(in[c].size()), 1);
            }
        });
        return out;
    }
};

// The unit's output against the model's. The model adds its noise in x87 extended precision;
// where there is none (aarch64), the output must instead have the bits the x86-64 build gave for
// the same case, which that build checked against the model and wrote (VELOSTRA_AU_DIGESTS_OUT).
void expectModel(const Planar& got, const Planar& model) {
    static std::map<std::string, int> calls;
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The key counts the calls within a test: its first comparison is "#0", the next "#1". Adding,
    // removing or reordering calls of expectModel in a test therefore moves the digests recorded
    // for the later ones.
    const std::string key = test + "#" + std::to_string(calls[test]++);
    BitsDigest digest;
    for (const auto& channel : got) digest.add(channel.data(), channel.size());
    digest.recordOrCheck(key, "VELOSTRA_AU_DIGESTS_OUT", "VELOSTRA_AU_DIGESTS");
#if !defined(__aarch64__)
    // A failed ASSERT here leaves this function but not the calling test, which goes on with its
    // next statement.
    ASSERT_EQ(got.size(), model.size());
    for (size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), model[c].size());
        for (size_t i = 0; i < got[c].size(); ++i)
            ASSERT_EQ(got[c][i], model[c][i]) << key << ": channel " << c << ", frame " << i;
    }
#else
    static_cast<void>(model);
#endif
}

// A unit whose seeds are known. The member is opened before the body runs, so nothing it might
// draw while opening counts; the kernels draw in initialize(), which the caller must reach without
// another use of rand() in between.
struct Opened {
    Unit unit;
    explicit Opened(UInt32 channels = 2, bool interleaved = false, Float64 rate = 44100.0) {
        std::srand(1);
        EXPECT_EQ(unit.setFormats(channels, interleaved, rate), noErr);
    }
};

// The sample rate in the settings is not a parameter: the caller has to open the unit at the same
// rate for the model to agree.
void setAll(Unit& u, const reference::AuSettings& s) {
    u.setParameter(0, s.density);
    u.setParameter(1, s.highpass);
    u.setParameter(2, s.output);
    u.setParameter(3, s.dryWet);
}

}  // namespace

// Uses a bare Unit, with no format or parameter set, so the values read are the ones the unit
// opens with.
TEST(AudioUnit, FreshUnitDefaultsVersionAndComponent) {
    Unit u;
    const float defaults[] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (UInt32 id = 0; id < 4; ++id) EXPECT_EQ(u.parameter(id), defaults[id]);
    EXPECT_EQ(CallComponentVersion(u.get()), 0x10000);
    EXPECT_EQ(CallComponentCanDo(u.get(), kAudioUnitRenderSelect), 1);
    EXPECT_EQ(CallComponentCanDo(u.get(), 0x13), 0);
    UInt32 version = 0;
    AudioComponentGetVersion(auhost::velostraComponent(), &version);
    // 0x10000 splits into 1, 0 and 0, so the check below compares "1.0.0" with the version the
    // build was given.
    EXPECT_EQ(version, 0x10000u);
    // ... which is the project's version, a byte or more a number.
    EXPECT_EQ(std::to_string(version >> 16) + "." + std::to_string(version >> 8 & 0xFF) + "." +
                  std::to_string(version & 0xFF),
              VELOSTRA_VERSION);
    AudioComponentDescription d{};
    AudioComponentGetDescription(auhost::velostraComponent(), &d);
    EXPECT_EQ(d.componentType, static_cast<OSType>(kAudioUnitType_Effect));
}

// Initialising draws one seed per channel, in channel order, and only when the formats fit each
// other. The seed is made visible by feeding zeros, which the kernel replaces with its noise state
// scaled by 1.18e-17.
TEST(AudioUnit, KernelsFollowTheChannelCountAndSeedInChannelOrder) {
    const struct {
        UInt32 in, out;
        OSStatus status;
    } cases[] = {{2, 2, noErr},
                 {1, 1, noErr},
                 {6, 6, noErr},
                 {2, 1, kAudioUnitErr_FormatNotSupported},
                 {1, 2, kAudioUnitErr_FormatNotSupported},
                 {0, 0, kAudioUnitErr_FormatNotSupported}};
    for (const auto& c : cases) {
        Unit u;
        // Seeded after the unit is open and before initialize(), so the first draw belongs to
        // channel 0.
        std::srand(1);
        ASSERT_EQ(u.setFormat(kAudioUnitScope_Input, c.in), noErr);
        // Either scope takes its format by itself; a mismatch such as 2 in and 1 out, or no
        // channels at all, is refused later, by initialize().
        ASSERT_EQ(u.setFormat(kAudioUnitScope_Output, c.out), noErr);
        EXPECT_EQ(u.initialize(), c.status) << c.in << " -> " << c.out;
        u.setParameter(3, 0.0f);  // the dry value only: the substitute for silence shows each seed
        u.setInput(Planar(c.out, std::vector<float>(4, 0.0f)));
        Planar out;
        if (c.status != noErr) {
            EXPECT_EQ(u.render(4, out), kAudioUnitErr_Uninitialized);
            // The failed initialize() must have drawn nothing, so the first number after srand(1)
            // is still to come.
            EXPECT_EQ(std::rand(), static_cast<int>(kDraws[0])) << "no kernel was reset";
            continue;
        }
        ASSERT_EQ(u.render(4, out), noErr);
        ASSERT_EQ(out.size(), c.out);
        for (UInt32 ch = 0; ch < c.out; ++ch) {
            // For channel 0 this is 2490677913 * 1.18e-17, about 2.94e-8. Only frame 0 shows the
            // seed itself, as the state moves on with each frame.
            EXPECT_EQ(out[ch][0], static_cast<float>(static_cast<double>(0u - kDraws[ch]) * 1.18e-17)) << ch;
        }
    }
}

// Compares the unit with the model over densities of both signs, the highpass off, partly on and
// full, and several rates. The last set lies outside all four published ranges, and unit and model
// must treat it alike.
TEST(AudioUnit, KernelOutputMatchesThePlainFormulation) {
    const reference::AuSettings settings[] = {{0.0f, 0.0f, 1.0f, 1.0f, 44100},  {-1.0f, 0.0f, 1.0f, 1.0f, 44100},
                                              {1.0f, 0.0f, 1.0f, 1.0f, 48000},  {2.5f, 0.3f, 0.8f, 0.7f, 96000},
                                              {-0.5f, 0.9f, 1.0f, 1.0f, 22050}, {0.4f, 1.0f, 1.0f, 1.0f, 16000},
                                              {4.5f, -0.25f, 1.2f, 1.5f, 44100}};
    for (const auto& s : settings) {
        Opened o(2, false, s.sampleRate);
        ASSERT_EQ(o.unit.initialize(), noErr);
        setAll(o.unit, s);
        // Lives outside the block loop: the noise and the highpass memory must run on from one
        // render to the next, as they do in the unit.
        KernelModel model{kDraws[0], kDraws[1]};
        for (int block = 0; block < 3; ++block) {
            // The seeds 10, 11 and 12 give three different blocks, the same three for each of the
            // settings.
            const Planar in = signal(2, 512, 10 + block);
            o.unit.setInput(in);
            Planar out;
            ASSERT_EQ(o.unit.render(512, out), noErr);
            SCOPED_TRACE("density " + std::to_string(s.density));
            expectModel(out, model.run(s, in));
        }
    }
}

// At neutral drive with Output 18631/32768 the input 1801/1024 mixes to exactly the midpoint
// between two floats, 1 - 2^-25 (= 31 * 601 * 1801 / 2^25); the noise then decides the rounding.
// At frame 7490 of the first seed, only the extended-precision sum rounds up.
TEST(AudioUnit, ExtendedPrecisionNoiseDecidesAtARoundingBoundary) {
    Opened o(1);
    ASSERT_EQ(o.unit.initialize(), noErr);
    const reference::AuSettings s{0.0f, 0.0f, 18631.0f / 32768.0f, 1.0f, 44100};
    setAll(o.unit, s);
    const Planar in(1, std::vector<float>(8192, 1801.0f / 1024.0f));
    o.unit.setInput(in);
    Planar got(1);
    // Eight renders of 1024 frames use up the 8192 frames of the one setInput(), while the model
    // below takes them in a single run; so the result must not depend on where the blocks end.
    for (int block = 0; block < 8; ++block) {
        Planar out;
        ASSERT_EQ(o.unit.render(1024, out), noErr);
        got[0].insert(got[0].end(), out[0].begin(), out[0].end());
    }
    expectModel(got, KernelModel{kDraws[0]}.run(s, in));
    // The two floats around 1 - 2^-25 are 1 - 2^-24 and 1, so 1.0 means that this sum was rounded
    // up.
    EXPECT_EQ(got[0][7490], 1.0f);
#if !defined(__aarch64__)  // the model's own claim, in its x87 arithmetic
    uint32_t state = 0u - kDraws[0];
    for (int i = 0; i <= 7490; ++i) state = reference::xorshift(state);
    EXPECT_EQ(reference::dither(0x1.ffffffp-1, state), 0x1.fffffep-1f) << "a double sum would round down";
#endif
}

// At the default settings a sample either comes out bit for bit or, when its magnitude is below
// 1.18e-23, is replaced by noise. The inputs sit on both sides of that limit: -1.17e-23 is
// replaced and 1.2e-23 passes.
TEST(AudioUnit, DefaultsPassFiniteInputUnchangedButReplaceTinySamples) {
    Opened o(1);
    ASSERT_EQ(o.unit.initialize(), noErr);
    Planar in{{0.5f, -0.25f, 1e-30f, 0.0f, 3.0f, -1.17e-23f, 1.2e-23f, 1e-40f}};
    o.unit.setInput(in);
    Planar out;
    ASSERT_EQ(o.unit.render(8, out), noErr);
    uint32_t state = 0u - kDraws[0];
    for (size_t i = 0; i < in[0].size(); ++i) {
        const bool tiny = std::fabs(static_cast<double>(in[0][i])) < 1.18e-23;
        const float expected = tiny ? static_cast<float>(static_cast<double>(state) * 1.18e-17) : in[0][i];
        EXPECT_EQ(out[0][i], expected) << i;
        // The state advances for every frame, not just for replaced ones: the 1e-30 at index 2
        // gets the seed after two steps, although the two samples before it passed unchanged.
        state = reference::xorshift(state);
    }
}

// A reset, like a new initialisation, draws new seeds and clears the highpass memory, but leaves
// the parameters alone. The new models start with zero memory, so anything left over from the
// first render would show in the comparison.
TEST(AudioUnit, UninitializeAndInitializeOrResetStartAfresh) {
    Opened o(2);
    ASSERT_EQ(o.unit.initialize(), noErr);
    const reference::AuSettings s{0.5f, 0.4f, 1.0f, 1.0f, 44100};
    setAll(o.unit, s);
    Planar out, in = signal(2, 256, 3);
    o.unit.setInput(in);
    ASSERT_EQ(o.unit.render(256, out), noErr);

    ASSERT_EQ(AudioUnitReset(o.unit.get(), kAudioUnitScope_Global, 0), noErr);  // draws 3 and 4
    // The same signal again, rewound; without this the pull would run past its 256 frames and
    // deliver silence.
    o.unit.setInput(in);
    ASSERT_EQ(o.unit.render(256, out), noErr);
    expectModel(out, KernelModel{kDraws[2], kDraws[3]}.run(s, in));
    EXPECT_EQ(o.unit.parameter(0), 0.5f) << "parameters survive a reset";

    ASSERT_EQ(AudioUnitUninitialize(o.unit.get()), noErr);
    // Between the two calls the unit has no kernels, so a render must fail instead of using the
    // old ones.
    EXPECT_EQ(o.unit.render(256, out), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(o.unit.initialize(), noErr);  // fresh kernels: draws 5 and 6
    o.unit.setInput(in);
    ASSERT_EQ(o.unit.render(256, out), noErr);
    expectModel(out, KernelModel{kDraws[4], kDraws[5]}.run(s, in));
    EXPECT_EQ(o.unit.parameter(1), 0.4f);
}

// A render of no frames at all still has an effect on the state: with the highpass at 0 the kernel
// clears the filter's memory. Turning the highpass on again must then start from zero.
TEST(AudioUnit, ZeroFramesStillClearsTheHighpassWhenItIsOff) {
    Opened o(1);
    ASSERT_EQ(o.unit.initialize(), noErr);
    const reference::AuSettings on{0.0f, 0.5f, 1.0f, 1.0f, 44100};
    setAll(o.unit, on);
    KernelModel model{kDraws[0]};
    Planar out, in = signal(1, 100, 4);
    o.unit.setInput(in);
    ASSERT_EQ(o.unit.render(100, out), noErr);
    // Run for its effect on the model's state; the first render's output is not compared.
    model.run(on, in);
    o.unit.setParameter(1, 0.0f);
    ASSERT_EQ(o.unit.render(0, out), noErr);
    // Just the filter memory is cleared. The noise state stays, because no frame was processed to
    // advance it.
    model.channels[0].memory = 0.0;  // what the empty call must have done
    o.unit.setParameter(1, 0.5f);
    in = signal(1, 100, 5);
    o.unit.setInput(in);
    ASSERT_EQ(o.unit.render(100, out), noErr);
    expectModel(out, model.run(on, in));
}

// Asks for both values before the unit is initialised, since a host may query them then; they do
// not depend on the rate.
TEST(AudioUnit, LatencyAndTailAreZeroAtEveryRate) {
    for (Float64 rate : {44100.0, 96000.0}) {
        Opened o(2, false, rate);
        EXPECT_EQ(o.unit.float64(kAudioUnitProperty_Latency), 0.0);
        EXPECT_EQ(o.unit.float64(kAudioUnitProperty_TailTime), 0.0);
        // Starts as true, so the check below shows that the call wrote false.
        Boolean writable = true;
        UInt32 size = 0;
        EXPECT_EQ(AudioUnitGetPropertyInfo(o.unit.get(), kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &size,
                                           &writable),
                  noErr);
        EXPECT_EQ(size, 8u);
        EXPECT_FALSE(writable);
    }
}

// Bypass hands the input on exactly, including the zeros and tiny samples that the kernels would
// replace with noise. It is run with in-place processing on and off, as the samples may take a
// different way through the unit.
TEST(AudioUnit, BypassPassesInputAndLeavingItResets) {
    for (UInt32 inPlace : {1u, 0u}) {
        Opened o(2);
        ASSERT_EQ(o.unit.setUInt32(kAudioUnitProperty_InPlaceProcessing, inPlace), noErr);
        ASSERT_EQ(o.unit.initialize(), noErr);
        const reference::AuSettings s{1.0f, 0.3f, 1.0f, 1.0f, 44100};
        setAll(o.unit, s);
        // Set after initialize(), which has already used draws 1 and 2; that is why the reset on
        // leaving bypass gets draws 3 and 4.
        ASSERT_EQ(o.unit.setUInt32(kAudioUnitProperty_BypassEffect, 1), noErr);
        const Planar in = signal(2, 300, 6);
        o.unit.setInput(in);
        Planar out;
        ASSERT_EQ(o.unit.render(300, out), noErr);
        EXPECT_EQ(out, in);
        ASSERT_EQ(o.unit.setUInt32(kAudioUnitProperty_BypassEffect, 0), noErr);  // resets: draws 3 and 4
        o.unit.setInput(in);
        ASSERT_EQ(o.unit.render(300, out), noErr);
        expectModel(out, KernelModel{kDraws[2], kDraws[3]}.run(s, in));
    }
}

// The samples must not depend on how the buffers are arranged. One expected result serves for all
// the cases, because Opened seeds rand() afresh and each unit so gets the same two draws.
TEST(AudioUnit, InPlaceSeparateLentInterleavedAndPlanarBuffersAgree) {
    const reference::AuSettings s{2.0f, 0.2f, 0.9f, 0.8f, 48000};
    const Planar in = signal(2, 1000, 7);
    const Planar want = KernelModel{kDraws[0], kDraws[1]}.run(s, in);
    const struct {
        bool interleaved;
        UInt32 inPlace;
        // When set, the host passes null data pointers and reads the result from the buffers the
        // unit puts in their place.
        bool lend;
    } cases[] = {{false, 1, false}, {false, 0, false}, {true, 1, false}, {true, 0, false}, {false, 1, true}};
    for (const auto& c : cases) {
        Opened o(2, c.interleaved, 48000);
        ASSERT_EQ(o.unit.setUInt32(kAudioUnitProperty_InPlaceProcessing, c.inPlace), noErr);
        ASSERT_EQ(o.unit.initialize(), noErr);
        setAll(o.unit, s);
        o.unit.setInput(in);
        Planar out;
        ASSERT_EQ(o.unit.render(1000, out, nullptr, c.lend), noErr);
        SCOPED_TRACE("interleaved " + std::to_string(c.interleaved) + ", in place " + std::to_string(c.inPlace));
        expectModel(out, want);
    }
}

// Covers the silence flag in both directions: input marked as silent marks the output, and input
// that merely holds zeros must not.
TEST(AudioUnit, SilentInputKeepsTheKitsVerdict) {
    for (UInt32 inPlace : {1u, 0u}) {
        Opened o(2);
        ASSERT_EQ(o.unit.setUInt32(kAudioUnitProperty_InPlaceProcessing, inPlace), noErr);
        ASSERT_EQ(o.unit.initialize(), noErr);
        // The second argument makes the callback raise the silence flag along with its zeros.
        o.unit.setInput(Planar(2, std::vector<float>(64, 0.0f)), true);
        AudioUnitRenderActionFlags flags = 0;
        Planar out;
        ASSERT_EQ(o.unit.render(64, out, &flags), noErr);
        EXPECT_TRUE(flags & kAudioUnitRenderAction_OutputIsSilence);
        // In place the kernels' small non-zero output stays; otherwise the kit zeroes it.
        for (const auto& channel : out)
            for (float x : channel) EXPECT_EQ(x != 0.0f, inPlace == 1u);

        o.unit.setInput(Planar(2, std::vector<float>(64, 0.0f)), false);
        // Set beforehand on purpose: the unit has to clear a flag left over in the caller's word,
        // since the noise that replaces the zeros makes the output non-zero.
        flags = kAudioUnitRenderAction_OutputIsSilence;
        ASSERT_EQ(o.unit.render(64, out, &flags), noErr);
        EXPECT_FALSE(flags & kAudioUnitRenderAction_OutputIsSilence);
        for (const auto& channel : out)
            for (float x : channel) EXPECT_NE(x, 0.0f);
    }
}

// Walks one unit through the calls a render refuses, in an order that matters: not yet
// initialised, then initialised with the default slice, then a larger slice, and last with its
// input taken away.
TEST(AudioUnit, RenderErrorsAndSliceLimit) {
    Opened o(2);
    Planar out;
    o.unit.setInput(signal(2, 2000, 8));
    EXPECT_EQ(o.unit.render(64, out), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(o.unit.initialize(), noErr);
    // 1156 frames is the slice size a unit starts with, so this is the largest render allowed and
    // 1157 is the first one refused.
    EXPECT_EQ(o.unit.render(1156, out), noErr);
    EXPECT_EQ(o.unit.render(1157, out), kAudioUnitErr_TooManyFramesToProcess);
    // Unlike the formats, the slice size may be changed while the unit is initialised.
    ASSERT_EQ(o.unit.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, 2048), noErr);
    EXPECT_EQ(o.unit.render(2048, out), noErr);
    EXPECT_EQ(o.unit.setFormats(1), kAudioUnitErr_Initialized) << "formats change only while uninitialised";

    // A buffer list that does not match the output format.
    std::vector<float> one(64);
    // One mono buffer of 64 * 4 = 256 bytes, where this planar stereo unit needs two buffers.
    AudioBufferList list{1, {{1, 256, one.data()}}};
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(AudioUnitRender(o.unit.get(), &flags, &ts, 0, 64, &list), paramErr);
    EXPECT_EQ(AudioUnitRender(o.unit.get(), &flags, nullptr, 0, 64, &list), paramErr);

    // Without an input there is nothing to pull.
    ASSERT_EQ(
        AudioUnitSetProperty(o.unit.get(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, nullptr, 0),
        noErr);
    EXPECT_EQ(o.unit.render(64, out), kAudioUnitErr_NoConnection);

    // A non-float format is refused outright.
    Unit fresh;
    // Two channels of 16-bit integers, so 4 bytes a frame. The unit is a new one, because an
    // initialised unit would refuse any change of format and hide the reason tested here.
    AudioStreamBasicDescription pcm16{
        44100, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 4, 1, 4, 2, 16, 0};
    EXPECT_EQ(AudioUnitSetProperty(fresh.get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &pcm16,
                                   sizeof pcm16),
              kAudioUnitErr_FormatNotSupported);
}

// Looks at the modes from the inside, through the value the input callback records while the unit
// pulls, and from the outside, by comparing the thread's modes before and after the render.
TEST(AudioUnit, RenderRunsWithFlushToZeroAndRestoresTheModes) {
    Opened o(1);
    ASSERT_EQ(o.unit.initialize(), noErr);
    o.unit.setInput(signal(1, 32, 9));
    const hostmode::Mode before = hostmode::current();
    Planar out;
    ASSERT_EQ(o.unit.render(32, out), noErr);
    // Masked, so that other mode bits may have any value but all the flushing bits must be set.
    EXPECT_EQ(o.unit.source().modeDuringPull & kFlushing, kFlushing);
    EXPECT_EQ(hostmode::current(), before);
}

// Chains two units. The source is bypassed and so delivers its input exactly, which lets the
// effect's output be compared with the model fed by that same signal. The connection takes the
// place of the effect's own callback, which would have given silence.
TEST(AudioUnit, ConnectionToAnotherUnitIsPulled) {
    // `effect` is declared last and so destroyed first, which keeps the connected source open as
    // long as the effect may refer to it.
    Opened source(2), effect(2);
    ASSERT_EQ(source.unit.initialize(), noErr);
    ASSERT_EQ(source.unit.setUInt32(kAudioUnitProperty_BypassEffect, 1), noErr);
    const Planar in = signal(2, 200, 11);
    source.unit.setInput(in);
    AudioUnitConnection connection{source.unit.get(), 0, 0};
    ASSERT_EQ(AudioUnitSetProperty(effect.unit.get(), kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                                   &connection, sizeof connection),
              noErr);
    // Initialising the source used the first two draws; seeding again gives the effect the ones
    // the model expects.
    std::srand(1);
    ASSERT_EQ(effect.unit.initialize(), noErr);
    Planar out;
    ASSERT_EQ(effect.unit.render(200, out), noErr);
    expectModel(out, KernelModel{kDraws[0], kDraws[1]}.run({}, in));
}

// The input setters reach the input element they name, on the input scope only; the render still
// pulls the callback the host gave input 0.
TEST(AudioUnit, InputSettersAnswerForTheirScopeAndElementOnly) {
    Opened o(1);
    AudioUnit unit = o.unit.get();
    // Returns an error, so if one of the refused calls below installed it after all, the final
    // render would fail.
    const AURenderCallbackStruct callback{[](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                             AudioBufferList*) -> OSStatus { return -1; },
                                          nullptr};
    // Stays uninitialised for the same purpose: a connection to it that took effect would make the
    // render fail.
    Unit other;
    const AudioUnitConnection connection{other.get(), 0, 0};
    const struct {
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus status;
    } cases[] = {{kAudioUnitScope_Input, 1, kAudioUnitErr_InvalidElement},
                 {kAudioUnitScope_Input, 0xFFFFFFFF, kAudioUnitErr_InvalidElement},
                 {kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidScope},
                 {kAudioUnitScope_Output, 0, kAudioUnitErr_InvalidScope}};
    for (const auto& c : cases) {
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, c.scope, c.element, &callback,
                                       sizeof callback),
                  c.status)
            << c.scope << "/" << c.element;
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MakeConnection, c.scope, c.element, &connection,
                                       sizeof connection),
                  c.status)
            << c.scope << "/" << c.element;
    }
    // A null value of size 0 removes an input, and that form too must be refused for an element
    // that does not exist.
    for (AudioUnitPropertyID id : {kAudioUnitProperty_SetRenderCallback, kAudioUnitProperty_MakeConnection}) {
        EXPECT_EQ(AudioUnitSetProperty(unit, id, kAudioUnitScope_Input, 1, nullptr, 0), kAudioUnitErr_InvalidElement);
    }
    // A unit that pulled itself would recurse without end.
    const AudioUnitConnection itself{unit, 0, 0};
    EXPECT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &itself, sizeof itself),
        kAudioUnitErr_InvalidPropertyValue);

    ASSERT_EQ(o.unit.initialize(), noErr);
    const Planar in = signal(1, 64, 14);
    o.unit.setInput(in);
    Planar out;
    // Succeeds, and gives the model's output, just when the callback installed by the Unit
    // constructor is still the one in use.
    ASSERT_EQ(o.unit.render(64, out), noErr);
    expectModel(out, KernelModel{kDraws[0]}.run({}, in));
}

// A slice size the kit cannot hold buffers for is refused and leaves the old size and buffers.
TEST(AudioUnit, RefusedSliceSizeKeepsTheOldOne) {
    Opened o(2);
    ASSERT_EQ(o.unit.initialize(), noErr);
    // Two sizes too large for any buffer, and zero; after a refusal the size read back must be the
    // 1156 from before.
    for (UInt32 frames : {0xFFFFFFFFu, 0x80000000u, 0u}) {
        EXPECT_NE(o.unit.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr) << frames;
        UInt32 now = 0, size = sizeof now;
        ASSERT_EQ(AudioUnitGetProperty(o.unit.get(), kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                                       0, &now, &size),
                  noErr);
        EXPECT_EQ(now, 1156u);
    }
    o.unit.setInput(signal(2, 8192, 15));
    Planar out;
    EXPECT_EQ(o.unit.render(8192, out), kAudioUnitErr_TooManyFramesToProcess);
    // With `lend` the output lands in the unit's own buffers, so this render fails or overruns if
    // the refused sizes had released or shrunk them.
    EXPECT_EQ(o.unit.render(1156, out, nullptr, true), noErr) << "the kit's own buffers still hold a whole slice";
    // Uninitialised, a size is only recorded; initialising then fails the same way.
    Opened later(2);
    EXPECT_EQ(later.unit.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, 0xFFFFFFFFu), noErr);
    EXPECT_EQ(later.unit.initialize(), memFullErr);
    // A failed initialize() leaves the unit uninitialised but usable: a smaller size can be
    // recorded and the next attempt works.
    EXPECT_EQ(later.unit.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, 4096), noErr);
    EXPECT_EQ(later.unit.initialize(), noErr);
}

// A value that cannot be used in part is refused when the caller's buffer is too small, while a
// plain number is cut to fit. The second half covers sample rates no format may have.
TEST(AudioUnit, SmallerCallsAndValuesAreRefused) {
    Unit u;
    // The saved state is an object: half a reference would be worthless, and its owner lost.
    unsigned char half[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    UInt32 size = sizeof half;
    EXPECT_EQ(AudioUnitGetProperty(u.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, half, &size),
              paramErr);
    // The marker byte must survive, which shows that the refused call wrote nothing to the buffer.
    EXPECT_EQ(half[0], 0xAB);
    // Plain values still come back cut to the caller's buffer.
    UInt32 slice = 0;
    // Two bytes of a four-byte number. 1156 is 0x0484 and fits in the lower two, so on a
    // little-endian machine the cut value still reads 1156.
    size = 2;
    EXPECT_EQ(AudioUnitGetProperty(u.get(), kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &slice,
                                   &size),
              noErr);
    EXPECT_EQ(slice, 1156u & 0xFFFFu);

    // Sample rates that are not normal positive numbers.
    for (Float64 rate :
         {1e-320, 0.0, -44100.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // 1e-320 is positive but denormal, below the smallest normal double of about 2.2e-308, so
        // a test for rate > 0 alone would let it through.
        EXPECT_EQ(u.setFormat(kAudioUnitScope_Output, 2, false, rate), kAudioUnitErr_FormatNotSupported) << rate;
    }
    EXPECT_EQ(u.float64(kAudioUnitProperty_Latency), 0.0);
}

// Conversions cut the fraction off, stop at the ends of the integer type and turn NaN into 0; the
// returned flag says whether the number came through without loss.
TEST(AudioUnit, NumbersConvertToIntegersBySaturating) {
    const struct {
        double value;
        SInt32 as32;
        SInt64 as64;
        // Whether both conversions are exact. 3e9 is the mixed case, too large for 32 bits but
        // exact in 64, so its 64-bit flag is checked by a condition of its own.
        bool exact;
    } cases[] = {{42.0, 42, 42, true},
                 {-7.0, -7, -7, true},
                 {2.5, 2, 2, false},
                 {1e300, INT32_MAX, INT64_MAX, false},
                 {-1e300, INT32_MIN, INT64_MIN, false},
                 {std::numeric_limits<double>::infinity(), INT32_MAX, INT64_MAX, false},
                 {std::numeric_limits<double>::quiet_NaN(), 0, 0, false},
                 {3e9, INT32_MAX, 3000000000, false}};
    for (const auto& c : cases) {
        CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &c.value);
        // No case converts to 1, so a call that leaves the variable alone fails the comparison,
        // including for NaN, where 0 is expected.
        SInt32 v32 = 1;
        SInt64 v64 = 1;
        const bool exact32 = CFNumberGetValue(n, kCFNumberSInt32Type, &v32);
        const bool exact64 = CFNumberGetValue(n, kCFNumberSInt64Type, &v64);
        EXPECT_EQ(v32, c.as32) << c.value;
        EXPECT_EQ(v64, c.as64) << c.value;
        // The second comparison guards the table itself: a value marked exact must also equal its
        // 32-bit column.
        EXPECT_EQ(exact32, c.exact && c.value == c.as32) << c.value;
        EXPECT_EQ(exact64, c.exact || c.value == 3e9) << c.value;
        CFRelease(n);
    }
}

// Checks what the unit publishes about its parameters and, just as much, what it leaves unwritten.
// The structures are filled with 0x5A beforehand, so a field the unit did not touch can be told
// from one it set to zero.
TEST(AudioUnit, ParameterTable) {
    Unit u;
    const struct {
        const char* name;
        float minimum, maximum, defaultValue;
    } table[] = {{"Density", -1.0f, 4.0f, 0.0f},
                 {"Highpass", 0.0f, 1.0f, 0.0f},
                 {"Output", 0.0f, 1.0f, 1.0f},
                 {"Dry/Wet", 0.0f, 1.0f, 1.0f}};
    for (UInt32 id = 0; id < 4; ++id) {
        AudioUnitParameterInfo info;
        std::memset(&info, 0x5A, sizeof info);
        const CFStringRef untouched = info.unitName;
        UInt32 size = sizeof info;
        ASSERT_EQ(
            AudioUnitGetProperty(u.get(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size),
            noErr);
        EXPECT_STREQ(info.name, table[id].name);
        char name[64];
        ASSERT_TRUE(CFStringGetCString(info.cfNameString, name, sizeof name, kCFStringEncodingUTF8));
        EXPECT_STREQ(name, table[id].name);
        EXPECT_EQ(info.unit, 0u);
        EXPECT_EQ(info.minValue, table[id].minimum);
        EXPECT_EQ(info.maxValue, table[id].maximum);
        EXPECT_EQ(info.defaultValue, table[id].defaultValue);
        // The readable and writable bits, 0xC0000000, plus 0x08000000, which the refused calls
        // below do not set.
        EXPECT_EQ(info.flags, 0xC8000000u);
        EXPECT_EQ(info.unitName, untouched);
        // Four fill bytes: the unit must not write this field, nor the unit name above.
        EXPECT_EQ(info.clumpID, 0x5A5A5A5Au);
    }

    // Refused calls still leave the readable/writable flags word, and nothing else.
    const struct {
        AudioUnitScope scope;
        UInt32 id;
    } refused[] = {{kAudioUnitScope_Global, 4}, {kAudioUnitScope_Input, 0}, {kAudioUnitScope_Output, 0}};
    for (const auto& r : refused) {
        AudioUnitParameterInfo info;
        std::memset(&info, 0x5A, sizeof info);
        UInt32 size = sizeof info;
        // The input and output scopes are valid for this property but have no parameters, so the
        // error concerns the parameter and not the scope.
        EXPECT_EQ(AudioUnitGetProperty(u.get(), kAudioUnitProperty_ParameterInfo, r.scope, r.id, &info, &size),
                  kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(info.flags, 0xC0000000u);
        EXPECT_EQ(static_cast<unsigned char>(info.name[0]), 0x5A);
        EXPECT_EQ(info.unit, 0x5A5A5A5Au);
    }

    UInt32 size = 0;
    ASSERT_EQ(
        AudioUnitGetPropertyInfo(u.get(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr),
        noErr);
    // Four IDs of four bytes each.
    ASSERT_EQ(size, 16u);
    AudioUnitParameterID ids[4];
    ASSERT_EQ(AudioUnitGetProperty(u.get(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size),
              noErr);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[3], 3u);
    ASSERT_EQ(
        AudioUnitGetPropertyInfo(u.get(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0, &size, nullptr),
        noErr);
    // An empty list is a successful answer of size 0, not an error.
    EXPECT_EQ(size, 0u);

    // The answer is the same for the existing IDs 0 and 3 and for 9, which does not exist, as the
    // property itself is not offered.
    for (UInt32 id : {0u, 3u, 9u}) {
        EXPECT_EQ(AudioUnitGetPropertyInfo(u.get(), kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global,
                                           id, &size, nullptr),
                  kAudioUnitErr_InvalidProperty);
        CFArrayRef strings = nullptr;
        size = sizeof strings;
        EXPECT_EQ(AudioUnitGetProperty(u.get(), kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, id,
                                       &strings, &size),
                  kAudioUnitErr_InvalidProperty);
        EXPECT_EQ(strings, nullptr);
    }
}

// Getting returns just what was set, even outside the published range; the limits come into play
// when a block is processed. The refused calls use an ID, an element and a scope that do not
// exist, and must leave the stored value alone.
TEST(AudioUnit, ParameterValuesAreStoredUnclampedAndAddressedStrictly) {
    Unit u;
    EXPECT_EQ(u.setParameter(0, 4.5f), noErr);
    EXPECT_EQ(u.setParameter(1, -0.25f), noErr);
    EXPECT_EQ(u.parameter(0), 4.5f);
    EXPECT_EQ(u.parameter(1), -0.25f);
    float value = 0;
    EXPECT_EQ(AudioUnitSetParameter(u.get(), 4, kAudioUnitScope_Global, 0, 1.0f, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitGetParameter(u.get(), 4, kAudioUnitScope_Global, 0, &value), kAudioUnitErr_InvalidParameter);
    // The ID is valid here and the element is not; the global scope has element 0 alone.
    EXPECT_EQ(AudioUnitGetParameter(u.get(), 0, kAudioUnitScope_Global, 1, &value), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitSetParameter(u.get(), 0, kAudioUnitScope_Global, 1, 1.0f, 0), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitGetParameter(u.get(), 0, kAudioUnitScope_Group, 0, &value), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(u.parameter(0), 4.5f);
}

// A value that is not a number, set by a host or restored from a damaged state, is kept as it is
// but processed as that parameter's published default.
TEST(AudioUnit, NonFiniteParametersAreProcessedAsTheirDefaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Unit damaged;
    // Infinity counts as not a number of use: a density of +inf is processed as the default 0, not
    // as the upper end of 4. The bad values reach the tested unit through a saved state, which
    // also shows that saving keeps them.
    const float values[] = {inf, nan, -inf, nan};
    for (UInt32 id = 0; id < 4; ++id) damaged.setParameter(id, values[id]);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(
        AudioUnitGetProperty(damaged.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
        noErr);
    Opened o(2);
    ASSERT_EQ(AudioUnitSetProperty(o.unit.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                   sizeof state),
              noErr);
    // The caller owns the state it was given, and the second unit must not need it once the
    // restoring call has returned.
    CFRelease(state);
    EXPECT_TRUE(std::isnan(o.unit.parameter(1)));
    EXPECT_EQ(o.unit.parameter(0), inf);
    ASSERT_EQ(o.unit.initialize(), noErr);
    const Planar in = signal(2, 512, 13);
    o.unit.setInput(in);
    Planar out;
    ASSERT_EQ(o.unit.render(512, out), noErr);
    // The published defaults, in the order density, highpass, output, dry/wet, followed by the
    // rate.
    expectModel(out, KernelModel{kDraws[0], kDraws[1]}.run({0.0f, 0.0f, 1.0f, 1.0f, 44100}, in));
}

// Events with a frame offset split one render into slices with different values. Here frames 0 to
// 99 run with output 0.25 and frames 100 to 255 with 0.75.
TEST(AudioUnit, ScheduledEventsSliceTheBuffer) {
    Opened o(1);
    ASSERT_EQ(o.unit.initialize(), noErr);
    AudioUnitParameterEvent events[2] = {};
    for (auto& e : events) {
        e.scope = kAudioUnitScope_Global;
        e.parameter = 2;  // Output
        e.eventType = kParameterEvent_Immediate;
    }
    // The first number is the frame in the next render's buffer at which the value starts to
    // apply.
    events[0].eventValues.immediate = {0, 0.25f};
    events[1].eventValues.immediate = {100, 0.75f};
    ASSERT_EQ(AudioUnitScheduleParameters(o.unit.get(), events, 2), noErr);
    EXPECT_EQ(o.unit.parameter(2), 0.75f) << "an immediate event sets the value at once";

    const Planar in = signal(1, 256, 12);
    o.unit.setInput(in);
    Planar out;
    ASSERT_EQ(o.unit.render(256, out), noErr);
    KernelModel model{kDraws[0]};
    // Both slices go through the same model, one after the other, so its noise must continue
    // across the split and not start again.
    Planar want = model.run({0.0f, 0.0f, 0.25f, 1.0f, 44100}, {{in[0].begin(), in[0].begin() + 100}});
    const Planar second = model.run({0.0f, 0.0f, 0.75f, 1.0f, 44100}, {{in[0].begin() + 100, in[0].end()}});
    want[0].insert(want[0].end(), second[0].begin(), second[0].end());
    expectModel(out, want);

    // The events belonged to that render; the next one runs whole with the current value.
    o.unit.setInput(in);
    ASSERT_EQ(o.unit.render(256, out), noErr);
    // The value from the last event stays in force, and the model runs on from the 256 frames it
    // has already processed.
    expectModel(out, model.run({0.0f, 0.0f, 0.75f, 1.0f, 44100}, in));
}

// Saves from one unit and restores into another, comparing floats for equality, so a state that
// rounded its values would fail. The last case is outside the ranges and must not be clamped on
// the way.
TEST(AudioUnit, ClassInfoRestoresValuesExactly) {
    const struct { float density, output; } cases[] = {{-0.5f, 0.25f}, {-1.0f, 1.0f}, {4.75f, -3.0f}};
    for (const auto& c : cases) {
        Unit saved;
        saved.setParameter(0, c.density);
        saved.setParameter(2, c.output);
        saved.setParameter(1, 0.1f);
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        ASSERT_EQ(
            AudioUnitGetProperty(saved.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
            noErr);
        ASSERT_NE(state, nullptr);
        for (const char* key : {"version", "type", "subtype", "manufacturer", "data", "name"}) {
            EXPECT_NE(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), __CFStringMakeConstantString(key)),
                      nullptr)
                << key;
        }
        Unit restored;
        ASSERT_EQ(AudioUnitSetProperty(restored.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                       sizeof state),
                  noErr);
        EXPECT_EQ(restored.parameter(0), c.density);
        EXPECT_EQ(restored.parameter(1), 0.1f);
        EXPECT_EQ(restored.parameter(2), c.output);
        // Not set above, so this is the default, saved along with the others.
        EXPECT_EQ(restored.parameter(3), 1.0f);
        CFRelease(state);
    }
}

// Tries a dictionary with nothing in it, then one whose data is incomplete. Either must be refused
// as a whole, without some of the values having been taken over.
TEST(AudioUnit, DamagedClassInfoIsRefusedAndChangesNothing) {
    Unit u;
    u.setParameter(0, 2.0f);
    CFMutableDictionaryRef bad = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                           &kCFTypeDictionaryValueCallBacks);
    // Refers to the same dictionary as `bad`, so the entries added further down are seen by the
    // second attempt.
    CFPropertyListRef state = bad;
    EXPECT_EQ(
        AudioUnitSetProperty(u.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state),
        kAudioUnitErr_InvalidPropertyValue);
    // A valid state whose data is cut short.
    CFPropertyListRef good = nullptr;
    UInt32 size = sizeof good;
    ASSERT_EQ(AudioUnitGetProperty(u.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &good, &size),
              noErr);
    // Borrowed from `good`, which must stay alive while it is used; it is not released on its own.
    CFDataRef data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(good), CFSTR("data")));
    CFDataRef cut = CFDataCreate(kCFAllocatorDefault, CFDataGetBytePtr(data), CFDataGetLength(data) - 3);
    for (const char* key : {"version", "subtype", "manufacturer"}) {
        const void* v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(good), __CFStringMakeConstantString(key));
        CFDictionarySetValue(bad, __CFStringMakeConstantString(key), v);
    }
    CFDictionarySetValue(bad, CFSTR("data"), cut);
    // Differs from the 2.0 held in the saved data, so a restore that went ahead in spite of the
    // missing bytes would be noticed.
    u.setParameter(0, 3.0f);
    EXPECT_EQ(
        AudioUnitSetProperty(u.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(u.parameter(0), 3.0f);
    CFRelease(cut);
    CFRelease(good);
    CFRelease(bad);
}

TEST(AudioUnit, TwoInstancesOpenedFromTwoThreadsBothWork) {
    // Registers the bundle on the test's own thread first, where an exception counts as a failed
    // test; thrown out of one of the threads below, it would end the process.
    auhost::velostraComponent();
    Planar outputs[2];
    OSStatus statuses[2] = {-1, -1};
    // Each thread writes just the elements with its own index, and they are read after both joins,
    // so no lock is needed.
    auto work = [&](int k) {
        Unit u;
        statuses[k] = u.setFormats(2);
        if (statuses[k] == noErr) statuses[k] = u.initialize();
        u.setInput(signal(2, 128, 20));
        if (statuses[k] == noErr) statuses[k] = u.render(128, outputs[k]);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(statuses[0], noErr);
    EXPECT_EQ(statuses[1], noErr);
    // Sizes are compared and samples are not: both units draw from the one rand(), so which seeds
    // a unit gets depends on how the threads interleave.
    ASSERT_EQ(outputs[0].size(), 2u);
    ASSERT_EQ(outputs[1].size(), 2u);
    EXPECT_EQ(outputs[0][0].size(), 128u);
}

// The render thread runs while host threads set and read parameters, their info and the saved
// state; every value read back is one that was written whole.
TEST(AudioUnit, ControlThreadsBesideTheRenderThreadSeeWholeValues) {
    Opened o(2);
    ASSERT_EQ(o.unit.initialize(), noErr);
    AudioUnit unit = o.unit.get();
    const float values[2][4] = {{-0.5f, 0.2f, 0.3f, 0.4f}, {2.5f, 0.6f, 0.9f, 0.8f}};
    const float defaults[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The defaults count as written too, because a state saved before the first change may be
    // restored after it.
    auto isWritten = [&](UInt32 id, float v) { return v == values[0][id] || v == values[1][id] || v == defaults[id]; };
    std::atomic<bool> stop{false};
    // Counts every kind of failure, from refused calls to samples that are not finite, and not
    // just torn values.
    std::atomic<int> torn{0};

    // The sole thread to touch the Unit object while the others run; they go through the
    // platform's calls on its handle.
    std::thread render([&] {
        const Planar in = signal(2, 256, 16);
        Planar out;
        while (!stop) {
            o.unit.setInput(in);
            torn += o.unit.render(256, out) != noErr;
            for (float x : out[0]) torn += !std::isfinite(x);
        }
    });
    std::vector<std::thread> control;
    for (int k = 0; k < 2; ++k) {
        // `k` is captured by value, since the loop changes it while the thread is running.
        control.emplace_back([&, k] {  // values and their info
            for (int i = 0; i < 3000; ++i) {
                const UInt32 id = (i + k) % 4;
                // For example, i = 5 and k = 1 give parameter 2 from the second set, 0.9. Reading
                // it back may give another thread's value, so the check asks whether it was
                // written at all, not whether it is this one.
                torn += AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, values[(i / 4) % 2][id], 0) != noErr;
                float v = 0;
                torn += AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v) != noErr || !isWritten(id, v);
                AudioUnitParameterInfo info;
                UInt32 size = sizeof info;
                torn += AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info,
                                             &size) != noErr;
            }
        });
        control.emplace_back([&] {  // the saved state, saved and restored as a host's presets are
            for (int i = 0; i < 300; ++i) {
                CFPropertyListRef state = nullptr;
                UInt32 size = sizeof state;
                torn += AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                             &size) != noErr;
                // This may put back values older than the ones another thread has just set, which
                // is allowed: they are still whole values from the table.
                torn += AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                             sizeof state) != noErr;
                CFRelease(state);
                Float64 latency = -1;
                size = sizeof latency;
                torn += AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency,
                                             &size) != noErr ||
                        latency != 0.0;
            }
        });
    }
    // The control threads end first and the render is stopped afterwards, so it goes on beside
    // them for their whole run.
    for (auto& t : control) t.join();
    stop = true;
    render.join();
    EXPECT_EQ(torn, 0);
    for (UInt32 id = 0; id < 4; ++id) EXPECT_TRUE(isWritten(id, o.unit.parameter(id)));
}
