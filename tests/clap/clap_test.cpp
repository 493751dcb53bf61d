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

// Both paths are set by main before RUN_ALL_TESTS. SetUpTestSuite loads the two binaries from
// them, so no test body runs before they are filled in.
std::string clapPath, vst2Path;
// This is the bypass parameter's id, not its position. Events, get_value and the text calls take
// this id, while get_info reaches the same parameter at index 4, after the four whose id equals
// their index.
constexpr clap_id kBypass = 0x62797073;
// Module and library are loaded once for the whole suite and shared by the tests. Plug-in and
// effect instances are locals of the tests and helpers, so they are destroyed before the suite's
// teardown releases the binaries they run in.
std::unique_ptr<claphost::Module> module;
std::unique_ptr<vsthost::PluginLibrary> library;

// Each instance draws its noise seeds at creation: srand(1) first gives both formats the
// runtime's first two draws.
std::unique_ptr<claphost::Plugin> freshClap(claphost::Host& host) {
    std::srand(1);
    return std::make_unique<claphost::Plugin>(*module, host);
}

// The seed is set again here and not once per test. In expectSameAsVst2, for example, the VST 2
// instance is created first and takes its draws. Without a new srand the CLAP instance would take
// the following ones, and the noise in the two outputs would differ.
std::unique_ptr<vsthost::Effect> fresh2() {
    std::srand(1);
    return std::make_unique<vsthost::Effect>(*library);
}

// The binaries belong to the suite, but the host belongs to the test: gtest builds a new fixture
// object for each one, so a changed host setting does not reach the next test. The host also
// outlives the plug-ins a test holds as locals, which keep working with it until they are
// destroyed.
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

// Gives channel pointers that start at the given frame, so successive blocks can walk through one
// long buffer. The pointers do not own anything and hold only as long as the channel vectors are
// not resized.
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

// The input is not const because the same buffer may be passed as input and output, which is how
// the in-place cases run. A failed ASSERT returns from this helper only; the calling test goes on
// to its next block.
template <typename Sample>
void clapBlock(claphost::Plugin& p, Stereo<Sample>& in, Stereo<Sample>& out, size_t start, uint32_t frames,
               const std::vector<Change>& changes) {
    // The event list must live until process returns, since only its address is handed over.
    const claphost::Events events(changes);
    ASSERT_EQ(claphost::process<Sample>(p.plugin, at(in, start), at(out, start), frames, &events),
              CLAP_PROCESS_CONTINUE);
}

}  // namespace

TEST_F(Clap, EntryFactoryAndDescriptor) {
    const clap_plugin_entry_t* entry = module->entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    ASSERT_TRUE(entry->init(clapPath.c_str()));  // a second init before deinit is allowed
    // Undoes only the init just above. The factory calls that follow must still work, so one
    // deinit must not tear down what the earlier init set up.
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
    // The feature list ends with a null pointer. The comparison below also fixes the order of the
    // entries.
    for (const char* const* feature = d->features; *feature; ++feature) features.emplace_back(*feature);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "distortion", "stereo"}));
    EXPECT_EQ(f->create_plugin(f, &host.record, "com.quillhaven.other"), nullptr);
    EXPECT_EQ(f->create_plugin(f, &host.record, nullptr), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, d->id), nullptr);
    claphost::Host old;
    // Only the version differs from a host that is accepted. CLAP treats the 0.x versions as
    // development versions that are not compatible.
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
        // Names the port of the other direction that may share its buffers. Both ports have id 0,
        // so each points to the other, and this is what allows a host to process in place.
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_NE(info.name[0], 0);
        EXPECT_FALSE(c->ports->get(p, 1, input, &info));
        EXPECT_FALSE(c->ports->get(p, 0, input, nullptr));
    }
    // The names must match in full. The last one begins with the id of the parameter extension, so
    // a comparison of the beginning alone would wrongly return it.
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

// The rate as the VST 2 keeps it, in single precision; reset clears the highpass memory, as a
// VST 2 call of no frames with the highpass off does, and the noise runs on.
TEST_F(Clap, RateAndReset) {
    const Stereo<float> in = signal<float>(3000, 5);
    Stereo<float> out2(2, std::vector<float>(3000)), outClap = out2, inClap = in;
    auto v2 = fresh2();
    // 44100.7 has no exact float: the nearest is 44100.69921875. The CLAP side receives the
    // double, so equal bits depend on it rounding the rate in the same way.
    v2->setSampleRate(static_cast<float>(44100.7));
    v2->setParameter(1, 0.6f);
    auto c = freshClap(host);
    ASSERT_TRUE(c->activate(44100.7));
    clapBlock(*c, inClap, outClap, 0, 1000, {{1, 0, 0.6}});
    c->plugin->reset(c->plugin);
    clapBlock(*c, inClap, outClap, 1000, 2000, {});
    vst2Block(*v2, in, out2, 0, 1000, {});
    // Stands in for the reset on the VST 2 side. The highpass must be at 0 for the empty call to
    // clear its memory, and must be set back to 0.6 before the next block. With no frames to
    // process, the null buffers are not read.
    v2->setParameter(1, 0.0f);
    v2->record()->processReplacing(v2->record(), nullptr, nullptr, 0);  // forgets the highpass memory
    v2->setParameter(1, 0.6f);
    vst2Block(*v2, in, out2, 1000, 2000, {});
    EXPECT_TRUE(sameBits(out2, outClap));

    // A new instance is needed because the first is active, and an active plug-in refuses activate
    // whatever the rate. 1e300 is a finite double but far above the largest float, about 3.4e38,
    // so a check for infinity before narrowing would not be enough.
    auto other = freshClap(host);
    const clap_plugin_t* p = other->plugin;
    for (double bad : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_FALSE(p->activate(p, bad, 1, 512)) << bad;
    }
}

