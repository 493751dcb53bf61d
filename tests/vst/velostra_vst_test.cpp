// The plug-in as a host sees it, driven only through the binary interface. The same suite runs
// against the Linux library natively and against both Windows libraries under wine:
//   velostra_vst_tests --plugin=PATH --reference=PATH [gtest flags]
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cross_target_scenario.h"
#include "host_float_mode.h"
#include "plugin_fixture.h"

// Declared extern by the fixture header and filled by main() before the tests start, since
// SetUpTestSuite() opens pluginPath.
std::string pluginPath, referencePath;

namespace {

// What a new instance holds, in parameter order: Density, Highpas, Output, Dry/Wet.
const float kDefaults[4] = {0.0f, 0.0f, 1.0f, 1.0f};

using Buffers32 = std::vector<std::vector<float>>;
using Buffers64 = std::vector<std::vector<double>>;

// Two channels filled with one value. For outputs, a value such as 7.0 or 9.0 marks the samples
// the plug-in has not written.
template <typename Sample>
std::vector<std::vector<Sample>> stereo(size_t frames, Sample value) {
    return std::vector<std::vector<Sample>>(2, std::vector<Sample>(frames, value));
}

// Two channels of the scenario's input, converted to the sample type. The seed is a copy, so the
// same seed gives the same signal in each call. It must not be 0: the shift-and-xor step turns 0
// into 0, and the whole signal would be silence.
template <typename Sample>
std::vector<std::vector<Sample>> signal(size_t frames, uint32_t seed) {
    std::vector<double> l, r;
    scenario::input(l, r, static_cast<int32_t>(frames), seed);
    return {std::vector<Sample>(l.begin(), l.end()), std::vector<Sample>(r.begin(), r.end())};
}

}  // namespace

TEST_F(VelostraVst, EntryAndRecord) {
    // On Linux and Windows `main` is VSTPluginMain again, for older hosts; a Mac bundle has only
    // VSTPluginMain.
    if (library->isMacBundle()) {
        EXPECT_NE(library->symbol("VSTPluginMain"), nullptr);
        EXPECT_EQ(library->symbol("main"), nullptr);
    } else {
        // Equal here also means present: the library's constructor has already found at least one
        // of the two names, so both cannot be null.
        EXPECT_EQ(library->symbol("VSTPluginMain"), library->symbol("main"));
    }
    auto e = fresh();
    const AEffect* r = e->record();
    EXPECT_EQ(r->magic, 0x56737450);
    EXPECT_EQ(r->numPrograms, 0);
    EXPECT_EQ(r->numParams, 4);
    EXPECT_EQ(r->numInputs, 2);
    EXPECT_EQ(r->numOutputs, 2);
    // In VST 2.4 terms 0x1030 is 0x10 + 0x20 + 0x1000: processReplacing, state kept as chunks, and
    // processDoubleReplacing. The editor bit, 1, is clear.
    EXPECT_EQ(r->flags, 0x1030);
    EXPECT_EQ(r->uniqueID, 0x766C7261);
    EXPECT_EQ(r->version, 1);
    EXPECT_EQ(r->initialDelay, 0);
    EXPECT_NE(r->object, nullptr);
    EXPECT_NE(r->processReplacing, nullptr);
    EXPECT_NE(r->processDoubleReplacing, nullptr);

    // The old accumulating call does nothing at all.
    auto in = stereo<float>(8, 0.5f), out = stereo<float>(8, 0.25f);
    float* ins[] = {in[0].data(), in[1].data()};
    float* outs[] = {out[0].data(), out[1].data()};
    e->record()->process(e->record(), ins, outs, 8);
    // An accumulating call would add to the 0.25 and a replacing one would overwrite it, so
    // unchanged buffers rule out both.
    EXPECT_EQ(out, stereo<float>(8, 0.25f));
    // Closed by hand to see the result; the destructor then sends nothing more.
    EXPECT_EQ(e->close(), 1);
}

TEST_F(VelostraVst, HostThatAnswersVersionZeroGetsNoInstanceAndNoSeedIsDrawn) {
    vsthost::setHostVersionAnswer(0);
    // The sequence restarts before the refused attempt. Had that attempt drawn a pair of seeds,
    // `first` would show draws 2 and 3 below instead of 0 and 1.
    std::srand(1);
    EXPECT_THROW(vsthost::Effect refused(*library), std::runtime_error);
    // The answer is global, so it has to be restored for the instances that follow. EXPECT_THROW
    // does not end the test when it fails, so this line is reached either way.
    vsthost::setHostVersionAnswer(kVstVersion);

    // Two instances in a row take successive draws; a 64-bit call with Dry/Wet 0 on digital
    // silence shows the seeds, as silence is replaced by the noise state times 1.18e-17.
    vsthost::Effect first(*library), second(*library);
    for (auto* e : {&first, &second}) e->setParameter(3, 0.0f);
    auto in = stereo<double>(1, 0.0);
    for (int i = 0; i < 2; ++i) {
        // One frame is enough, as the first sample shows the noise state before it moves on.
        auto out = stereo<double>(1, 9.0);
        (i == 0 ? first : second).process(in, out, 1);
        // The state starts as the draw negated modulo 2^32. With the Windows draw 41 that is
        // 4294967255, and times 1.18e-17 it gives about 5.07e-8. The unsigned 0u makes the
        // subtraction wrap as the state does.
        EXPECT_EQ(out[0][0], static_cast<double>(0u - scenario::kFirstDraws[2 * i]) * 1.18e-17);
        EXPECT_EQ(out[1][0], static_cast<double>(0u - scenario::kFirstDraws[2 * i + 1]) * 1.18e-17);
    }
}

