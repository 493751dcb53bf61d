// What every format over the instance layer must do alike (the VST 3 and the CLAP), a table of
// cases run against each through a thin adapter (format_adapter.h): the VST 2's bits whatever the
// block cutting and the change points, the bypass, the parameter list and its texts, a state
// that always reloads, damaged states and refused rates, buses of other widths and crossed
// buffers. Each format's own calls (factories, interfaces, streams) stay in its own suite.
//   velostra_format_tests --vst3=BINARY --clap=BINARY --vst2=LIBRARY [gtest flags]
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "format_adapter.h"
#include "split_blocks.h"
#include "vst_host.h"

using conformance::Change;
using conformance::Format;
using conformance::kBypassId;
using splitblocks::sameBits;
using splitblocks::signal;
using splitblocks::Stereo;

namespace {

std::string vst3Path, clapPath, vst2Path;
std::unique_ptr<vsthost::PluginLibrary> library;
std::unique_ptr<Format> formats[2];

std::unique_ptr<vsthost::Effect> fresh2(float rate = 48000.0f) {
    std::srand(1);
    auto e = std::make_unique<vsthost::Effect>(*library);
    e->setSampleRate(rate);
    e->resume();
    return e;
}

template <typename Sample>
std::vector<Sample*> at(Stereo<Sample>& s, size_t frame) {
    return {s[0].data() + frame, s[1].data() + frame};
}

template <typename Sample>
void vst2Block(vsthost::Effect& e, const Stereo<Sample>& in, Stereo<Sample>& out, size_t start, int32_t frames,
               const std::vector<Change>& changes) {
    std::vector<splitblocks::ParameterChange> points;
    for (const Change& c : changes) points.push_back({c.id, c.frame, c.value});
    splitblocks::vst2Block(e, in, out, start, frames, points);
}

template <typename Sample>
void formatBlock(Format& f, Stereo<Sample>& in, Stereo<Sample>& out, size_t start, int32_t frames,
                 const std::vector<Change>& changes) {
    ASSERT_TRUE(f.process(at(in, start), at(out, start), frames, changes));
}

class Formats : public ::testing::TestWithParam<int> {
protected:
    Format& format() { return *formats[GetParam()]; }
};

std::string formatName(const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? "Vst3" : "Clap"; }

enum class Points { kNone, kFirst, kSecond, kMiddle, kLast, kBeyond, kSeveral };

// The changes of one block: values from a small generator, at the points the case asks for (in
// time order once sorted; of one parameter, in the order given).
std::vector<Change> changesFor(Points where, int32_t frames, uint32_t& state) {
    auto value = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) * (1.0 / 16777216.0);
    };
    auto id = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % 4;
    };
    const int32_t last = std::max(frames - 1, 0);
    switch (where) {
        case Points::kNone: return {};
        case Points::kFirst: return {{id(), 0, value()}};
        case Points::kSecond: return {{id(), std::min(1, last), value()}};
        case Points::kMiddle: return {{id(), frames / 2, value()}};
        case Points::kLast: return {{id(), last, value()}};
        case Points::kBeyond: return {{id(), frames + 10, value()}};
        default:
            return {{0, 0, value()},          {0, std::min(1, last), value()}, {1, frames / 3, value()},
                    {0, frames / 2, value()}, {2, frames / 2, value()},        {3, last, value()},
                    {1, last, value()}};
    }
}

template <typename Sample>
void expectSameAsVst2(Format& f, Points points, bool inPlace) {
    const std::vector<int32_t> blocks = {0, 1, 3, 7, 8, 63, 64, 65, 0, 512, 777, 4096, 65536, 2};
    size_t total = 0;
    for (int32_t b : blocks) total += static_cast<size_t>(b);
    const Stereo<Sample> in = signal<Sample>(total, 7);
    auto v2 = fresh2();
    ASSERT_TRUE(f.start(48000.0, sizeof(Sample) == 8));
    Stereo<Sample> out2(2, std::vector<Sample>(total)), outF = inPlace ? in : out2, inF = in;
    uint32_t state = 99;
    size_t start = 0;
    for (int32_t b : blocks) {
        std::vector<Change> changes = changesFor(points, b, state);
        std::stable_sort(changes.begin(), changes.end(),
                         [](const Change& x, const Change& y) { return x.frame < y.frame; });
        vst2Block(*v2, in, out2, start, b, changes);
        formatBlock(f, inPlace ? outF : inF, outF, start, b, changes);
        start += static_cast<size_t>(b);
    }
    EXPECT_TRUE(sameBits(out2, outF));
}

}  // namespace

