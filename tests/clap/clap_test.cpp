// The CLAP plug-in as a host sees it, through the binary interface, against the VST 2 library
// loaded beside it in the same process. Runs natively and, for both Windows targets, under wine:
//   velostra_clap_tests --clap=BINARY --vst2=LIBRARY [gtest flags]
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "clap_host.h"
#include "split_blocks.h"

using claphost::Change;

namespace {

std::string clapPath, vst2Path;
constexpr clap_id kBypass = 0x62797073;
std::unique_ptr<claphost::Module> module;
std::unique_ptr<vsthost::PluginLibrary> library;

// Each instance draws its noise seeds at creation: srand(1) first gives both formats the
// runtime's first two draws.
std::unique_ptr<claphost::Plugin> freshClap(claphost::Host& host) {
    std::srand(1);
    return std::make_unique<claphost::Plugin>(*module, host);
}

std::unique_ptr<vsthost::Effect> fresh2() {
    std::srand(1);
    return std::make_unique<vsthost::Effect>(*library);
}

class Clap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = std::make_unique<claphost::Module>(clapPath);
        library = std::make_unique<vsthost::PluginLibrary>(vst2Path);
    }
    static void TearDownTestSuite() {
        module.reset();
        library.reset();
    }
    claphost::Host host;
};

using splitblocks::sameBits;
using splitblocks::signal;
using splitblocks::Stereo;

template <typename Sample>
std::vector<Sample*> at(Stereo<Sample>& s, size_t frame) {
    return {s[0].data() + frame, s[1].data() + frame};
}

// The VST 2 given the same block as calls split at the event times, the parameters set between.
template <typename Sample>
void vst2Block(vsthost::Effect& e, const Stereo<Sample>& in, Stereo<Sample>& out, size_t start, uint32_t frames,
               const std::vector<Change>& changes) {
    std::vector<splitblocks::ParameterChange> points;
    for (const Change& c : changes) points.push_back({c.id, c.time, c.value});
    splitblocks::vst2Block(e, in, out, start, static_cast<int32_t>(frames), points);
}

template <typename Sample>
void clapBlock(claphost::Plugin& p, Stereo<Sample>& in, Stereo<Sample>& out, size_t start, uint32_t frames,
               const std::vector<Change>& changes) {
    const claphost::Events events(changes);
    ASSERT_EQ(claphost::process<Sample>(p.plugin, at(in, start), at(out, start), frames, &events),
              CLAP_PROCESS_CONTINUE);
}

enum class Times { kNone, kFirst, kMiddle, kLast, kSeveral, kBeyond };

// The events of one block, in time order: values from a small generator at the times asked for.
std::vector<Change> changesFor(Times when, uint32_t frames, uint32_t& state) {
    auto value = [&] {
        state = scenario::step(state);
        return (state >> 8) * (1.0 / 16777216.0);
    };
    auto param = [&] {
        state = scenario::step(state);
        return static_cast<clap_id>(state % 4);
    };
    const uint32_t last = frames - 1;
    switch (when) {
        case Times::kNone: return {};
        case Times::kFirst: return {{param(), 0, value()}};
        case Times::kMiddle: return {{param(), frames / 2, value()}};
        case Times::kLast: return {{param(), last, value()}};
        case Times::kBeyond: return {{param(), frames + 5, value()}};
        default:
            return {{0, 0, value()},          {1, 0, value()},          {0, std::min(1u, last), value()},
                    {2, frames / 3, value()}, {0, frames / 2, value()}, {3, frames / 2, value()},
                    {1, last, value()},       {0, last, value()}};
    }
}

struct IdentityCase {
    int precision;
    Times times;
    bool inPlace;
};