TEST_F(VelostraVst, IdentityTextsStayWithinTheirLimits) {
    auto e = fresh();
    const struct {
        VstInt32 opcode, index;
        const char* text;
        size_t limit;
        VstIntPtr result;
    } cases[] = {
        {effGetEffectName, 0, "Velostra", 32, 1},
        {effGetVendorString, 0, "quillhaven", 64, 1},
        {effGetProductString, 0, "quillhaven Velostra", 64, 1},
        {effGetProgramName, 0, "Default", 24, 0},
        {effGetParamName, 1, "Highpas", 8, 0},
        {effGetParamLabel, 2, "", 8, 0},
        {effGetParamDisplay, 0, "-1.00000", 8, 0},
    };
    for (const auto& c : cases) {
        unsigned char buffer[256];
        // 0xAA is neither a terminator nor part of the expected texts, so the bytes the plug-in
        // did not write can be told apart.
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(e->dispatch(c.opcode, c.index, 0, buffer), c.result) << c.text;
        EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.text);
        // A text may fill `limit` characters with its terminator at index `limit`; from the next
        // byte on the buffer must be untouched. "-1.00000" uses all 8, so its zero is at index 8.
        for (size_t i = c.limit + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAA) << c.text << " byte " << i;
        // This holds for short texts too: "Velostra" ends at byte 8, yet byte 32 must be zero as
        // well, so the plug-in has to write the terminator at the limit itself.
        EXPECT_EQ(buffer[c.limit], 0) << c.text;
    }
    const auto vendorVersion = e->dispatch(effGetVendorVersion);
    // 1000 splits into 1, 0 and 0, which reads "1.0.0"; the units digit takes no part in the text.
    // The scheme has room for one digit each in the second and third place.
    EXPECT_EQ(vendorVersion, 1000);
    // ... which is the project's version, a digit a number.
    EXPECT_EQ(std::to_string(vendorVersion / 1000) + "." + std::to_string(vendorVersion / 100 % 10) + "." +
                  std::to_string(vendorVersion / 10 % 10),
              VELOSTRA_VERSION);
    // Category 1 is an effect in VST 2.4; an instrument would answer 2.
    EXPECT_EQ(e->dispatch(effGetPlugCategory), 1);
}