// Every block size from 0 to 65536 in both precisions, in place and not, with parameter changes at
// the first, second, middle and last sample, beyond the block and several in one block: the bits
// of the VST 2 called with the block split at the change points.
TEST_P(Formats, SameBitsAsTheVst2SplitAtEveryChange) {
    const struct {
        bool doubles;
        Points points;
        bool inPlace;
    } cases[] = {{false, Points::kNone, false},   {true, Points::kNone, true},      {false, Points::kFirst, false},
                 {true, Points::kSecond, false},  {false, Points::kMiddle, true},   {true, Points::kLast, false},
                 {false, Points::kBeyond, false}, {false, Points::kSeveral, false}, {true, Points::kSeveral, true},
                 {false, Points::kSeveral, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << (k.doubles ? "64" : "32") << "-bit, points " << static_cast<int>(k.points)
                                          << (k.inPlace ? ", in place" : ""));
        if (k.doubles) {
            expectSameAsVst2<double>(format(), k.points, k.inPlace);
        } else {
            expectSameAsVst2<float>(format(), k.points, k.inPlace);
        }
    }
}

// A block of no frames is a VST 2 call of none: it touches no sample but starts a block, so a
// highpass turned off there forgets its memory before it is turned on again.
TEST_P(Formats, AnEmptyBlockStartsABlockAsTheVst2Does) {
    const Stereo<float> in = signal<float>(1000, 9);
    Stereo<float> out2(2, std::vector<float>(1000)), outF = out2, inF = in;
    auto v2 = fresh2();
    ASSERT_TRUE(format().start(48000.0, false));
    const std::vector<std::vector<Change>> changes = {{{1, 0, 0.5}}, {{1, 0, 0.0}}, {{1, 0, 0.5}}};
    const int32_t frames[] = {500, 0, 500};
    size_t start = 0;
    for (int b = 0; b < 3; ++b) {
        vst2Block(*v2, in, out2, start, frames[b], changes[b]);
        formatBlock(format(), inF, outF, start, frames[b], changes[b]);
        start += static_cast<size_t>(frames[b]);
    }
    EXPECT_TRUE(sameBits(out2, outF));
}

// The rate is kept as the VST 2 keeps it, in single precision; a rate that is no rate is refused.
TEST_P(Formats, RatesAsASingleFloatAndRefusedRates) {
    for (double rate : {44100.7, 1234.5678, 192000.0, 1234567.8}) {
        const Stereo<float> in = signal<float>(2000, 3);
        Stereo<float> out2(2, std::vector<float>(2000)), outF = out2, inF = in;
        auto v2 = fresh2(static_cast<float>(rate));
        ASSERT_TRUE(format().start(rate, false));
        const std::vector<Change> changes = {{1, 0, 0.6}};
        vst2Block(*v2, in, out2, 0, 2000, changes);
        formatBlock(format(), inF, outF, 0, 2000, changes);
        EXPECT_TRUE(sameBits(out2, outF)) << rate;
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate : {0.0, -0.0, -48000.0, std::nan(""), inf, -inf, 1e39, 1e-46}) {
        EXPECT_FALSE(format().start(rate, false)) << rate;
    }
}

