// The VST 3 plug-in as a host sees it, through the binary interface, against the VST 2 library
// loaded beside it in the same process. Runs natively and, for both Windows targets, under wine:
//   velostra_vst3_tests --vst3=BINARY --vst2=LIBRARY [gtest flags]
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

#include "split_blocks.h"
#include "vst3_host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

std::string vst3Path, vst2Path;
constexpr ParamID kBypass = 0x62797073;

std::unique_ptr<vst3host::Module> module;
std::unique_ptr<vsthost::PluginLibrary> library;

// Each instance draws its noise seeds at creation: srand(1) first gives both formats the
// runtime's first two draws.
std::unique_ptr<vst3host::Plugin> fresh3() {
    std::srand(1);
    return std::make_unique<vst3host::Plugin>(*module);
}

std::unique_ptr<vsthost::Effect> fresh2() {
    std::srand(1);
    return std::make_unique<vsthost::Effect>(*library);
}

class Vst3 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = std::make_unique<vst3host::Module>(vst3Path);
        library = std::make_unique<vsthost::PluginLibrary>(vst2Path);
    }
    static void TearDownTestSuite() {
        module.reset();
        library.reset();
    }
};

using splitblocks::sameBits;
using splitblocks::signal;
using splitblocks::Stereo;

struct Change {
    ParamID id;
    int32 offset;
    double value;
};

template <typename Sample>
std::vector<Sample*> pointers(Stereo<Sample>& s, size_t at) {
    return {s[0].data() + at, s[1].data() + at};
}

// The VST 2 given the same block as calls split at the change points, the parameters set between.
template <typename Sample>
void vst2Block(vsthost::Effect& e, const Stereo<Sample>& in, Stereo<Sample>& out, size_t at, int32 frames,
               const std::vector<Change>& changes) {
    // The plug-in merges its queues by offset, changes at one offset in queue order.
    std::vector<splitblocks::ParameterChange> points;
    for (const Change& c : changes) points.push_back({c.id, c.offset, c.value});
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    splitblocks::vst2Block(e, in, out, at, frames, points);
}

template <typename Sample>
void vst3Block(vst3host::Plugin& p, Stereo<Sample>& in, Stereo<Sample>& out, size_t at, int32 frames,
               const std::vector<Change>& changes) {
    vst3host::ParamChanges queues;
    std::vector<ParamID> ids;
    for (const Change& c : changes) {
        if (std::find(ids.begin(), ids.end(), c.id) == ids.end()) ids.push_back(c.id);
    }
    for (ParamID id : ids) {
        std::vector<vst3host::Point> points;
        for (const Change& c : changes) {
            if (c.id == id) points.push_back({c.offset, c.value});
        }
        queues.add(id, points);
    }
    ASSERT_EQ(vst3host::process<Sample>(p.processor, pointers(in, at), pointers(out, at), frames, &queues), kResultOk);
}

enum class Offsets { kNone, kFirst, kSecond, kMiddle, kLast, kSeveral, kBeyond };

// The changes of one block: values drawn from a small generator, at the offsets the case asks for.
std::vector<Change> changesFor(Offsets where, int32 frames, uint32_t& state) {
    auto value = [&] {
        state = scenario::step(state);
        return (state >> 8) * (1.0 / 16777216.0);
    };
    auto param = [&] {
        state = scenario::step(state);
        return static_cast<ParamID>(state % 4);
    };
    const int32 last = std::max(frames - 1, int32{0});
    switch (where) {
        case Offsets::kNone: return {};
        case Offsets::kFirst: return {{param(), 0, value()}};
        case Offsets::kSecond: return {{param(), std::min(int32{1}, last), value()}};
        case Offsets::kMiddle: return {{param(), frames / 2, value()}};
        case Offsets::kLast: return {{param(), last, value()}};
        case Offsets::kBeyond: return {{param(), frames + 10, value()}};
        default: {
            std::vector<Change> c = {{0, 0, value()},          {0, std::min(int32{1}, last), value()},
                                     {1, frames / 3, value()}, {0, frames / 2, value()},
                                     {2, frames / 2, value()}, {3, last, value()},
                                     {1, last, value()}};
            return c;
        }
    }
}

struct IdentityCase {
    int precision;
    Offsets offsets;
    bool inPlace;
};