// The names are matched whole and with their case: a changed case, a trailing space and the empty
// text all get -1, a plain no. The answer 0, which would mean "don't know", is not given for any
// of these.
TEST_F(VelostraVst, CanDoAnswersExactlyItsThreeCapabilities) {
    auto e = fresh();
    const struct {
        const char* text;
        VstIntPtr answer;
    } cases[] = {{"x2in2out", 1},
                 {"plugAsSend", 1},
                 {"plugAsChannelInsert", 1},
                 {"X2IN2OUT", -1},
                 {"plugAsSend ", -1},
                 {"receiveVstMidiEvent", -1},
                 {"bypass", -1},
                 {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(e->canDo(c.text), c.answer) << '"' << c.text << '"';
    // A null text is answered like an unknown one and must not be read.
    EXPECT_EQ(e->dispatch(effCanDo, 0, 0, nullptr), -1);
}

// The cases run in order on one instance, and some lean on those before them. effOpen comes a
// second time here, as the constructor has already sent it, and effGetProgram after effSetProgram
// 3 must still say 0. Parameter 99 does not exist, yet counts as automatable, as the index is not
// looked at for that answer.
TEST_F(VelostraVst, KitDefaultAnswers) {
    auto e = fresh();
    const struct {
        VstInt32 opcode, index;
        VstIntPtr value, answer;
    } cases[] = {{effOpen, 0, 0, 0},
                 {effGetProgram, 0, 0, 0},
                 {effSetProgram, 0, 3, 0},
                 {effGetProgram, 0, 0, 0},
                 {effIdentify, 0, 0, 0x4E764566},
                 {effCanBeAutomated, 0, 0, 1},
                 {effCanBeAutomated, 3, 0, 1},
                 {effCanBeAutomated, 99, 0, 1},
                 {effGetTailSize, 0, 0, 0},
                 {effGetVstVersion, 0, 0, 2400},
                 {effGetCurrentMidiProgram, 0, 0, -1},
                 {effSetTotalSampleToProcess, 0, 123456, 123456},
                 {effMainsChanged, 0, 1, 0},
                 {effMainsChanged, 0, 0, 0},
                 {effSetBlockSize, 0, 64, 0},
                 {effEditOpen, 0, 0, 0},
                 {effEditIdle, 0, 0, 0},
                 {effSetBypass, 0, 1, 0},
                 {effProcessEvents, 0, 0, 0},
                 {200, 0, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(e->dispatch(c.opcode, c.index, c.value), c.answer) << "opcode " << c.opcode;

    void* rect = &rect;
    EXPECT_EQ(e->dispatch(effEditGetRect, 0, 0, &rect), 0);
    // Both start as an address that is not null, so the nulls expected below can only have been
    // written by the plug-in.
    void* inputArrangement = &rect;
    void* outputArrangement = &rect;
    // This opcode has two results: the address for the input arrangement travels in the integer
    // argument and the one for the output in the pointer.
    EXPECT_EQ(
        e->dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&inputArrangement), &outputArrangement),
        0);
    EXPECT_EQ(inputArrangement, nullptr);
    EXPECT_EQ(outputArrangement, nullptr);
}

TEST_F(VelostraVst, ParameterNamesAndValueTexts) {
    auto e = fresh();
    const char* names[] = {"Density", "Highpas", "Output", "Dry/Wet"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e->text(effGetParamName, i), names[i]);
        EXPECT_EQ(e->text(effGetParamLabel, i), "");
    }
    // Density is shown as 5 * value - 1, so 0.7 reads 2.5; the others are shown as they are.
    // Numbers get 8 characters, so a minus sign costs a decimal, and digits beyond are cut and not
    // rounded: 0.7f is 0.69999999 and reads "0.699999". Negative zero loses its sign. A finite
    // value too large for the field reads "Huge!", which keeps it apart from "inf".
    const struct {
        int index;
        float value;
        const char* text;
    } cases[] = {{0, 0.0f, "-1.00000"},
                 {0, 0.1f, "-0.50000"},
                 {0, 0.2f, "0.000000"},
                 {0, 0.7f, "2.500000"},
                 {0, 1.0f, "4.000000"},
                 {1, 0.0f, "0.000000"},
                 {2, 0.5f, "0.500000"},
                 {3, 0.7f, "0.699999"},
                 {1, 0.0001f, "0.000099"},
                 {2, 1.0f, "1.000000"},
                 {3, -0.0f, "0.000000"},
                 {1, -0.25f, "-0.25000"},
                 {2, 123.5f, "123.5000"},
                 {3, 1e9f, "Huge!"},
                 {1, -1e8f, "Huge!"},
                 {2, std::numeric_limits<float>::quiet_NaN(), "nan"},
                 {0, std::numeric_limits<float>::quiet_NaN(), "nan"},
                 {3, std::numeric_limits<float>::infinity(), "inf"},
                 {1, -std::numeric_limits<float>::infinity(), "-inf"},
                 {0, -std::numeric_limits<float>::infinity(), "-inf"}};
    for (const auto& c : cases) {
        // The texts follow the value as it was set, outside 0..1 too, since no clamping takes
        // place on the way in.
        e->setParameter(c.index, c.value);
        EXPECT_EQ(e->text(effGetParamDisplay, c.index), c.text) << c.index << " = " << c.value;
    }
}

TEST_F(VelostraVst, ParametersOutsideTheSetSelectNothing) {
    auto e = fresh();
    for (VstInt32 index : {4, -1, 1000}) {
        e->setParameter(index, 0.5f);
        EXPECT_EQ(e->getParameter(index), 0.0f);
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            char buffer[16];
            // Filled without a terminator, and compared below over its full 16 bytes, so a single
            // zero written by the plug-in would show.
            std::memset(buffer, 'x', sizeof buffer);
            e->dispatch(opcode, index, 0, buffer);
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x')) << opcode;
        }
    }
    // Writes to the indices 4, -1 and 1000 must not have landed in a neighbouring parameter
    // either.
    const float defaults[] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e->getParameter(i), defaults[i]);
    e->setParameter(2, 1.5f);  // stored unchanged, no clamping
    EXPECT_EQ(e->getParameter(2), 1.5f);
}

TEST_F(VelostraVst, StateChunk) {
    auto e = fresh();
    // Four little-endian floats in parameter order, where 1.0f is 0x3F800000 and so reads 00 00 80
    // 3F. The variable hides the fixture's fresh() for the rest of this test, so the instance has
    // to be made before it.
    const std::vector<unsigned char> fresh = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F};
    EXPECT_EQ(e->chunk(true), fresh);
    // A request for the bank gives the same bytes as one for the program; there is one state.
    EXPECT_EQ(e->chunk(false), fresh);

    // Loading a chunk clamps, unlike setParameter: -0.5 becomes 0 and 2 becomes 1, and the next
    // chunk carries the clamped values.
    const float stored[] = {-0.5f, 2.0f, 0.25f, 1.0f};
    EXPECT_EQ(e->setChunk(stored, 16), 0);
    const float clamped[] = {0.0f, 1.0f, 0.25f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e->getParameter(i), clamped[i]);
    auto bytes = e->chunk();
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), clamped, 16), 0);

    // The 1.5 goes into the chunk as it was stored and is brought to 1 when the chunk is loaded,
    // so saving and loading need not return the same value for a parameter out of range.
    e->setParameter(2, 1.5f);
    bytes = e->chunk();
    float carried[4];
    std::memcpy(carried, bytes.data(), 16);
    EXPECT_EQ(carried[2], 1.5f);
    e->setChunk(bytes.data(), 16, false);
    EXPECT_EQ(e->getParameter(2), 1.0f);

    // The buffer stays the instance's; two reads in a row give the same bytes.
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(e->dispatch(effGetChunk, 0, 0, &first), 16);
    EXPECT_EQ(e->dispatch(effGetChunk, 0, 0, &second), 16);
    EXPECT_EQ(std::memcmp(first, second, 16), 0);
}