// The bypass passes the input through and the effect waits: after it, the output continues as if
// the bypassed frames had never come.
TEST_P(Formats, BypassPassesTheInputAndTheEffectWaits) {
    const int32_t n = 3000;
    const Stereo<double> in = signal<double>(n, 11);
    Stereo<double> out2(2, std::vector<double>(n)), outF = out2, inF = in;
    ASSERT_TRUE(format().start(44100.0, true));
    formatBlock(format(), inF, outF, 0, 1000, {{0, 0, 0.7}, {1, 0, 0.3}, {kBypassId, 400, 1.0}});
    formatBlock(format(), inF, outF, 1000, 1000, {});
    formatBlock(format(), inF, outF, 2000, 1000, {{kBypassId, 100, 0.0}});
    auto v2 = fresh2(44100.0f);
    v2->setParameter(0, 0.7f);
    v2->setParameter(1, 0.3f);
    vst2Block(*v2, in, out2, 0, 400, {});
    vst2Block(*v2, in, out2, 2100, 900, {});
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(std::memcmp(outF[c].data(), out2[c].data(), 400 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(outF[c].data() + 400, in[c].data() + 400, 1700 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(outF[c].data() + 2100, out2[c].data() + 2100, 900 * sizeof(double)), 0);
    }
}

// The list is the VST 2's parameters, IDs their indices and values its stored values, then the
// bypass; each value's text is the VST 2's display of it and reads back as a value the VST 2 shows
// the same; typed texts are decimal numbers on the shown scale.
TEST_P(Formats, ParametersAsTheVst2ShowsThem) {
    Format& f = format();
    ASSERT_TRUE(f.start(48000.0, false));
    auto v2 = fresh2();
    ASSERT_EQ(f.parameterCount(), 5);
    const char* names[] = {"Density", "Highpass", "Output", "Dry/Wet"};
    for (int i = 0; i < 4; ++i) {
        const conformance::ParameterInfo info = f.info(i);
        EXPECT_EQ(info.id, static_cast<uint32_t>(i));
        EXPECT_EQ(info.name, names[i]);
        EXPECT_FALSE(info.bypass);
        EXPECT_EQ(info.defaultValue, static_cast<double>(v2->getParameter(i)));
        EXPECT_EQ(f.value(static_cast<uint32_t>(i)), info.defaultValue);
        for (float value : {0.0f, 0.2f, 0.37f, 0.5f, 1.0f, 0.123456f}) {
            v2->setParameter(i, value);
            std::string text;
            ASSERT_TRUE(f.text(static_cast<uint32_t>(i), value, text));
            const std::string shown = v2->text(effGetParamDisplay, i);
            EXPECT_EQ(text, shown) << i << " " << value;
            double back = -1.0;
            ASSERT_TRUE(f.valueOf(static_cast<uint32_t>(i), text, back)) << text;
            v2->setParameter(i, static_cast<float>(back));
            EXPECT_EQ(v2->text(effGetParamDisplay, i), shown);
        }
    }
    const conformance::ParameterInfo bypass = f.info(4);
    EXPECT_EQ(bypass.id, kBypassId);
    EXPECT_EQ(bypass.name, "Bypass");
    EXPECT_TRUE(bypass.bypass);
    EXPECT_EQ(bypass.defaultValue, 0.0);
    const struct {
        uint32_t id;
        const char* text;
        bool read;
        double value;
    } parses[] = {{0, "4", true, 1.0},
                  {0, "-1", true, 0.0},
                  {0, "4.5", false, 0},
                  {1, "x", false, 0},
                  {1, "", false, 0},
                  {1, "0.5", true, 0.5},
                  {2, "nan", false, 0},
                  {2, "0x0.8", false, 0},
                  {2, " 0.5", false, 0},
                  {kBypassId, "On", true, 1.0},
                  {kBypassId, "Off", true, 0.0},
                  {kBypassId, "maybe", false, 0},
                  {77, "0.5", false, 0}};
    for (const auto& k : parses) {
        double v = -1.0;
        EXPECT_EQ(f.valueOf(k.id, k.text, v), k.read) << k.id << " '" << k.text << "'";
        if (k.read) {
            EXPECT_EQ(v, static_cast<double>(static_cast<float>(k.value))) << k.text;
        }
    }
    std::string text;
    ASSERT_TRUE(f.text(kBypassId, 1.0, text));
    EXPECT_EQ(text, "On");
    EXPECT_FALSE(f.text(7, 0.5, text));
}

// Whatever a host sets, the state saved is one its load takes, and the instance it is loaded into
// sounds as the one that saved it, as the VST 2 does: one odd value does not lose the other
// settings of a project.
TEST_P(Formats, EveryStateSavedLoadsAndSoundsTheSame) {
    Format& f = format();
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[] = {std::nan(""), inf, -inf, 1e30, 2000.0, 1e300, 1e-39, 1e-40, -1e-40, 1.5, -0.25};
    const double settings[4] = {0.7, 0.3, 0.8, 0.6};
    const int32_t n = 3000;
    const Stereo<float> in = signal<float>(n, 5);
    for (uint32_t oddId = 0; oddId < 4; ++oddId) {
        for (double v : odd) {
            SCOPED_TRACE(testing::Message() << "parameter " << oddId << " at " << v);
            std::vector<Change> changes;
            for (uint32_t id = 0; id < 4; ++id) changes.push_back({id, 0, id == oddId ? v : settings[id]});
            ASSERT_TRUE(f.start(48000.0, false));
            ASSERT_TRUE(f.process(std::vector<float*>{}, std::vector<float*>{}, 0, changes));
            const std::vector<unsigned char> saved = f.save();
            ASSERT_FALSE(saved.empty());
            Stereo<float> outSaver(2, std::vector<float>(n)), outLoader = outSaver, out2 = outSaver, inF = in;
            formatBlock(f, inF, outSaver, 0, n, {});
            ASSERT_TRUE(f.start(48000.0, false));
            ASSERT_TRUE(f.load(saved));
            formatBlock(f, inF, outLoader, 0, n, {});
            auto v2 = fresh2();
            for (int i = 0; i < 4; ++i) v2->setParameter(i, static_cast<float>(i == int(oddId) ? v : settings[i]));
            vst2Block(*v2, in, out2, 0, n, {});
            EXPECT_TRUE(sameBits(outLoader, outSaver));
            EXPECT_TRUE(sameBits(out2, outSaver));
        }
    }
}

// A state that is not one the plug-in wrote changes nothing: cut short, a value that is no
// setting, a bypass neither 0 nor 1, the other byte order.
TEST_P(Formats, DamagedStatesChangeNothing) {
    Format& f = format();
    ASSERT_TRUE(f.start(48000.0, false));
    ASSERT_TRUE(f.process(std::vector<float*>{}, std::vector<float*>{}, 0,
                          {{0, 0, 0.7}, {1, 0, 0.3}, {2, 0, 0.8}, {3, 0, 0.6}, {kBypassId, 0, 1.0}}));
    const std::vector<unsigned char> good = f.save();
    const size_t header = f.stateHeaderBytes();
    ASSERT_EQ(good.size(), header + 20);
    auto withFloat = [&](size_t at, float v) {
        std::vector<unsigned char> s = good;
        std::memcpy(s.data() + header + at, &v, 4);
        return s;
    };
    std::vector<unsigned char> swapped = good;
    for (size_t k = header; k + 4 <= swapped.size(); k += 4) std::reverse(swapped.begin() + k, swapped.begin() + k + 4);
    const std::vector<std::vector<unsigned char>> damaged = {
        std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(header + 15)),
        withFloat(4, std::nanf("")),
        withFloat(8, 1e30f),
        withFloat(0, 1e-40f),
        withFloat(16, 0.5f),
        swapped,
        {}};
    ASSERT_TRUE(f.start(48000.0, false));
    ASSERT_TRUE(f.load(good));
    for (size_t d = 0; d < damaged.size(); ++d) {
        EXPECT_FALSE(f.load(damaged[d])) << "damaged state " << d;
        EXPECT_EQ(f.value(0), static_cast<double>(0.7f)) << d;
        EXPECT_EQ(f.value(3), static_cast<double>(0.6f)) << d;
        EXPECT_EQ(f.value(kBypassId), 1.0) << d;
    }
}