template <typename Sample>
void expectSameAsVst2(claphost::Host& host, const IdentityCase& k) {
    const std::vector<uint32_t> blocks = {1, 2, 3, 7, 8, 63, 64, 65, 512, 777, 4096, 65536, 1};
    size_t total = 0;
    for (uint32_t b : blocks) total += b;
    const Stereo<Sample> in = signal<Sample>(total, 7);
    auto v2 = fresh2();
    v2->setSampleRate(48000.0f);
    v2->resume();
    auto c = freshClap(host);
    ASSERT_TRUE(c->activate(48000.0, 1, 65536));
    Stereo<Sample> out2(2, std::vector<Sample>(total)), outClap = k.inPlace ? in : out2, inClap = in;
    uint32_t state = 99;
    size_t start = 0;
    for (uint32_t b : blocks) {
        const std::vector<Change> changes = changesFor(k.times, b, state);
        vst2Block(*v2, in, out2, start, b, changes);
        clapBlock(*c, k.inPlace ? outClap : inClap, outClap, start, b, changes);
        start += b;
    }
    EXPECT_TRUE(sameBits(out2, outClap));
}

// Buses of other widths than stereo and crossed in-place buffers (out0 = in1, out1 = in0): the
// output pair gets the VST 2's channels, each on its own side, and every other output channel
// silence, whatever it held before.
struct BusCase {
    size_t inputs, outputs;
    bool bypass, crossed;
};

template <typename Sample>
void expectEachOutputChannel(claphost::Host& host, const BusCase& k) {
    const uint32_t n = 300;
    const Stereo<Sample> in = signal<Sample>(n, 5);
    Stereo<Sample> expected = in;
    if (!k.bypass) {
        auto v2 = fresh2();
        v2->setSampleRate(48000.0f);
        v2->resume();
        vst2Block(*v2, in, expected, 0, n, {});
    }
    auto c = freshClap(host);
    ASSERT_TRUE(c->activate(48000.0, 1, 4096));
    Stereo<Sample> ins(k.inputs), outs(k.outputs, std::vector<Sample>(n, Sample(9)));
    for (size_t ch = 0; ch < k.inputs; ++ch) ins[ch] = in[ch % 2];
    std::vector<Sample*> inPointers, outPointers;
    for (auto& ch : ins) inPointers.push_back(ch.data());
    for (auto& ch : outs) outPointers.push_back(ch.data());
    if (k.crossed) {
        outs = {in[1], in[0]};
        inPointers = {outs[1].data(), outs[0].data()};
        outPointers = {outs[0].data(), outs[1].data()};
    }
    const claphost::Events events(k.bypass ? std::vector<Change>{{kBypass, 0, 1.0}} : std::vector<Change>{});
    ASSERT_EQ(claphost::process<Sample>(c->plugin, inPointers, outPointers, n, &events), CLAP_PROCESS_CONTINUE);
    const bool stereo = k.inputs >= 2 && k.outputs >= 2;
    for (size_t ch = 0; ch < k.outputs; ++ch) {
        const std::vector<Sample> want = stereo && ch < 2 ? expected[ch] : std::vector<Sample>(n, Sample(0));
        EXPECT_TRUE(std::memcmp(outs[ch].data(), want.data(), n * sizeof(Sample)) == 0)
            << k.inputs << " in, " << k.outputs << " out, bypass " << k.bypass << ", crossed " << k.crossed
            << ": output channel " << ch;
    }
}

constexpr BusCase kBusCases[] = {{2, 1, false, false}, {1, 1, false, false}, {2, 3, false, false}, {3, 3, false, false},
                                 {3, 3, true, false},  {2, 2, true, true},   {2, 2, false, true}};

}  // namespace