TEST_F(VelostraVst, DamagedOrMissingChunksAreHandledSafely) {
    auto e = fresh();
    const float values[] = {0.6f, 0.3f, 0.4f, 0.2f};
    // Values that differ from the defaults and from the chunks below, so that both a reset and a
    // partial load would show in the check after the loop.
    e->setChunk(values, 16);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // What cannot be a chunk of the plug-in's changes nothing at all.
    const unsigned char bigEndianDefaults[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0};
    // One bad value refuses the whole chunk, whichever place it is in. The rows hold values that
    // are not finite, subnormal floats, and numbers more than a thousand from zero; a chunk with
    // three good values must not be taken in part.
    const float damaged[][4] = {{nan, 0.5f, 0.5f, 0.5f},           {0.5f, 0.5f, inf, 0.5f},
                                {0.5f, 1e-40f, 0.5f, 0.5f},        {1e-45f, 1e-44f, 1e-43f, 1e-42f},
                                {0.5f, 0.5f, 0.5f, 1e30f},         {-2000.0f, 0.5f, 0.5f, 0.5f},
                                {0.5f, 0.5f, 0.5f, -3.4028235e38f}};
    // Read in little-endian order, 3F 80 00 00 is the float with the bits 0x0000803F, about
    // 4.6e-41. That is subnormal, which is how a chunk in the wrong byte order is recognised.
    EXPECT_EQ(e->setChunk(bigEndianDefaults, 16), 0);
    for (const auto& chunk : damaged) EXPECT_EQ(e->setChunk(chunk, 16), 0);
    const float longer[] = {0.9f, 0.8f, 0.7f, 0.1f, 123.0f};
    // Sizes below 16 are refused whole, even at 15 bytes, where three floats are complete. The
    // pointer is good in all four calls, so the size alone decides.
    for (VstIntPtr size : {15, 8, 0, -16}) EXPECT_EQ(e->setChunk(longer, size), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e->getParameter(i), values[i]) << i;
    // Bytes past the first 16 are left alone; values within a thousand are clamped.
    e->setChunk(longer, 20);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e->getParameter(i), longer[i]) << i;
    // The edges of what is accepted: -1000 is still within the limit and is clamped to 0, and
    // 2e-38 lies just above the smallest normal float, about 1.18e-38, so it is kept as it is.
    const float loud[] = {-1000.0f, 999.0f, -0.0f, 2e-38f};
    e->setChunk(loud, 16);
    EXPECT_EQ(e->getParameter(0), 0.0f);
    EXPECT_EQ(e->getParameter(1), 1.0f);
    EXPECT_EQ(e->getParameter(3), 2e-38f);
    // Null pointers: nothing is read or written.
    EXPECT_EQ(e->dispatch(effSetChunk, 0, 16, nullptr), 0);
    EXPECT_EQ(e->dispatch(effGetChunk, 0, 0, nullptr), 0);
    for (VstInt32 opcode : {effGetEffectName, effGetVendorString, effGetProductString, effGetProgramName,
                            effSetProgramName, effGetParamName, effGetParamDisplay, effGetParamLabel}) {
        EXPECT_EQ(e->dispatch(opcode, 0, 0, nullptr), 0) << opcode;
    }
    // The null chunk above must not have reset the state.
    EXPECT_EQ(e->getParameter(3), 2e-38f);
}