template <typename Sample>
void expectSameAsVst2(const IdentityCase& k) {
    const std::vector<int32> blocks = {0, 1, 3, 7, 8, 63, 64, 65, 0, 512, 777, 4096, 65536, 2};
    size_t total = 0;
    for (int32 b : blocks) total += b;
    const Stereo<Sample> in = signal<Sample>(total, 7);
    auto v2 = fresh2();
    v2->setSampleRate(48000.0f);
    v2->resume();
    auto v3 = fresh3();
    v3->start(48000.0, sizeof(Sample) == 4 ? kSample32 : kSample64);
    Stereo<Sample> out2(2, std::vector<Sample>(total)), out3 = k.inPlace ? in : out2;
    Stereo<Sample> in3 = in;
    uint32_t state = 99;
    size_t at = 0;
    for (int32 b : blocks) {
        const std::vector<Change> changes = changesFor(k.offsets, b, state);
        vst2Block(*v2, in, out2, at, b, changes);
        vst3Block(*v3, k.inPlace ? out3 : in3, out3, at, b, changes);
        at += b;
    }
    EXPECT_TRUE(sameBits(out2, out3));
}

template <typename Sample>
void expectBypassToPassAndWait(vst3host::Plugin& v3, vsthost::Effect& v2) {
    const int32 n = 3000;
    const Stereo<Sample> in = signal<Sample>(n, 11);
    Stereo<Sample> out2(2, std::vector<Sample>(n)), out3 = out2, in3 = in;
    vst3Block(v3, in3, out3, 0, 1000, {{0, 0, 0.7}, {1, 0, 0.3}, {kBypass, 400, 1.0}});
    vst3Block(v3, in3, out3, 1000, 1000, {});
    vst3Block(v3, in3, out3, 2000, 1000, {{kBypass, 100, 0.0}});
    v2.setParameter(0, 0.7f);
    v2.setParameter(1, 0.3f);
    vst2Block(v2, in, out2, 0, 400, {});
    vst2Block(v2, in, out2, 2100, 900, {});  // the frames after the bypass, as if none came between
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(std::memcmp(out3[c].data(), out2[c].data(), 400 * sizeof(Sample)), 0);
        EXPECT_EQ(std::memcmp(out3[c].data() + 400, in[c].data() + 400, 1700 * sizeof(Sample)), 0);
        EXPECT_EQ(std::memcmp(out3[c].data() + 2100, out2[c].data() + 2100, 900 * sizeof(Sample)), 0);
    }
}

// Buses of other widths than stereo and crossed in-place buffers (out0 = in1, out1 = in0): the
// output pair gets the VST 2's channels, each on its own side, and every other output channel
// silence, whatever it held before.
struct BusCase {
    size_t inputs, outputs;
    bool bypass, crossed;
};

template <typename Sample>
void expectEachOutputChannel(const BusCase& k) {
    const int32 n = 300;
    const Stereo<Sample> in = signal<Sample>(n, 5);
    Stereo<Sample> expected = in;
    if (!k.bypass) {
        auto v2 = fresh2();
        v2->setSampleRate(48000.0f);
        v2->resume();
        vst2Block(*v2, in, expected, 0, n, {});
    }
    auto v3 = fresh3();
    v3->start(48000.0, sizeof(Sample) == 4 ? kSample32 : kSample64);
    Stereo<Sample> ins(k.inputs), outs(k.outputs, std::vector<Sample>(n, Sample(9)));
    for (size_t c = 0; c < k.inputs; ++c) ins[c] = in[c % 2];
    std::vector<Sample*> inPointers, outPointers;
    for (auto& c : ins) inPointers.push_back(c.data());
    for (auto& c : outs) outPointers.push_back(c.data());
    if (k.crossed) {
        outs = {in[1], in[0]};
        inPointers = {outs[1].data(), outs[0].data()};
        outPointers = {outs[0].data(), outs[1].data()};
    }
    vst3host::ParamChanges bypass;
    bypass.add(kBypass, {{0, 1.0}});
    ASSERT_EQ(vst3host::process<Sample>(v3->processor, inPointers, outPointers, n, k.bypass ? &bypass : nullptr),
              kResultOk);
    const bool stereo = k.inputs >= 2 && k.outputs >= 2;
    for (size_t c = 0; c < k.outputs; ++c) {
        const std::vector<Sample> want = stereo && c < 2 ? expected[c] : std::vector<Sample>(n, Sample(0));
        EXPECT_TRUE(std::memcmp(outs[c].data(), want.data(), n * sizeof(Sample)) == 0)
            << k.inputs << " in, " << k.outputs << " out, bypass " << k.bypass << ", crossed " << k.crossed
            << ": output channel " << c;
    }
}

constexpr BusCase kBusCases[] = {{2, 1, false, false}, {1, 1, false, false}, {2, 3, false, false}, {3, 3, false, false},
                                 {3, 3, true, false},  {2, 2, true, true},   {2, 2, false, true}};

}  // namespace