// A state as the first release saved it (the four values and the bypass) loads whatever
// parameters were added since: they keep their defaults.
TEST_P(Formats, AStateOfTheFirstReleaseLoads) {
    Format& f = format();
    ASSERT_TRUE(f.start(48000.0, false));
    std::vector<unsigned char> state = f.save();
    state.resize(f.stateHeaderBytes());
    for (float v : {0.7f, 0.3f, 0.8f, 0.6f, 1.0f}) {
        unsigned char bytes[4];
        std::memcpy(bytes, &v, 4);
        state.insert(state.end(), bytes, bytes + 4);
    }
    ASSERT_TRUE(f.start(48000.0, false));
    ASSERT_TRUE(f.load(state));
    EXPECT_EQ(f.value(0), static_cast<double>(0.7f));
    EXPECT_EQ(f.value(3), static_cast<double>(0.6f));
    EXPECT_EQ(f.value(kBypassId), 1.0);
    for (int i = 4; i < f.parameterCount() - 1; ++i) EXPECT_EQ(f.value(f.info(i).id), f.info(i).defaultValue);
}

// Buses of other widths than stereo and crossed in-place buffers (out0 = in1, out1 = in0): the
// output pair gets the VST 2's channels, each on its own side, and every other output channel
// silence, whatever it held before.
template <typename Sample>
void expectEachOutputChannel(Format& f, size_t inputs, size_t outputs, bool bypass, bool crossed) {
    const int32_t n = 300;
    const Stereo<Sample> in = signal<Sample>(n, 5);
    Stereo<Sample> expected = in;
    if (!bypass) {
        auto v2 = fresh2();
        vst2Block(*v2, in, expected, 0, n, {});
    }
    ASSERT_TRUE(f.start(48000.0, sizeof(Sample) == 8));
    Stereo<Sample> ins(inputs), outs(outputs, std::vector<Sample>(n, Sample(9)));
    for (size_t c = 0; c < inputs; ++c) ins[c] = in[c % 2];
    std::vector<Sample*> inPointers, outPointers;
    for (auto& c : ins) inPointers.push_back(c.data());
    for (auto& c : outs) outPointers.push_back(c.data());
    if (crossed) {
        outs = {in[1], in[0]};
        inPointers = {outs[1].data(), outs[0].data()};
        outPointers = {outs[0].data(), outs[1].data()};
    }
    ASSERT_TRUE(f.process(inPointers, outPointers, n,
                          bypass ? std::vector<Change>{{kBypassId, 0, 1.0}} : std::vector<Change>{}));
    const bool stereo = inputs >= 2 && outputs >= 2;
    for (size_t c = 0; c < outputs; ++c) {
        const std::vector<Sample> want = stereo && c < 2 ? expected[c] : std::vector<Sample>(n, Sample(0));
        EXPECT_TRUE(std::memcmp(outs[c].data(), want.data(), n * sizeof(Sample)) == 0)
            << inputs << " in, " << outputs << " out, bypass " << bypass << ", crossed " << crossed
            << ": output channel " << c;
    }
}