// A finite value beyond 0..1 is stored as sent but processed as the nearer end of the range, so
// that no value a host can send overflows the curves.
TEST_F(VelostraVst, FiniteValuesBeyondTheRangeAreProcessedAsItsEnds) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct {
        float sent[4], processed[4];
    } cases[] = {
        {{-kMax, 0.3f, 0.8f, 0.7f}, {0.0f, 0.3f, 0.8f, 0.7f}},
        {{kMax, kMax, kMax, kMax}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {{1e30f, -1e30f, 2.0f, -1.0f}, {1.0f, 0.0f, 1.0f, 0.0f}},
        {{2.0f, 1.5f, -1e30f, 1e30f}, {1.0f, 1.0f, 0.0f, 1.0f}},
        {{-kMax, 0.5f, kMax, -kMax}, {0.0f, 0.5f, 1.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        // fresh() restarts rand(), so both instances get the same noise seeds and any difference
        // in the output comes from the parameters.
        auto sent = fresh();
        auto processed = fresh();  // the same seeds
        for (int i = 0; i < 4; ++i) {
            sent->setParameter(i, c.sent[i]);
            processed->setParameter(i, c.processed[i]);
        }
        EXPECT_EQ(sent->getParameter(0), c.sent[0]);
        auto in32 = signal<float>(512, 50);
        auto in64 = signal<double>(512, 51);
        auto got32 = stereo<float>(512, 0.0f), want32 = got32;
        auto got64 = stereo<double>(512, 0.0), want64 = got64;
        // Both instances must make the same calls in the same order, as the noise and the highpass
        // run on from the 32-bit block into the 64-bit one.
        sent->process(in32, got32, 512);
        processed->process(in32, want32, 512);
        sent->process(in64, got64, 512);
        processed->process(in64, want64, 512);
        EXPECT_EQ(got32, want32) << c.sent[0] << " " << c.sent[1] << " " << c.sent[2] << " " << c.sent[3];
        EXPECT_EQ(got64, want64) << c.sent[0] << " " << c.sent[1] << " " << c.sent[2] << " " << c.sent[3];
        // Two infinities of the same sign compare equal, so the agreement above would not reveal
        // an overflow that both instances share.
        for (const auto& channel : got32)
            for (float x : channel) ASSERT_TRUE(std::isfinite(x));
    }
}

// The host's values are stored as sent, but a value that is not a number is processed as the
// parameter's default, and a sample rate that is not a positive number leaves the last good one.
TEST_F(VelostraVst, NonFiniteParametersAndRatesAreReadAsDefaultsAndTheLastGoodRate) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto damaged = fresh();
    auto sane = fresh();  // the same seeds
    // The good rate goes to both first, so that there is one to fall back on; the four bad rates
    // then go to `damaged` alone.
    for (auto* e : {damaged.get(), sane.get()}) e->setSampleRate(48000);
    for (float rate : {0.0f, nan, -44100.0f, inf}) damaged->setSampleRate(rate);
    const float values[] = {nan, inf, -inf, nan};
    // `sane` keeps its defaults untouched. Equal outputs therefore mean that nan, inf, -inf and
    // nan were processed as 0, 0, 1 and 1, and -inf for Output not as the lower end of its range.
    for (int i = 0; i < 4; ++i) damaged->setParameter(i, values[i]);
    EXPECT_TRUE(std::isnan(damaged->getParameter(0)));
    EXPECT_EQ(damaged->getParameter(2), -inf);
    // The second block starts from the state the first one left, so a bad value that had got into
    // the highpass memory would show there.
    for (int block = 0; block < 2; ++block) {
        auto in32 = signal<float>(256, 30 + block);
        auto in64 = signal<double>(256, 40 + block);
        auto got32 = stereo<float>(256, 0.0f), want32 = got32;
        auto got64 = stereo<double>(256, 0.0), want64 = got64;
        damaged->process(in32, got32, 256);
        sane->process(in32, want32, 256);
        damaged->process(in64, got64, 256);
        sane->process(in64, want64, 256);
        EXPECT_EQ(got32, want32);
        EXPECT_EQ(got64, want64);
        for (float x : got32[0]) ASSERT_TRUE(std::isfinite(x));
    }
}

TEST_F(VelostraVst, ProgramNameIsCutAt24Characters) {
    auto e = fresh();
    char name[] = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    EXPECT_EQ(e->dispatch(effSetProgramName, 0, 0, name), 0);
    // The letters a to x are the first 24, and the terminator follows at index 24.
    EXPECT_EQ(e->text(effGetProgramName), "abcdefghijklmnopqrstuvwx");
    // Exactly 24 characters with no terminator within reach: only those 24 are taken.
    char exact[24];
    std::memcpy(exact, "ABCDEFGHIJKLMNOPQRSTUVWX", 24);
    e->dispatch(effSetProgramName, 0, 0, exact);
    EXPECT_EQ(e->text(effGetProgramName), "ABCDEFGHIJKLMNOPQRSTUVWX");
    // The program name is not part of the state.
    const float values[] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Loading a state must leave the name alone, so a host has to store the name by itself.
    e->setChunk(values, 16);
    EXPECT_EQ(e->text(effGetProgramName), "ABCDEFGHIJKLMNOPQRSTUVWX");
}

// The audio thread processes while host threads set and read parameters, value texts, program
// names and chunks. Every value read back is one that was written whole.
TEST_F(VelostraVst, ControlThreadsBesideTheAudioThreadSeeWholeValues) {
    auto e = fresh();
    AEffect* record = e->record();
    // Each of the eight numbers is used for one parameter, and none is a default. A value that
    // turns up at a wrong index is therefore counted, as is one put together from the bytes of two
    // writes.
    const float values[2][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.7f, 0.6f, 0.9f, 0.8f}};
    // Both are exactly 24 characters long, so neither is cut, and a reply that mixes them matches
    // neither.
    const char* names[2] = {"first program name, long", "SECOND PROGRAM NAME LONG"};
    std::atomic<bool> stop{false};
    // The threads count their failures here, and the one expectation after the joins reports them.
    std::atomic<int> torn{0};
    // The defaults count as written, since a thread may read a parameter before the first write
    // reaches it.
    auto isWritten = [&](int index, float v) {
        return v == values[0][index] || v == values[1][index] || v == kDefaults[index];
    };

    // Calls the record directly with pointers set up once, so the loop allocates nothing between
    // blocks.
    std::thread audio([&] {
        auto in = signal<float>(256, 50);
        auto out = stereo<float>(256, 0.0f);
        float* ins[] = {in[0].data(), in[1].data()};
        float* outs[] = {out[0].data(), out[1].data()};
        for (int block = 0; !stop; ++block) {
            record->processReplacing(record, ins, outs, 256);
            // Even blocks check the left channel and odd ones the right.
            for (float x : out[block % 2]) torn += !std::isfinite(x);
        }
    });
    std::vector<std::thread> control;
    for (int k = 0; k < 2; ++k) {
        control.emplace_back([&, k] {  // parameters and their texts
            char text[64];
            for (int i = 0; i < 4000; ++i) {
                const int index = (i + k) % 4;
                // Four rounds in a row take one set of values, the next four the other. The second
                // thread is one parameter ahead, so both threads write all four parameters.
                record->setParameter(record, index, values[(i / 4) % 2][index]);
                // The other thread or a loaded chunk may have written in between, so the value
                // read need not be the one just set; it has to be one of those allowed at this
                // index.
                torn += !isWritten(index, record->getParameter(record, index));
                record->dispatcher(record, effGetParamDisplay, index, 0, text, 0.0f);
            }
        });
        control.emplace_back([&, k] {  // program names
            char name[64];
            for (int i = 0; i < 4000; ++i) {
                record->dispatcher(record, effSetProgramName, 0, 0, const_cast<char*>(names[(i + k) % 2]), 0.0f);
                record->dispatcher(record, effGetProgramName, 0, 0, name, 0.0f);
                // As with the parameters, the other thread's name is a valid answer here, but a
                // blend of the two is not.
                torn += std::strcmp(name, names[0]) != 0 && std::strcmp(name, names[1]) != 0;
            }
        });
        // One thread asks for the bank and the other for the program. The four floats may come
        // from different writes; it is each float that has to be whole.
        control.emplace_back([&, k] {  // chunks, copied as a host copies them
            for (int i = 0; i < 4000; ++i) {
                void* data = nullptr;
                float copy[4];
                if (record->dispatcher(record, effGetChunk, k, 0, &data, 0.0f) != 16) ++torn;
                std::memcpy(copy, data, sizeof copy);
                for (int index = 0; index < 4; ++index) torn += !isWritten(index, copy[index]);
                // Now and then the copy is loaded back, so that loading also runs beside the audio
                // thread. It holds values already checked, so the set of allowed values does not
                // grow.
                if (i % 64 == 0) record->dispatcher(record, effSetChunk, k, 16, copy, 0.0f);
            }
        });
    }
    for (auto& t : control) t.join();
    // Set after the control threads have ended, so the audio thread processes for as long as they
    // run.
    stop = true;
    audio.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(VelostraVst, InPlaceSplitAndSeparateCallsAgree) {
    const auto input = signal<float>(1000, 99);
    auto whole = fresh();
    auto split = fresh();
    auto inPlace = fresh();
    // The three instances have equal seeds, rate and parameters, so the way the buffers are passed
    // is the one thing that differs.
    for (auto* e : {whole.get(), split.get(), inPlace.get()}) {
        e->setSampleRate(48000);
        e->setParameter(0, 0.7f);
        e->setParameter(1, 0.3f);
    }
    auto in = input;
    auto outWhole = stereo<float>(1000, 0.0f);
    whole->process(in, outWhole, 1000);
    EXPECT_EQ(in, input) << "inputs are read only";

    auto outSplit = stereo<float>(1000, 0.0f);
    {
        float* ins[] = {in[0].data(), in[1].data()};
        float* outs[] = {outSplit[0].data(), outSplit[1].data()};
        // 613 and 387 frames make up the 1000. The second call has to go on with the noise and
        // highpass state of the first, or the outputs part at frame 613.
        split->record()->processReplacing(split->record(), ins, outs, 613);
        float* ins2[] = {in[0].data() + 613, in[1].data() + 613};
        float* outs2[] = {outSplit[0].data() + 613, outSplit[1].data() + 613};
        split->record()->processReplacing(split->record(), ins2, outs2, 387);
    }
    EXPECT_EQ(outSplit, outWhole);

    auto buffers = input;
    float* same[] = {buffers[0].data(), buffers[1].data()};
    // Inputs and outputs are the same memory, so an input sample must be read before the output in
    // its place is written.
    inPlace->record()->processReplacing(inPlace->record(), same, same, 1000);
    EXPECT_EQ(buffers, outWhole);
}

TEST_F(VelostraVst, FrameCountsAndUntouchedSamples) {
    auto e = fresh();
    e->setParameter(1, 0.5f);
    auto in = signal<double>(64, 5);
    // A count of zero or below must write nothing. The buffers are full of 7.0, so a loop that
    // took a negative count as a large unsigned one would show.
    for (VstInt32 frames : {0, -1, -512}) {
        auto out = stereo<double>(64, 7.0);
        e->process(in, out, frames);
        EXPECT_EQ(out, stereo<double>(64, 7.0)) << frames;
    }
    auto out = stereo<double>(64, 7.0);
    // Frames 0 to 39 are written, and 40 to 63 must keep the marker, although the buffers have
    // room for them.
    e->process(in, out, 40);
    for (int i = 40; i < 64; ++i) {
        EXPECT_EQ(out[0][i], 7.0);
        EXPECT_EQ(out[1][i], 7.0);
    }
    for (int i = 0; i < 40; ++i) EXPECT_NE(out[0][i], 7.0);
}

TEST_F(VelostraVst, AlternatingPrecisionsContinueOneState) {
    // One instance alternating 32- and 64-bit calls against one that stays with 64-bit: the noise
    // sequence (which also replaces the silent and tiny inputs) and the highpass carry across, so
    // the 64-bit blocks agree exactly and the 32-bit blocks are the same values rounded (the dither
    // moves none of these).
    auto alternating = fresh();
    auto only64 = fresh();
    for (auto* e : {alternating.get(), only64.get()}) e->setParameter(1, 0.4f);
    for (int block = 0; block < 4; ++block) {
        const auto exact = signal<float>(128, 1000 + block);  // float values, so both paths see the same input
        Buffers64 in = {std::vector<double>(exact[0].begin(), exact[0].end()),
                        std::vector<double>(exact[1].begin(), exact[1].end())};
        auto expected = stereo<double>(128, 0.0);
        only64->process(in, expected, 128);
        // Blocks 0 and 2 are 32-bit, 1 and 3 are 64-bit. The odd ones need exact agreement, so a
        // state rounded to float during the 32-bit block before could show here.
        if (block % 2) {
            auto out = stereo<double>(128, 0.0);
            alternating->process(in, out, 128);
            EXPECT_EQ(out, expected) << block;
        } else {
            Buffers32 in32 = exact;
            auto out = stereo<float>(128, 0.0f);
            alternating->process(in32, out, 128);
            for (int i = 0; i < 128; ++i) {
                ASSERT_EQ(out[0][i], static_cast<float>(expected[0][i])) << block << " " << i;
                ASSERT_EQ(out[1][i], static_cast<float>(expected[1][i])) << block << " " << i;
            }
        }
    }
}

namespace {

// Blocks whose bits depend on the mode: a highpass cube that is subnormal as a float, an Output
// gain that is one, products in the subnormal range, samples that are not numbers.
template <typename Sample>
std::vector<std::vector<std::vector<Sample>>> processUnder(vsthost::Effect& e, hostmode::Mode mode) {
    // The second row's highpass, 1e-13, has the cube 1e-39, below the smallest normal float of
    // about 1.18e-38; flushing would make it 0. In the fourth row the gain 3e-36 is normal, but
    // times a sample of 1e-3 it gives 3e-39, which is not.
    const struct {
        float highpass, output, density;
        Sample level;
    } blocks[] = {{0.5f, 1.0f, 0.7f, 0.5},
                  {1e-13f, 1.0f, 0.7f, 0.5},
                  {0.3f, 1e-39f, 0.1f, 0.25},
                  {0.0f, 3e-36f, 0.2f, static_cast<Sample>(1e-3)},
                  {0.2f, 1.0f, 0.9f, std::numeric_limits<Sample>::quiet_NaN()}};
    std::vector<std::vector<std::vector<Sample>>> outputs;
    uint32_t block = 0;
    for (const auto& b : blocks) {
        e.setParameter(0, b.density);
        e.setParameter(1, b.highpass);
        e.setParameter(2, b.output);
        // The seeds 70 to 74 depend on the row alone, so each instance and mode gets the same
        // input.
        auto in = signal<Sample>(300, 70 + block++);
        // Each third sample, from the first on, takes the row's level; the rest keep the random
        // signal, so both kinds meet in one block.
        for (auto& channel : in)
            for (size_t i = 0; i < channel.size(); i += 3) channel[i] = b.level;
        auto out = stereo<Sample>(300, Sample(0));
        const auto [before, after] = hostmode::under(mode, [&] { e.process(in, out, 300); });
        EXPECT_EQ(after, before) << std::hex << "the host's mode " << before << " is back";
        outputs.push_back(out);
    }
    return outputs;
}

// Samples whose bits differ; NaNs compare by their bits too.
template <typename Sample>
size_t differingSamples(const std::vector<std::vector<std::vector<Sample>>>& a,
                        const std::vector<std::vector<std::vector<Sample>>>& b) {
    // Comparing bits also tells 0.0 from -0.0, which are equal by value. The loops take their
    // sizes from `a`, so `b` must have the same shape, as two results of processUnder() have.
    size_t differing = 0;
    for (size_t k = 0; k < a.size(); ++k)
        for (size_t c = 0; c < a[k].size(); ++c)
            for (size_t i = 0; i < a[k][c].size(); ++i)
                differing += std::memcmp(&a[k][c][i], &b[k][c][i], sizeof(Sample)) != 0;
    return differing;
}

}  // namespace

// The output is specified in round-to-nearest without flushing; a host's audio thread may be in
// any mode, and the plug-in gives the same bits whatever it is, and leaves it as it was.
TEST_F(VelostraVst, HostFloatingPointModesChangeNoBit) {
    auto reference = fresh();
    // The 64-bit run goes on from the state the 32-bit run left. The loop below keeps that order
    // on its instances, or their bits could not be compared.
    const auto want32 = processUnder<float>(*reference, hostmode::kStandard);
    const auto want64 = processUnder<double>(*reference, hostmode::kStandard);
    for (hostmode::Mode mode : hostmode::hostModes()) {
        auto e = fresh();
        EXPECT_EQ(differingSamples(processUnder<float>(*e, mode), want32), 0u) << std::hex << mode;
        EXPECT_EQ(differingSamples(processUnder<double>(*e, mode), want64), 0u) << std::hex << mode;
    }
}

TEST_F(VelostraVst, ScenarioMatchesTheCoreBitForBit) {
    std::FILE* f = std::fopen(referencePath.c_str(), "rb");
    ASSERT_NE(f, nullptr) << referencePath;
    std::vector<double> reference;
    // The reference is raw doubles, a left and a right sample for each frame. An incomplete pair
    // at the end is dropped and then shows up as a wrong count.
    double pair[2];
    while (std::fread(pair, sizeof pair, 1, f) == 1) reference.insert(reference.end(), pair, pair + 2);
    std::fclose(f);

    auto e = fresh();
    // input() moves this seed on, so the calls form one long signal. The reference must have been
    // made from the same start value.
    uint32_t seed = 0x2545F491u;
    // Runs on through all the calls, as the reference is one sequence with no marks between them.
    size_t at = 0;
    std::vector<double> l, r;
    for (const scenario::Call& c : scenario::calls()) {
        // The first two calls have rate 0 and so test the rate a new instance starts with.
        if (c.sampleRate != 0) e->setSampleRate(c.sampleRate);
        e->setParameter(0, c.density);
        e->setParameter(1, c.highpass);
        e->setParameter(2, c.output);
        e->setParameter(3, c.dryWet);
        scenario::input(l, r, c.frames, seed);
        std::vector<double> got;
        if (c.precision == 32) {
            Buffers32 in = {std::vector<float>(l.begin(), l.end()), std::vector<float>(r.begin(), r.end())};
            auto out = stereo<float>(c.frames, 0.0f);
            e->process(in, out, c.frames);
            // A float widens to double without loss, so one reference in doubles serves both
            // precisions. The call of 0 frames adds nothing here, but it is still made and must
            // not disturb the state.
            for (int32_t i = 0; i < c.frames; ++i) got.insert(got.end(), {out[0][i], out[1][i]});
        } else {
            Buffers64 in = {l, r};
            auto out = stereo<double>(c.frames, 0.0);
            e->process(in, out, c.frames);
            for (int32_t i = 0; i < c.frames; ++i) got.insert(got.end(), {out[0][i], out[1][i]});
        }
        for (size_t i = 0; i < got.size(); ++i, ++at) {
            // Comes before the comparison so that a short reference ends the test and is not read
            // past its end.
            ASSERT_LT(at, reference.size());
            ASSERT_EQ(std::memcmp(&got[i], &reference[at], sizeof(double)), 0)
                << "call at " << c.sampleRate << " Hz, density " << c.density << ", value " << i;
        }
    }
    // Catches a reference that is too long. The calls add up to 3426 frames, so it must hold 6852
    // doubles.
    EXPECT_EQ(at, reference.size());
}

// InitGoogleTest() takes its own flags out of argv first, and the loop then picks the two paths
// from what is left.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // rfind() from position 0 matches at the start alone, and 9 and 12 are the lengths of the
        // two prefixes. Other arguments are passed over, and a repeated option overrides the
        // earlier one.
        if (a.rfind("--plugin=", 0) == 0) pluginPath = a.substr(9);
        if (a.rfind("--reference=", 0) == 0) referencePath = a.substr(12);
    }
    // Both paths are required, even when a filter leaves out the test that reads the reference.
    if (pluginPath.empty() || referencePath.empty()) {
        std::fprintf(stderr, "usage: %s --plugin=PATH --reference=PATH [gtest flags]\n", argv[0]);
        // 2 differs from the 1 that RUN_ALL_TESTS() returns on a failed test, so a script can tell
        // a wrong call from a failure.
        return 2;
    }
    return RUN_ALL_TESTS();
}