// The CLAP's own fields of the parameter list; the list, its texts both ways and the bypass are
// the formats' conformance suite's.
TEST_F(Clap, ParameterInfoAndRefusals) {
    auto c = freshClap(host);
    const clap_plugin_t* p = c->plugin;
    const clap_plugin_params_t* params = c->params;
    for (uint32_t i = 0; i < 5; ++i) {
        clap_param_info_t info;
        ASSERT_TRUE(params->get_info(p, i, &info));
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.flags, i < 4 ? CLAP_PARAM_IS_AUTOMATABLE
                                    : CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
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
    // 8 bytes of header, 16 of parameters and 4 of bypass. The header is four letters followed by
    // the version, 1, with its low byte first.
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
        // The state keeps each parameter as a 4-byte float, so the expected value is the float
        // widened. The double 0.65 would not compare equal to it.
        EXPECT_EQ(v, static_cast<double>(values[i]));
    }
    double bypass;
    d->params->get_value(d->plugin, kBypass, &bypass);
    EXPECT_EQ(bypass, 1.0);

    // Returns a copy of the good state with one float overwritten. Offset 8 is the first
    // parameter, 12 the second and 24 the bypass.
    auto damaged = [&](size_t at, float v) {
        std::vector<unsigned char> b = out.bytes;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    std::vector<unsigned char> badMagic = out.bytes, badVersion = out.bytes;
    badMagic[0] = 'X';
    badVersion[4] = 2;
    // In turn: nothing at all, one byte short, a wrong first letter, a version of 2, a parameter
    // that is not a number, one far out of range, a bypass that is neither 0 nor 1, and the VST 2
    // chunk without the header.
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
        // A refused load must change nothing, so the whole state has to be checked before any of
        // it is applied. The case with the bad bypass shows why: the four parameters ahead of it
        // are valid and differ from those of a new instance.
        EXPECT_EQ(after.bytes, before.bytes);
    }
    claphost::InStream failing(out.bytes, 4, 12);
    EXPECT_FALSE(r->state->load(r->plugin, failing.stream()));
    claphost::OutStream full(4, 8);
    EXPECT_FALSE(r->state->save(r->plugin, full.stream()));
    // A write that accepts no bytes must end the save with a failure. A loop that simply tried
    // again would never return.
    claphost::OutStream stuck(0);  // takes nothing, for ever
    EXPECT_FALSE(r->state->save(r->plugin, stuck.stream()));
    EXPECT_FALSE(r->state->load(r->plugin, nullptr));
    EXPECT_FALSE(r->state->save(r->plugin, nullptr));
}

// Calls out of order or with missing data are refused or do nothing, and crash nothing.
TEST_F(Clap, CallsOutOfOrderOrWithMissingData) {
    auto c = freshClap(host);
    const clap_plugin_t* p = c->plugin;
    // The outputs start at 9.0, a value that is neither the input nor silence, so it shows whether
    // a call wrote to them.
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
    // Ids 77 and 0xFFFFFFFF belong to no parameter and are passed over. The third event lies at
    // frame 1000 of a 64-frame block and still has to take effect once the block is done.
    claphost::Events odd({{77, 0, 0.5}, {0xFFFFFFFF, 3, 0.5}, {2, 1000, 0.5}});
    unsigned char note[40] = {};  // a note event, which is not for an effect
    const clap_event_header_t noteHeader{sizeof note, 5, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    std::memcpy(note, &noteHeader, sizeof noteHeader);
    odd.addRaw(note, sizeof note);
    // The type says parameter value, but the stated size of 8 bytes is less than such an event
    // needs. The size has to be checked before the id or value is read, as those would lie past
    // the end.
    clap_event_header_t shortValue{8, 6, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    odd.addRaw(&shortValue, sizeof shortValue);
    clap_event_param_value_t otherSpace{};
    // The type number matches a parameter value, but types have meaning only within their space.
    // Parameter 0 staying at 0.0 below shows that the space is checked as well.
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
    // The list exists but its function pointers are null, so testing the list pointer alone would
    // not prevent a call through null.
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
    // Set back before the plug-in is destroyed at the end of the scope, so its destruction runs
    // under a correct thread check. The checks above are EXPECT and not ASSERT, so a failure
    // cannot skip this line.
    host.mainThread = true;
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv. Other arguments are ignored, and
    // if an option is given twice the last one counts. Both prefixes are seven characters long.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--clap=", 0) == 0) clapPath = a.substr(7);
        if (a.rfind("--vst2=", 0) == 0) vst2Path = a.substr(7);
    }
    if (clapPath.empty() || vst2Path.empty()) {
        std::fprintf(stderr, "usage: %s --clap=BINARY --vst2=LIBRARY [gtest flags]\n", argv[0]);
        // Differs from the 1 that RUN_ALL_TESTS returns for failed tests, so a script can tell a
        // wrong call from a failure.
        return 2;
    }
    return RUN_ALL_TESTS();
}