TEST_P(Formats, OddBusesAndCrossedBuffersGiveEachOutputItsChannel) {
    const struct {
        size_t inputs, outputs;
        bool bypass, crossed;
    } cases[] = {{2, 1, false, false}, {1, 1, false, false}, {2, 3, false, false}, {3, 3, false, false},
                 {3, 3, true, false},  {2, 2, true, true},   {2, 2, false, true}};
    for (const auto& k : cases) {
        expectEachOutputChannel<float>(format(), k.inputs, k.outputs, k.bypass, k.crossed);
        expectEachOutputChannel<double>(format(), k.inputs, k.outputs, k.bypass, k.crossed);
    }
}

INSTANTIATE_TEST_SUITE_P(Conformance, Formats, ::testing::Values(0, 1), formatName);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--vst3=", 0) == 0) vst3Path = a.substr(7);
        if (a.rfind("--clap=", 0) == 0) clapPath = a.substr(7);
        if (a.rfind("--vst2=", 0) == 0) vst2Path = a.substr(7);
    }
    if (vst3Path.empty() || clapPath.empty() || vst2Path.empty()) {
        std::fprintf(stderr, "usage: %s --vst3=BINARY --clap=BINARY --vst2=LIBRARY [gtest flags]\n", argv[0]);
        return 2;
    }
    library = std::make_unique<vsthost::PluginLibrary>(vst2Path);
    formats[0] = conformance::vst3Format(vst3Path);
    formats[1] = conformance::clapFormat(clapPath);
    const int result = RUN_ALL_TESTS();
    formats[0].reset();
    formats[1].reset();
    library.reset();
    return result;
}