TEST_F(Vst3, FactoryAndClass) {
    IPluginFactory* f = module->factory();
    void* face = nullptr;
    for (const FUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        ASSERT_EQ(f->queryInterface(iid->bytes, &face), kResultOk);
        EXPECT_EQ(face, f);
        f->release();
    }
    EXPECT_EQ(f->queryInterface(IComponent::iid.bytes, &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
    ASSERT_EQ(f->countClasses(), 1);
    PFactoryInfo factoryInfo;
    ASSERT_EQ(f->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "quillhaven");
    EXPECT_EQ(factoryInfo.flags, PFactoryInfo::kUnicode);
    // The class ID of the VST 2 to VST 3 migration rule: "VST", the VST 2's ID 'vlra', "velostra".
    const FUID expected{0x56535476, 0x6C726176, 0x656C6F73, 0x74726100};
    PClassInfo2 info;
    ASSERT_EQ(static_cast<IPluginFactory2*>(f)->getClassInfo2(0, &info), kResultOk);
    EXPECT_TRUE(expected == info.cid);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Velostra");
    EXPECT_STREQ(info.subCategories, "Fx|Distortion|Stereo");
    EXPECT_STREQ(info.vendor, "quillhaven");
    EXPECT_STREQ(info.sdkVersion, "VST 3.7.14");
    EXPECT_STREQ(info.version, VELOSTRA_VERSION);  // the project's version, as every format reports it
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    PClassInfoW wide;
    ASSERT_EQ(static_cast<IPluginFactory3*>(f)->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(std::u16string(wide.name), u"Velostra");
    EXPECT_EQ(std::u16string(wide.version), std::u16string(info.version, info.version + std::strlen(info.version)));
    EXPECT_EQ(f->getClassInfo(1, reinterpret_cast<PClassInfo*>(&info)), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(-1, reinterpret_cast<PClassInfo*>(&info)), kInvalidArgument);
    const FUID other{1, 2, 3, 4};
    face = &info;
    EXPECT_EQ(f->createInstance(other.bytes, IComponent::iid.bytes, &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(f->createInstance(info.cid, IPluginFactory::iid.bytes, &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(f->createInstance(info.cid, IComponent::iid.bytes, nullptr), kInvalidArgument);
}

TEST_F(Vst3, OneObjectAnswersEveryFaceAndNoOther) {
    auto p = fresh3();
    void* face = nullptr;
    for (const FUID* iid : {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid}) {
        ASSERT_EQ(p->component->queryInterface(iid->bytes, &face), kResultOk);
        EXPECT_EQ(face, p->component);
        p->component->release();
    }
    ASSERT_EQ(p->controller->queryInterface(IAudioProcessor::iid.bytes, &face), kResultOk);
    EXPECT_EQ(face, p->processor);
    p->processor->release();
    ASSERT_EQ(p->processor->queryInterface(IProcessContextRequirements::iid.bytes, &face), kResultOk);
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(face)->getProcessContextRequirements(), 0u);
    static_cast<IProcessContextRequirements*>(face)->release();
    for (const FUID* iid : {&IBStream::iid, &IPluginFactory::iid, &IParameterChanges::iid}) {
        face = p.get();
        EXPECT_EQ(p->component->queryInterface(iid->bytes, &face), kNoInterface);
        EXPECT_EQ(face, nullptr);
    }
    EXPECT_EQ(p->component->queryInterface(IComponent::iid.bytes, nullptr), kInvalidArgument);
    TUID cid;
    EXPECT_NE(p->component->getControllerClassId(cid), kResultOk);  // its own controller
    EXPECT_EQ(p->processor->getLatencySamples(), 0u);
    EXPECT_EQ(p->processor->getTailSamples(), 0u);
    EXPECT_EQ(p->controller->createView("editor"), nullptr);
    EXPECT_EQ(p->component->terminate(), kResultOk);  // as a validator does, then again
    EXPECT_EQ(p->component->initialize(nullptr), kResultOk);
}

TEST_F(Vst3, BusesAndArrangements) {
    auto p = fresh3();
    IComponent* c = p->component;
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
    for (BusDirection dir : {kInput, kOutput}) {
        BusInfo bus;
        ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.flags, BusInfo::kDefaultActive);
        EXPECT_NE(bus.name[0], 0);
        BusInfo again;
        c->getBusInfo(kAudio, dir, 0, again);
        EXPECT_EQ(std::memcmp(&bus, &again, sizeof bus), 0);
        std::memset(&bus, 0x5A, sizeof bus);
        const BusInfo untouched = bus;
        EXPECT_EQ(c->getBusInfo(kAudio, dir, 1, bus), kInvalidArgument);
        EXPECT_EQ(c->getBusInfo(kAudio, dir, -1, bus), kInvalidArgument);
        EXPECT_EQ(c->getBusInfo(kEvent, dir, 0, bus), kInvalidArgument);
        EXPECT_EQ(std::memcmp(&bus, &untouched, sizeof bus), 0);
        EXPECT_EQ(c->activateBus(kAudio, dir, 0, true), kResultOk);
        EXPECT_EQ(c->activateBus(kAudio, dir, 1, true), kInvalidArgument);
    }
    EXPECT_EQ(c->getBusInfo(kAudio, 2, 0, *std::make_unique<BusInfo>()), kInvalidArgument);
    RoutingInfo in{kAudio, 0, 1}, out{};
    ASSERT_EQ(c->getRoutingInfo(in, out), kResultOk);
    EXPECT_EQ(out.busIndex, 0);
    EXPECT_EQ(out.channel, 1);
    in.busIndex = 3;
    EXPECT_NE(c->getRoutingInfo(in, out), kResultOk);

    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono, two[2] = {stereo, stereo};
    const struct {
        SpeakerArrangement* in;
        int32 numIns;
        SpeakerArrangement* out;
        int32 numOuts;
        tresult expected;
    } cases[] = {{&stereo, 1, &stereo, 1, kResultTrue},  {&mono, 1, &mono, 1, kResultFalse},
                 {&mono, 1, &stereo, 1, kResultFalse},   {two, 2, two, 2, kResultFalse},
                 {nullptr, 1, nullptr, 1, kResultFalse}, {&stereo, -1, &stereo, 1, kInvalidArgument},
                 {nullptr, 0, nullptr, 0, kResultFalse}};
    for (const auto& k : cases) {
        EXPECT_EQ(p->processor->setBusArrangements(k.in, k.numIns, k.out, k.numOuts), k.expected) << k.numIns;
        for (BusDirection dir : {kInput, kOutput}) {
            SpeakerArrangement now = 0;
            ASSERT_EQ(p->processor->getBusArrangement(dir, 0, now), kResultTrue);
            EXPECT_EQ(now, SpeakerArr::kStereo);  // what was refused leaves the buses stereo
        }
    }
    SpeakerArrangement now = 77;
    EXPECT_EQ(p->processor->getBusArrangement(kInput, 1, now), kInvalidArgument);
    EXPECT_EQ(now, 77u);
    EXPECT_EQ(p->processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p->processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(p->processor->canProcessSampleSize(2), kResultFalse);
}

// Every block size from 0 to 65536 in both precisions, in place and not, with parameter changes at
// the first, second, middle and last sample, beyond the block and several in one block: the bits
// of the VST 2 called with the block split at the change points.
TEST_F(Vst3, SameBitsAsTheVst2SplitAtEveryChange) {
    const IdentityCase cases[] = {
        {32, Offsets::kNone, false},   {64, Offsets::kNone, true},     {32, Offsets::kFirst, false},
        {64, Offsets::kSecond, false}, {32, Offsets::kMiddle, true},   {64, Offsets::kLast, false},
        {32, Offsets::kBeyond, false}, {32, Offsets::kSeveral, false}, {64, Offsets::kSeveral, true},
        {32, Offsets::kSeveral, true},
    };
    for (const IdentityCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.precision << "-bit, offsets " << static_cast<int>(k.offsets)
                                          << (k.inPlace ? ", in place" : ""));
        if (k.precision == 32) {
            expectSameAsVst2<float>(k);
        } else {
            expectSameAsVst2<double>(k);
        }
    }
}

// The rate is kept as the VST 2 keeps it, in single precision; a rate that is no rate is refused.
TEST_F(Vst3, RateAsASingleFloatAndRefusedRates) {
    for (double rate : {44100.7, 1234.5678, 192000.0, 1234567.8}) {
        const Stereo<float> in = signal<float>(2000, 3);
        Stereo<float> out2(2, std::vector<float>(2000)), out3 = out2, in3 = in;
        auto v2 = fresh2();
        v2->setSampleRate(static_cast<float>(rate));
        v2->setParameter(1, 0.6f);
        auto v3 = fresh3();
        v3->start(rate, kSample32);
        vst2Block(*v2, in, out2, 0, 2000, {});
        vst3Block(*v3, in3, out3, 0, 2000, {{1, 0, 0.6}});
        EXPECT_TRUE(sameBits(out2, out3)) << rate;
    }
    auto p = fresh3();
    for (double bad : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        ProcessSetup setup{kRealtime, kSample32, 512, bad};
        EXPECT_EQ(p->processor->setupProcessing(setup), kResultFalse) << bad;
    }
    ProcessSetup wrongSize{kRealtime, 5, 512, 48000.0};
    EXPECT_EQ(p->processor->setupProcessing(wrongSize), kResultFalse);
}

// Bypassed, the input comes out unchanged and the effect waits; afterwards it goes on as the VST 2
// goes on when it was not called for those frames.
TEST_F(Vst3, BypassPassesTheInputAndTheEffectWaits) {
    {
        auto v2 = fresh2();
        auto v3 = fresh3();
        v3->start(44100.0, kSample32);
        expectBypassToPassAndWait<float>(*v3, *v2);
    }
    {
        auto v2 = fresh2();
        auto v3 = fresh3();
        v3->start(44100.0, kSample64);
        expectBypassToPassAndWait<double>(*v3, *v2);
    }
    auto p = fresh3();
    ParameterInfo bypass;
    ASSERT_EQ(p->controller->getParameterInfo(4, bypass), kResultOk);
    EXPECT_EQ(bypass.id, kBypass);
    EXPECT_EQ(bypass.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_EQ(bypass.defaultNormalizedValue, 0.0);
}

TEST_F(Vst3, ParametersAsTheVst2ShowsThem) {
    auto p = fresh3();
    auto v2 = fresh2();
    IEditController* e = p->controller;
    ASSERT_EQ(e->getParameterCount(), 5);
    const char* titles[] = {"Density", "Highpass", "Output", "Dry/Wet"};
    for (int32 i = 0; i < 4; ++i) {
        ParameterInfo info;
        ASSERT_EQ(e->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(std::u16string(info.title), std::u16string(titles[i], titles[i] + std::strlen(titles[i])));
        const std::string shortTitle = v2->text(effGetParamName, i);
        EXPECT_EQ(std::u16string(info.shortTitle), std::u16string(shortTitle.begin(), shortTitle.end()));
        EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(v2->getParameter(i)));
        EXPECT_EQ(e->getParamNormalized(i), info.defaultNormalizedValue);
        EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
        EXPECT_EQ(info.stepCount, 0);
        EXPECT_EQ(info.unitId, 0);
        for (float value : {0.0f, 0.2f, 0.37f, 0.5f, 1.0f, 0.123456f}) {
            v2->setParameter(i, value);
            String128 text;
            ASSERT_EQ(e->getParamStringByValue(i, value, text), kResultOk);
            const std::string shown = v2->text(effGetParamDisplay, i);
            EXPECT_EQ(std::u16string(text), std::u16string(shown.begin(), shown.end())) << i << " " << value;
            ParamValue back = -1.0;
            ASSERT_EQ(e->getParamValueByString(i, text, back), kResultOk) << shown;
            v2->setParameter(i, static_cast<float>(back));
            EXPECT_EQ(v2->text(effGetParamDisplay, i), shown);
        }
    }
    EXPECT_EQ(e->normalizedParamToPlain(0, 0.4), 1.0);
    EXPECT_EQ(e->plainParamToNormalized(0, 1.0), 0.4);
    EXPECT_EQ(e->normalizedParamToPlain(2, 0.4), 0.4);
    String128 text;
    ParamValue v = 0.5;
    const struct {
        ParamID id;
        const char16_t* text;
        tresult expected;
        double value;
    } parses[] = {{0, u"4", kResultOk, 1.0},         {0, u"-1", kResultOk, 0.0},
                  {0, u"4.5", kResultFalse, 0},      {1, u"x", kResultFalse, 0},
                  {1, u"", kResultFalse, 0},         {1, u"0.5", kResultOk, 0.5},
                  {2, u"nan", kResultFalse, 0},      {kBypass, u"On", kResultOk, 1.0},
                  {kBypass, u"Off", kResultOk, 0.0}, {kBypass, u"maybe", kResultFalse, 0}};
    for (const auto& k : parses) {
        std::u16string s(k.text);
        EXPECT_EQ(e->getParamValueByString(k.id, s.data(), v), k.expected) << k.id;
        if (k.expected == kResultOk) {
            EXPECT_EQ(v, static_cast<double>(static_cast<float>(k.value)));
        }
    }
    ASSERT_EQ(e->getParamStringByValue(kBypass, 1.0, text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"On");
    ParameterInfo info;
    EXPECT_EQ(e->getParameterInfo(5, info), kInvalidArgument);
    EXPECT_EQ(e->getParameterInfo(-1, info), kInvalidArgument);
    EXPECT_EQ(e->getParamStringByValue(7, 0.5, text), kInvalidArgument);
    EXPECT_EQ(e->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
    EXPECT_EQ(e->getParamValueByString(0, nullptr, v), kInvalidArgument);
    EXPECT_EQ(e->setParamNormalized(9, 0.5), kInvalidArgument);
    ASSERT_EQ(e->setParamNormalized(1, 0.25), kResultOk);
    EXPECT_EQ(e->getParamNormalized(1), 0.25);
}

// The state is the VST 2's 16 chunk bytes and the bypass: either format loads what the other saved.
TEST_F(Vst3, StateCarriesAcrossTheFormats) {
    auto v2 = fresh2();
    const float values[4] = {0.65f, 0.4f, 0.8f, 0.9f};
    for (int i = 0; i < 4; ++i) v2->setParameter(i, values[i]);
    const std::vector<unsigned char> chunk = v2->chunk();
    ASSERT_EQ(chunk.size(), 16u);

    auto p = fresh3();
    vst3host::MemoryStream fromVst2(std::vector<char>(chunk.begin(), chunk.end()), 3);  // three bytes a read
    ASSERT_EQ(p->component->setState(&fromVst2), kResultOk);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p->controller->getParamNormalized(i), values[i]);
    vst3host::MemoryStream saved;
    ASSERT_EQ(p->component->getState(&saved), kResultOk);
    ASSERT_EQ(saved.bytes().size(), 20u);
    EXPECT_EQ(std::memcmp(saved.bytes().data(), chunk.data(), 16), 0);

    // The VST 3's state, bypass and all, into a fresh VST 2 and a fresh VST 3: the same sound.
    vst3host::ParamChanges bypassOn;
    bypassOn.add(kBypass, {{0, 1.0}});
    ASSERT_EQ(vst3host::process<float>(p->processor, {}, {}, 0, &bypassOn), kResultOk);
    vst3host::MemoryStream withBypass;
    ASSERT_EQ(p->component->getState(&withBypass), kResultOk);
    float bypassFlag;
    std::memcpy(&bypassFlag, withBypass.bytes().data() + 16, 4);
    EXPECT_EQ(bypassFlag, 1.0f);
    auto other = fresh2();
    other->setChunk(withBypass.bytes().data(), 20);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(other->getParameter(i), values[i]);
    auto q = fresh3();
    vst3host::MemoryStream reread(withBypass.bytes(), 1);
    ASSERT_EQ(q->controller->setComponentState(&reread), kResultOk);
    EXPECT_EQ(q->controller->getParamNormalized(kBypass), 1.0);
    EXPECT_EQ(q->controller->getParamNormalized(0), values[0]);

    // Damaged or short states, and a stream that fails before its end, change nothing.
    std::vector<char> good = withBypass.bytes();
    auto damaged = [&](size_t at, float v) {
        std::vector<char> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    std::vector<char> bigEndian(good.begin(), good.begin() + 16);
    for (int i = 0; i < 4; ++i) std::reverse(bigEndian.begin() + 4 * i, bigEndian.begin() + 4 * i + 4);
    const std::vector<std::vector<char>> bad = {{},
                                                std::vector<char>(good.begin(), good.begin() + 15),
                                                damaged(0, std::nanf("")),
                                                damaged(4, 1e30f),
                                                damaged(16, 0.5f),
                                                damaged(16, std::nanf("")),
                                                bigEndian};
    auto r = fresh3();
    vst3host::MemoryStream loaded(good);
    ASSERT_EQ(r->component->setState(&loaded), kResultOk);
    vst3host::MemoryStream before;
    r->component->getState(&before);
    auto refuses = [&](const std::vector<char>& b, int64 failAt) {
        vst3host::MemoryStream s(b);
        s.failAt = failAt;
        EXPECT_EQ(r->component->setState(&s), kResultFalse) << b.size() << " bytes, failing at " << failAt;
        vst3host::MemoryStream s2(b);
        s2.failAt = failAt;
        EXPECT_EQ(r->controller->setComponentState(&s2), kResultFalse) << b.size();
        EXPECT_EQ(r->controller->getParamNormalized(kBypass), 1.0);
        vst3host::MemoryStream after;
        r->component->getState(&after);
        EXPECT_EQ(after.bytes(), before.bytes());
    };
    for (const auto& b : bad) refuses(b, -1);
    for (int64 at : {0, 4, 16, 19}) refuses(good, at);
    EXPECT_EQ(r->component->setState(nullptr), kResultFalse);
    EXPECT_NE(r->component->getState(nullptr), kResultOk);
    vst3host::MemoryStream readOnly;
    readOnly.readOnly = true;
    EXPECT_EQ(r->component->getState(&readOnly), kResultFalse);
    vst3host::MemoryStream controllerState;
    EXPECT_EQ(r->controller->setState(&controllerState), kResultOk);
    EXPECT_EQ(r->controller->getState(&controllerState), kResultOk);
    EXPECT_TRUE(controllerState.bytes().empty());
}

// Whatever a host sets, the state saved is one its load takes, and the instance it is loaded into
// sounds as the one that saved it, in the VST 3 and in the VST 2 alike: one odd value does not
// lose the other settings of a project.
TEST_F(Vst3, EveryStateSavedLoadsAndSoundsTheSame) {
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[] = {std::nan(""), inf, -inf, 1e30, 2000.0, 1e300, 1e-39, 1e-40, -1e-40, 1.5, -0.25};
    const double settings[4] = {0.7, 0.3, 0.8, 0.6};
    const int32 n = 3000;
    const Stereo<float> in = signal<float>(n, 5);
    for (ParamID oddId = 0; oddId < 4; ++oddId) {
        for (double v : odd) {
            SCOPED_TRACE(testing::Message() << "parameter " << oddId << " at " << v);
            vst3host::ParamChanges changes;
            for (ParamID id = 0; id < 4; ++id) changes.add(id, {{0, id == oddId ? v : settings[id]}});
            auto saver = fresh3();
            saver->start(48000.0, kSample32);
            ASSERT_EQ(vst3host::process<float>(saver->processor, {}, {}, 0, &changes), kResultOk);
            vst3host::MemoryStream saved;
            ASSERT_EQ(saver->component->getState(&saved), kResultOk);
            auto loader = fresh3();
            loader->start(48000.0, kSample32);
            vst3host::MemoryStream reread(saved.bytes());
            ASSERT_EQ(loader->component->setState(&reread), kResultOk);

            auto saver2 = fresh2(), loader2 = fresh2();
            for (int i = 0; i < 4; ++i) saver2->setParameter(i, static_cast<float>(i == int(oddId) ? v : settings[i]));
            const std::vector<unsigned char> chunk = saver2->chunk();
            loader2->setChunk(chunk.data(), static_cast<VstIntPtr>(chunk.size()));
            for (int i = 0; i < 4; ++i) {
                if (i != int(oddId)) {
                    EXPECT_EQ(loader2->getParameter(i), static_cast<float>(settings[i]));
                }
            }

            Stereo<float> outSaver(2, std::vector<float>(n)), outLoader = outSaver, out2 = outSaver,
                                                              outLoader2 = outSaver;
            Stereo<float> in3 = in;
            vst3Block(*saver, in3, outSaver, 0, n, {});
            vst3Block(*loader, in3, outLoader, 0, n, {});
            for (auto* e : {saver2.get(), loader2.get()}) {
                e->setSampleRate(48000.0f);
                e->resume();
            }
            vst2Block(*saver2, in, out2, 0, n, {});
            vst2Block(*loader2, in, outLoader2, 0, n, {});
            EXPECT_TRUE(sameBits(outLoader, outSaver));
            EXPECT_TRUE(sameBits(out2, outSaver));
            EXPECT_TRUE(sameBits(outLoader2, outSaver));
        }
    }
}

// Calls a faulty host makes: missing buses, buffers and queues, odd channel counts, unknown
// parameters, zero-sample flushes. Each answers kResultOk and touches nothing it should not.
TEST_F(Vst3, ProcessCallsWithMissingOrOddData) {
    auto p = fresh3();
    p->start(44100.0, kSample32);
    IAudioProcessor* a = p->processor;
    ProcessData empty{};
    EXPECT_EQ(a->process(empty), kResultOk);
    vst3host::ParamChanges changes;
    changes.add(0xFFFFFFFF, {});
    changes.add(77, {{0, 0.5}});
    changes.add(2, {{-5, 0.25}, {3, 0.5}});
    empty.inputParameterChanges = &changes;
    EXPECT_EQ(a->process(empty), kResultOk);               // a flush with no buffers
    EXPECT_EQ(p->controller->getParamNormalized(2), 1.0);  // the controller learns only from the host
    vst3host::MemoryStream state;
    p->component->getState(&state);
    float output;
    std::memcpy(&output, state.bytes().data() + 8, 4);
    EXPECT_EQ(output, 0.5f);

    std::vector<float> l(64, 0.25f), r(64, 0.25f), ol(64, 9.0f), orr(64, 9.0f);
    float* one[1] = {l.data()};
    float* none[2] = {nullptr, nullptr};
    AudioBusBuffers monoIn{1, 0, {one}}, noBuffers{2, 0, {none}}, nullArray{2, 0, {nullptr}};
    float* outs[2] = {ol.data(), orr.data()};
    AudioBusBuffers out{2, ~0ull, {outs}};
    for (AudioBusBuffers* in : {&monoIn, &noBuffers, &nullArray}) {
        ProcessData d{};
        d.numSamples = 64;
        d.numInputs = 1;
        d.numOutputs = 1;
        d.inputs = in;
        d.outputs = &out;
        EXPECT_EQ(a->process(d), kResultOk);
        EXPECT_EQ(ol, std::vector<float>(64, 0.0f));  // no input to process: silence
        EXPECT_EQ(out.silenceFlags, 0u);
        d.numInputs = 0;
        EXPECT_EQ(a->process(d), kResultOk);
        d.outputs = nullptr;
        EXPECT_EQ(a->process(d), kResultOk);
    }
    ProcessData negative{};
    negative.numSamples = -5;
    negative.numInputs = 1;
    negative.numOutputs = 1;
    float* ins[2] = {l.data(), r.data()};
    AudioBusBuffers in{2, 0, {ins}};
    negative.inputs = &in;
    negative.outputs = &out;
    std::fill(ol.begin(), ol.end(), 9.0f);
    EXPECT_EQ(a->process(negative), kResultOk);
    EXPECT_EQ(ol, std::vector<float>(64, 9.0f));
}

TEST_F(Vst3, OddBusesAndCrossedBuffersGiveEachOutputItsChannel) {
    for (const BusCase& k : kBusCases) {
        expectEachOutputChannel<float>(k);
        expectEachOutputChannel<double>(k);
    }
}

// Hosts pass references as pointers; a faulty one passes null. Called through the vtable slots as a
// host's binary call would be, each answers an error and writes nothing.
template <typename Fn>
Fn slot(void* object, int index) {
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[index]);
}

TEST_F(Vst3, NullReferencesAreRefused) {
    auto p = fresh3();
    p->start(44100.0, kSample32);
    void* c = p->component;
    void* a = p->processor;
    void* e = p->controller;
    using BusInfoFn = tresult(PLUGIN_API*)(void*, MediaType, BusDirection, int32, BusInfo*);
    using RoutingFn = tresult(PLUGIN_API*)(void*, RoutingInfo*, RoutingInfo*);
    using ArrangementFn = tresult(PLUGIN_API*)(void*, BusDirection, int32, SpeakerArrangement*);
    using SetupFn = tresult(PLUGIN_API*)(void*, ProcessSetup*);
    using ProcessFn = tresult(PLUGIN_API*)(void*, ProcessData*);
    using InfoFn = tresult(PLUGIN_API*)(void*, int32, ParameterInfo*);
    using ParseFn = tresult(PLUGIN_API*)(void*, ParamID, TChar*, ParamValue*);
    RoutingInfo routing{kAudio, 0, 0};
    char16_t text[] = u"0.5";
    EXPECT_EQ(slot<BusInfoFn>(c, 8)(c, kAudio, kInput, 0, nullptr), kInvalidArgument);
    EXPECT_NE(slot<RoutingFn>(c, 9)(c, nullptr, &routing), kResultOk);
    EXPECT_NE(slot<RoutingFn>(c, 9)(c, &routing, nullptr), kResultOk);
    EXPECT_EQ(slot<ArrangementFn>(a, 4)(a, kInput, 0, nullptr), kInvalidArgument);
    EXPECT_NE(slot<SetupFn>(a, 7)(a, nullptr), kResultOk);
    EXPECT_EQ(slot<ProcessFn>(a, 9)(a, nullptr), kInvalidArgument);
    EXPECT_EQ(slot<InfoFn>(e, 9)(e, 0, nullptr), kInvalidArgument);
    EXPECT_EQ(slot<ParseFn>(e, 11)(e, 0, text, nullptr), kInvalidArgument);
    // The slots are the ones named: the same calls with real records succeed.
    BusInfo bus;
    EXPECT_EQ(slot<BusInfoFn>(c, 8)(c, kAudio, kInput, 0, &bus), kResultOk);
    ParamValue v = 0;
    EXPECT_EQ(slot<ParseFn>(e, 11)(e, 1, text, &v), kResultOk);
    EXPECT_EQ(v, 0.5);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--vst3=", 0) == 0) vst3Path = a.substr(7);
        if (a.rfind("--vst2=", 0) == 0) vst2Path = a.substr(7);
    }
    if (vst3Path.empty() || vst2Path.empty()) {
        std::fprintf(stderr, "usage: %s --vst3=BINARY --vst2=LIBRARY [gtest flags]\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