TEST_F(Clap, EntryFactoryAndDescriptor) {
    const clap_plugin_entry_t* entry = module->entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    ASSERT_TRUE(entry->init(clapPath.c_str()));  // a second init before deinit is allowed
    entry->deinit();
    EXPECT_EQ(entry->get_factory("clap.unknown-factory"), nullptr);
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
    const clap_plugin_factory_t* f = module->factory();
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "com.quillhaven.velostra");
    EXPECT_STREQ(d->name, "Velostra");
    EXPECT_STREQ(d->vendor, "quillhaven");
    EXPECT_STREQ(d->version, VELOSTRA_VERSION);  // the project's version, as every format reports it
    std::vector<std::string> features;
    for (const char* const* feature = d->features; *feature; ++feature) features.emplace_back(*feature);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "distortion", "stereo"}));
    EXPECT_EQ(f->create_plugin(f, &host.record, "com.quillhaven.other"), nullptr);
    EXPECT_EQ(f->create_plugin(f, &host.record, nullptr), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, d->id), nullptr);
    claphost::Host old;
    old.record.clap_version = {0, 9, 0};
    EXPECT_EQ(f->create_plugin(f, &old.record, d->id), nullptr);
}

TEST_F(Clap, PortsAndExtensions) {
    auto c = freshClap(host);
    const clap_plugin_t* p = c->plugin;
    for (bool input : {true, false}) {
        ASSERT_EQ(c->ports->count(p, input), 1u);
        clap_audio_port_info_t info;
        ASSERT_TRUE(c->ports->get(p, 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_NE(info.name[0], 0);
        EXPECT_FALSE(c->ports->get(p, 1, input, &info));
        EXPECT_FALSE(c->ports->get(p, 0, input, nullptr));
    }
    for (const char* unknown : {"clap.gui", "clap.note-ports", "", "clap.params/2"}) {
        EXPECT_EQ(p->get_extension(p, unknown), nullptr) << unknown;
    }
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
    const auto* latency = static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
    const auto* tail = static_cast<const clap_plugin_tail_t*>(p->get_extension(p, CLAP_EXT_TAIL));
    const auto* render = static_cast<const clap_plugin_render_t*>(p->get_extension(p, CLAP_EXT_RENDER));
    ASSERT_TRUE(latency && tail && render);
    EXPECT_EQ(latency->get(p), 0u);
    EXPECT_EQ(tail->get(p), 0u);
    EXPECT_FALSE(render->has_hard_realtime_requirement(p));
    EXPECT_TRUE(render->set(p, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(render->set(p, CLAP_RENDER_REALTIME));
    EXPECT_FALSE(render->set(p, 7));
}

// Block sizes from 1 to 65536 in both precisions, in place and not, with events at the first,
// middle and last frame, past the block and several in one block for several parameters: the bits
// of the VST 2 called with the block split at the event times.
TEST_F(Clap, SameBitsAsTheVst2SplitAtEveryEvent) {
    const IdentityCase cases[] = {
        {32, Times::kNone, false},    {64, Times::kNone, true},     {32, Times::kFirst, false},
        {64, Times::kMiddle, false},  {32, Times::kLast, true},     {32, Times::kBeyond, false},
        {32, Times::kSeveral, false}, {64, Times::kSeveral, false}, {32, Times::kSeveral, true},
        {64, Times::kSeveral, true},
    };
    for (const IdentityCase& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.precision << "-bit, times " << static_cast<int>(k.times) << (k.inPlace ? ", in place" : ""));
        if (k.precision == 32) {
            expectSameAsVst2<float>(host, k);
        } else {
            expectSameAsVst2<double>(host, k);
        }
    }
}

// The rate as the VST 2 keeps it, in single precision; reset clears the highpass memory, as a
// VST 2 call of no frames with the highpass off does, and the noise runs on.
TEST_F(Clap, RateAndReset) {
    const Stereo<float> in = signal<float>(3000, 5);
    Stereo<float> out2(2, std::vector<float>(3000)), outClap = out2, inClap = in;
    auto v2 = fresh2();
    v2->setSampleRate(static_cast<float>(44100.7));
    v2->setParameter(1, 0.6f);
    auto c = freshClap(host);
    ASSERT_TRUE(c->activate(44100.7));
    clapBlock(*c, inClap, outClap, 0, 1000, {{1, 0, 0.6}});
    c->plugin->reset(c->plugin);
    clapBlock(*c, inClap, outClap, 1000, 2000, {});
    vst2Block(*v2, in, out2, 0, 1000, {});
    v2->setParameter(1, 0.0f);
    v2->record()->processReplacing(v2->record(), nullptr, nullptr, 0);  // forgets the highpass memory
    v2->setParameter(1, 0.6f);
    vst2Block(*v2, in, out2, 1000, 2000, {});
    EXPECT_TRUE(sameBits(out2, outClap));

    auto other = freshClap(host);
    const clap_plugin_t* p = other->plugin;
    for (double bad : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_FALSE(p->activate(p, bad, 1, 512)) << bad;
    }
}

// Bypassed, the input comes out unchanged and the effect waits; afterwards it goes on as the VST 2
// goes on when it was not called for those frames.
TEST_F(Clap, BypassPassesTheInputAndTheEffectWaits) {
    const Stereo<double> in = signal<double>(3000, 11);
    Stereo<double> out2(2, std::vector<double>(3000)), outClap = out2, inClap = in;
    auto v2 = fresh2();
    auto c = freshClap(host);
    ASSERT_TRUE(c->activate(44100.0));
    clapBlock(*c, inClap, outClap, 0, 1000, {{0, 0, 0.7}, {1, 0, 0.3}, {kBypass, 400, 1.0}});
    clapBlock(*c, inClap, outClap, 1000, 1000, {});
    clapBlock(*c, inClap, outClap, 2000, 1000, {{kBypass, 100, 0.0}});
    v2->setParameter(0, 0.7f);
    v2->setParameter(1, 0.3f);
    vst2Block(*v2, in, out2, 0, 400, {});
    vst2Block(*v2, in, out2, 2100, 900, {});
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(std::memcmp(outClap[ch].data(), out2[ch].data(), 400 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(outClap[ch].data() + 400, in[ch].data() + 400, 1700 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(outClap[ch].data() + 2100, out2[ch].data() + 2100, 900 * sizeof(double)), 0);
    }
    clap_param_info_t info;
    ASSERT_TRUE(c->params->get_info(c->plugin, 4, &info));
    EXPECT_EQ(info.id, kBypass);
    EXPECT_EQ(info.flags, CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE);
    EXPECT_EQ(info.default_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
}

TEST_F(Clap, ParametersAsTheVst2ShowsThem) {
    auto c = freshClap(host);
    auto v2 = fresh2();
    const clap_plugin_t* p = c->plugin;
    const clap_plugin_params_t* params = c->params;
    ASSERT_EQ(params->count(p), 5u);
    const char* names[] = {"Density", "Highpass", "Output", "Dry/Wet"};
    for (uint32_t i = 0; i < 4; ++i) {
        clap_param_info_t info;
        ASSERT_TRUE(params->get_info(p, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, names[i]);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.flags, CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_EQ(info.default_value, static_cast<double>(v2->getParameter(static_cast<VstInt32>(i))));
        double value = -1.0;
        ASSERT_TRUE(params->get_value(p, i, &value));
        EXPECT_EQ(value, info.default_value);
        for (float v : {0.0f, 0.2f, 0.37f, 0.5f, 1.0f, 0.123456f}) {
            v2->setParameter(static_cast<VstInt32>(i), v);
            char text[64];
            ASSERT_TRUE(params->value_to_text(p, i, v, text, sizeof text));
            const std::string shown = v2->text(effGetParamDisplay, static_cast<VstInt32>(i));
            EXPECT_EQ(text, shown) << i << " " << v;
            double back = -1.0;
            ASSERT_TRUE(params->text_to_value(p, i, text, &back)) << text;
            v2->setParameter(static_cast<VstInt32>(i), static_cast<float>(back));
            EXPECT_EQ(v2->text(effGetParamDisplay, static_cast<VstInt32>(i)), shown);
        }
    }
    const struct {
        clap_id id;
        const char* text;
        bool ok;
        double value;
    } parses[] = {{0, "4", true, 1.0},      {0, "-1", true, 0.0},       {0, "4.5", false, 0},
                  {1, "x", false, 0},       {1, "", false, 0},          {1, "0.5", true, 0.5},
                  {2, "nan", false, 0},     {kBypass, "On", true, 1.0}, {kBypass, "Off", true, 0.0},
                  {kBypass, "?", false, 0}, {99, "0.5", false, 0}};
    for (const auto& k : parses) {
        double v = -1.0;
        EXPECT_EQ(params->text_to_value(p, k.id, k.text, &v), k.ok) << k.id << " " << k.text;
        if (k.ok) {
            EXPECT_EQ(v, static_cast<double>(static_cast<float>(k.value)));
        }
    }
    char small[3];
    EXPECT_FALSE(params->value_to_text(p, 0, 0.5, small, sizeof small));  // "1.50000" does not fit
    EXPECT_FALSE(params->value_to_text(p, 99, 0.5, small, sizeof small));
    EXPECT_TRUE(params->value_to_text(p, kBypass, 1.0, small, sizeof small));
    EXPECT_STREQ(small, "On");
    clap_param_info_t info;
    EXPECT_FALSE(params->get_info(p, 5, &info));
    EXPECT_FALSE(params->get_info(p, 0, nullptr));
    double v;
    EXPECT_FALSE(params->get_value(p, 77, &v));
    EXPECT_FALSE(params->get_value(p, 0, nullptr));
}

// The state is a header of ours, the VST 2's 16 chunk bytes and the bypass, through streams that
// move a few bytes a call. Flushed events reach it while the plug-in is not processing.
TEST_F(Clap, StateThroughPartialStreamsAndFlush) {
    auto c = freshClap(host);
    const clap_plugin_t* p = c->plugin;
    const claphost::Events events({{0, 0, 0.65}, {1, 0, 0.4}, {2, 0, 0.8}, {3, 0, 0.9}, {kBypass, 0, 1.0}});
    c->params->flush(p, events.list(), nullptr);  // inactive: on the main thread
    claphost::OutStream out(3);
    ASSERT_TRUE(c->state->save(p, out.stream()));
    ASSERT_EQ(out.bytes.size(), 28u);
    EXPECT_EQ(std::memcmp(out.bytes.data(), "VLST\x01\0\0\0", 8), 0);
    auto v2 = fresh2();
    const float values[4] = {0.65f, 0.4f, 0.8f, 0.9f};
    for (int i = 0; i < 4; ++i) v2->setParameter(i, values[i]);
    const std::vector<unsigned char> chunk = v2->chunk();
    EXPECT_EQ(std::memcmp(out.bytes.data() + 8, chunk.data(), 16), 0);

    auto d = freshClap(host);
    claphost::InStream in(out.bytes, 5);
    ASSERT_TRUE(d->state->load(d->plugin, in.stream()));
    for (clap_id i = 0; i < 4; ++i) {
        double v;
        d->params->get_value(d->plugin, i, &v);
        EXPECT_EQ(v, static_cast<double>(values[i]));
    }
    double bypass;
    d->params->get_value(d->plugin, kBypass, &bypass);
    EXPECT_EQ(bypass, 1.0);

    auto damaged = [&](size_t at, float v) {
        std::vector<unsigned char> b = out.bytes;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    std::vector<unsigned char> badMagic = out.bytes, badVersion = out.bytes;
    badMagic[0] = 'X';
    badVersion[4] = 2;
    const std::vector<std::vector<unsigned char>> bad = {
        {},
        std::vector<unsigned char>(out.bytes.begin(), out.bytes.begin() + 27),
        badMagic,
        badVersion,
        damaged(8, std::nanf("")),
        damaged(12, 1e30f),
        damaged(24, 0.5f),
        chunk};
    auto r = freshClap(host);
    claphost::OutStream before;
    r->state->save(r->plugin, before.stream());
    for (const auto& b : bad) {
        claphost::InStream s(b, 2);
        EXPECT_FALSE(r->state->load(r->plugin, s.stream())) << b.size();
        claphost::OutStream after;
        r->state->save(r->plugin, after.stream());
        EXPECT_EQ(after.bytes, before.bytes);
    }
    claphost::InStream failing(out.bytes, 4, 12);
    EXPECT_FALSE(r->state->load(r->plugin, failing.stream()));
    claphost::OutStream full(4, 8);
    EXPECT_FALSE(r->state->save(r->plugin, full.stream()));
    claphost::OutStream stuck(0);  // takes nothing, for ever
    EXPECT_FALSE(r->state->save(r->plugin, stuck.stream()));
    EXPECT_FALSE(r->state->load(r->plugin, nullptr));
    EXPECT_FALSE(r->state->save(r->plugin, nullptr));
}

// Whatever a host sets, the state saved is one its load takes, and the instance it is loaded into
// sounds as the one that saved it, as the VST 2 does after the same round trip.
TEST_F(Clap, EveryStateSavedLoadsAndSoundsTheSame) {
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[] = {std::nan(""), inf, -inf, 1e30, 2000.0, 1e300, 1e-39, 1e-40, -1e-40, 1.5, -0.25};
    const double settings[4] = {0.7, 0.3, 0.8, 0.6};
    const uint32_t n = 3000;
    const Stereo<float> in = signal<float>(n, 5);
    for (clap_id oddId = 0; oddId < 4; ++oddId) {
        for (double v : odd) {
            SCOPED_TRACE(testing::Message() << "parameter " << oddId << " at " << v);
            std::vector<Change> changes;
            for (clap_id id = 0; id < 4; ++id) changes.push_back({id, 0, id == oddId ? v : settings[id]});
            auto saver = freshClap(host);
            saver->params->flush(saver->plugin, claphost::Events(changes).list(), nullptr);
            claphost::OutStream saved;
            ASSERT_TRUE(saver->state->save(saver->plugin, saved.stream()));
            auto loader = freshClap(host);
            claphost::InStream reread(saved.bytes);
            ASSERT_TRUE(loader->state->load(loader->plugin, reread.stream()));

            auto saver2 = fresh2(), loader2 = fresh2();
            for (int i = 0; i < 4; ++i) saver2->setParameter(i, static_cast<float>(changes[i].value));
            const std::vector<unsigned char> chunk = saver2->chunk();
            loader2->setChunk(chunk.data(), static_cast<VstIntPtr>(chunk.size()));

            Stereo<float> outSaver(2, std::vector<float>(n)), outLoader = outSaver, outLoader2 = outSaver;
            Stereo<float> inClap = in;
            ASSERT_TRUE(saver->activate(48000.0));
            ASSERT_TRUE(loader->activate(48000.0));
            clapBlock(*saver, inClap, outSaver, 0, n, {});
            clapBlock(*loader, inClap, outLoader, 0, n, {});
            loader2->setSampleRate(48000.0f);
            loader2->resume();
            vst2Block(*loader2, in, outLoader2, 0, n, {});
            EXPECT_TRUE(sameBits(outLoader, outSaver));
            EXPECT_TRUE(sameBits(outLoader2, outSaver));
        }
    }
}

// Calls out of order or with missing data are refused or do nothing, and crash nothing.
TEST_F(Clap, CallsOutOfOrderOrWithMissingData) {
    auto c = freshClap(host);
    const clap_plugin_t* p = c->plugin;
    std::vector<float> l(64, 0.25f), r(64, 0.25f), ol(64, 9.0f), orr(64, 9.0f);
    const std::vector<float*> ins = {l.data(), r.data()}, outs = {ol.data(), orr.data()};
    EXPECT_EQ(claphost::process<float>(p, ins, outs, 64), CLAP_PROCESS_ERROR);  // before activate
    EXPECT_EQ(ol, std::vector<float>(64, 9.0f));
    EXPECT_FALSE(p->start_processing(p));
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 64));
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 64));  // already active
    ASSERT_TRUE(p->start_processing(p));
    EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_ERROR);

    clap_process_t empty{};
    empty.frames_count = 64;
    EXPECT_EQ(p->process(p, &empty), CLAP_PROCESS_CONTINUE);  // no buffers, no event list
    claphost::Events odd({{77, 0, 0.5}, {0xFFFFFFFF, 3, 0.5}, {2, 1000, 0.5}});
    unsigned char note[40] = {};  // a note event, which is not for an effect
    const clap_event_header_t noteHeader{sizeof note, 5, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    std::memcpy(note, &noteHeader, sizeof noteHeader);
    odd.addRaw(note, sizeof note);
    clap_event_header_t shortValue{8, 6, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    odd.addRaw(&shortValue, sizeof shortValue);
    clap_event_param_value_t otherSpace{};
    otherSpace.header = {sizeof otherSpace, 7, 3, CLAP_EVENT_PARAM_VALUE, 0};
    otherSpace.param_id = 0;
    otherSpace.value = 1.0;
    odd.addRaw(&otherSpace, sizeof otherSpace);
    empty.in_events = odd.list();
    EXPECT_EQ(p->process(p, &empty), CLAP_PROCESS_CONTINUE);
    double v;
    c->params->get_value(p, 2, &v);
    EXPECT_EQ(v, 0.5);  // the late event, after the block
    c->params->get_value(p, 0, &v);
    EXPECT_EQ(v, 0.0);  // another space's event is not ours
    clap_input_events_t broken{nullptr, nullptr, nullptr};
    empty.in_events = &broken;
    EXPECT_EQ(p->process(p, &empty), CLAP_PROCESS_CONTINUE);
    c->params->flush(p, nullptr, nullptr);
    c->params->flush(p, &broken, nullptr);

    // Outputs without inputs are silence; one channel, or absent pointers, processes nothing.
    const std::vector<float*> one = {l.data()};
    EXPECT_EQ(claphost::process<float>(p, one, outs, 64), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(ol, std::vector<float>(64, 0.0f));
    const std::vector<float*> none = {nullptr, nullptr};
    EXPECT_EQ(claphost::process<float>(p, ins, none, 64), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(claphost::process<float>(p, ins, one, 64), CLAP_PROCESS_CONTINUE);
    p->stop_processing(p);
    p->deactivate(p);
    c->active = false;
    EXPECT_EQ(claphost::process<float>(p, ins, outs, 64), CLAP_PROCESS_ERROR);  // after deactivate
}

TEST_F(Clap, OddBusesAndCrossedBuffersGiveEachOutputItsChannel) {
    for (const BusCase& k : kBusCases) {
        expectEachOutputChannel<float>(host, k);
        expectEachOutputChannel<double>(host, k);
    }
}

#ifdef NDEBUG
// A host that breaks the threading rules (its thread check says "not the main thread") meets no
// assertion in a release build: the calls go on.
TEST_F(Clap, BrokenThreadRulesDoNotStopAReleaseBuild) {
    auto c = freshClap(host);
    host.mainThread = false;
    clap_param_info_t info;
    EXPECT_TRUE(c->params->get_info(c->plugin, 0, &info));
    claphost::OutStream out;
    EXPECT_TRUE(c->state->save(c->plugin, out.stream()));
    host.mainThread = true;
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--clap=", 0) == 0) clapPath = a.substr(7);
        if (a.rfind("--vst2=", 0) == 0) vst2Path = a.substr(7);
    }
    if (clapPath.empty() || vst2Path.empty()) {
        std::fprintf(stderr, "usage: %s --clap=BINARY --vst2=LIBRARY [gtest flags]\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
