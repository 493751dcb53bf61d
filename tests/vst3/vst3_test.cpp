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

// Filled by main before the tests run; SetUpTestSuite loads from them.
std::string vst3Path, vst2Path;
// The bypass has an ID of its own, while the four parameters before it use their index, 0 to 3, as
// ID.
constexpr ParamID kBypass = 0x62797073;

// Both are shared by the whole suite and must outlive every instance, whose code they hold. Each
// test therefore keeps its instances in local variables, which are gone before the teardown.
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

// Loads both binaries once for the suite instead of once per test. What a test changes stays in
// its own instances, made by fresh3 and fresh2.
class Vst3 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = std::make_unique<vst3host::Module>(vst3Path);
        library = std::make_unique<vsthost::PluginLibrary>(vst2Path);
    }
    static void TearDownTestSuite() {
        // Unloads here, while the test run is still going, and not during static destruction after
        // main.
        module.reset();
        library.reset();
    }
};

}  // namespace

// Checks the factory's identity, its class records in each of their versions, and its refusals.
TEST_F(Vst3, FactoryAndClass) {
    IPluginFactory* f = module->factory();
    void* face = nullptr;
    for (const FUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        ASSERT_EQ(f->queryInterface(iid->bytes, &face), kResultOk);
        // Every factory interface must come back at the same address. The static_casts of f
        // further down rely on that.
        EXPECT_EQ(face, f);
        // Gives back the reference that the successful query added.
        f->release();
    }
    EXPECT_EQ(f->queryInterface(IComponent::iid.bytes, &face), kNoInterface);
    // face still held the factory from the loop above, so null here shows that the refused query
    // cleared it.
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
    // Widens the narrow version one character at a time, which is enough for plain ASCII, so both
    // records must report the same text.
    EXPECT_EQ(std::u16string(wide.version), std::u16string(info.version, info.version + std::strlen(info.version)));
    // With one class, index 0 is the only one accepted; 1 and -1 sit just outside on either side.
    EXPECT_EQ(f->getClassInfo(1, reinterpret_cast<PClassInfo*>(&info)), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(-1, reinterpret_cast<PClassInfo*>(&info)), kInvalidArgument);
    const FUID other{1, 2, 3, 4};
    // Starts non-null, so the null check after the call shows that createInstance cleared it.
    face = &info;
    EXPECT_EQ(f->createInstance(other.bytes, IComponent::iid.bytes, &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
    // The class is known here but cannot give the interface asked for, a different cause from the
    // unknown class above with the same answer.
    EXPECT_EQ(f->createInstance(info.cid, IPluginFactory::iid.bytes, &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(f->createInstance(info.cid, IComponent::iid.bytes, nullptr), kInvalidArgument);
}

TEST_F(Vst3, OneObjectAnswersEveryFaceAndNoOther) {
    auto p = fresh3();
    void* face = nullptr;
    for (const FUID* iid : {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid}) {
        ASSERT_EQ(p->component->queryInterface(iid->bytes, &face), kResultOk);
        // IComponent derives from the other two, so all three queries must give the component
        // pointer itself.
        EXPECT_EQ(face, p->component);
        p->component->release();
    }
    // Crosses from the controller to the processor, which shows that the faces lead to one another
    // whichever one a host starts from.
    ASSERT_EQ(p->controller->queryInterface(IAudioProcessor::iid.bytes, &face), kResultOk);
    EXPECT_EQ(face, p->processor);
    p->processor->release();
    ASSERT_EQ(p->processor->queryInterface(IProcessContextRequirements::iid.bytes, &face), kResultOk);
    // Zero means the plug-in asks the host for none of the process context's fields.
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(face)->getProcessContextRequirements(), 0u);
    static_cast<IProcessContextRequirements*>(face)->release();
    for (const FUID* iid : {&IBStream::iid, &IPluginFactory::iid, &IParameterChanges::iid}) {
        // Any non-null value will do; it makes the clearing by a refused query visible.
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
    // Initializes again so that the terminate in Plugin's destructor has an initialize to match.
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
        // Compares whole records, including the part of name after its terminator, so the plug-in
        // must fill that the same way on each call.
        EXPECT_EQ(std::memcmp(&bus, &again, sizeof bus), 0);
        // A known pattern in every byte lets the memcmp below catch a refused call that wrote even
        // part of the record.
        std::memset(&bus, 0x5A, sizeof bus);
        const BusInfo untouched = bus;
        EXPECT_EQ(c->getBusInfo(kAudio, dir, 1, bus), kInvalidArgument);
        EXPECT_EQ(c->getBusInfo(kAudio, dir, -1, bus), kInvalidArgument);
        EXPECT_EQ(c->getBusInfo(kEvent, dir, 0, bus), kInvalidArgument);
        EXPECT_EQ(std::memcmp(&bus, &untouched, sizeof bus), 0);
        EXPECT_EQ(c->activateBus(kAudio, dir, 0, true), kResultOk);
        EXPECT_EQ(c->activateBus(kAudio, dir, 1, true), kInvalidArgument);
    }
    // Direction 2 is neither kInput (0) nor kOutput (1).
    EXPECT_EQ(c->getBusInfo(kAudio, 2, 0, *std::make_unique<BusInfo>()), kInvalidArgument);
    // Channel 1 of input bus 0 must lead to channel 1 of output bus 0.
    RoutingInfo in{kAudio, 0, 1}, out{};
    ASSERT_EQ(c->getRoutingInfo(in, out), kResultOk);
    EXPECT_EQ(out.busIndex, 0);
    EXPECT_EQ(out.channel, 1);
    in.busIndex = 3;
    EXPECT_NE(c->getRoutingInfo(in, out), kResultOk);

    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono, two[2] = {stereo, stereo};
    // Only one stereo bus each way is accepted. Other layouts get kResultFalse, including null
    // arrays and zero buses, while a negative count is kInvalidArgument.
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
    // 77 is a marker: the refused call must leave it as it was.
    SpeakerArrangement now = 77;
    EXPECT_EQ(p->processor->getBusArrangement(kInput, 1, now), kInvalidArgument);
    EXPECT_EQ(now, 77u);
    EXPECT_EQ(p->processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p->processor->canProcessSampleSize(kSample64), kResultTrue);
    // 2 is the first value past kSample32 (0) and kSample64 (1).
    EXPECT_EQ(p->processor->canProcessSampleSize(2), kResultFalse);
    ProcessSetup wrongSize{kRealtime, 5, 512, 48000.0};
    EXPECT_EQ(p->processor->setupProcessing(wrongSize), kResultFalse);
}

// The VST 3's own fields of the parameter list, its plain values and its controller; the list, its
// texts both ways and the bypass are the formats' conformance suite's.
TEST_F(Vst3, ParameterInfoAndTheController) {
    auto p = fresh3();
    auto v2 = fresh2();
    IEditController* e = p->controller;
    // Indices 0 to 3 are the parameters shared with the VST 2, whose names serve as the expected
    // short titles; index 4 is the bypass, which has a single step, so it is a switch.
    for (int32 i = 0; i < 5; ++i) {
        ParameterInfo info;
        ASSERT_EQ(e->getParameterInfo(i, info), kResultOk);
        const std::string shortTitle = i < 4 ? v2->text(effGetParamName, i) : "Bypass";
        EXPECT_EQ(std::u16string(info.shortTitle), std::u16string(shortTitle.begin(), shortTitle.end()));
        // Nothing has been set on this instance, so each value must still equal its declared
        // default.
        EXPECT_EQ(e->getParamNormalized(info.id), info.defaultNormalizedValue);
        EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | (i < 4 ? 0 : ParameterInfo::kIsBypass));
        EXPECT_EQ(info.stepCount, i < 4 ? 0 : 1);
        EXPECT_EQ(info.unitId, 0);
    }
    // Parameter 0 has a plain scale of its own, where normalized 0.4 is 1.0, and must convert
    // exactly in both directions. Parameter 2 uses its normalized value as the plain one.
    EXPECT_EQ(e->normalizedParamToPlain(0, 0.4), 1.0);
    EXPECT_EQ(e->plainParamToNormalized(0, 1.0), 0.4);
    EXPECT_EQ(e->normalizedParamToPlain(2, 0.4), 0.4);
    String128 text;
    ParamValue v = 0.5;
    // 70 digits must be refused as a whole, not cut to a length that would parse.
    std::u16string tooLong(70, u'1');
    EXPECT_EQ(e->getParamValueByString(1, tooLong.data(), v), kResultFalse);
    // The text starts as a readable number, so a parser that stopped at the accented letter would
    // wrongly accept it.
    std::u16string wide = u"0.5\u00e9";
    EXPECT_EQ(e->getParamValueByString(1, wide.data(), v), kResultFalse);
    ParameterInfo info;
    // Five parameters make 0 to 4 the accepted indices. The calls below use IDs 7 and 9, which
    // belong to no parameter.
    EXPECT_EQ(e->getParameterInfo(5, info), kInvalidArgument);
    EXPECT_EQ(e->getParameterInfo(-1, info), kInvalidArgument);
    EXPECT_EQ(e->getParamStringByValue(7, 0.5, text), kInvalidArgument);
    EXPECT_EQ(e->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
    EXPECT_EQ(e->getParamValueByString(0, nullptr, v), kInvalidArgument);
    EXPECT_EQ(e->setParamNormalized(9, 0.5), kInvalidArgument);
    // 0.25 is exact in binary, so the comparison holds even if the value is stored as a float.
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
    // At three bytes a call no read can return a whole float, so the plug-in must go on reading by
    // the count it gets back.
    vst3host::MemoryStream fromVst2(std::vector<char>(chunk.begin(), chunk.end()), 3);  // three bytes a read
    ASSERT_EQ(p->component->setState(&fromVst2), kResultOk);
    // Exact comparison: the stored float must reach the controller without rounding.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p->controller->getParamNormalized(i), values[i]);
    vst3host::MemoryStream saved;
    ASSERT_EQ(p->component->getState(&saved), kResultOk);
    // Four floats take 16 bytes, and the bypass adds one more float at offset 16.
    ASSERT_EQ(saved.bytes().size(), 20u);
    EXPECT_EQ(std::memcmp(saved.bytes().data(), chunk.data(), 16), 0);

    // The VST 3's state, bypass and all, into a fresh VST 2 and a fresh VST 3: the same sound.
    vst3host::ParamChanges bypassOn;
    bypassOn.add(kBypass, {{0, 1.0}});
    // With no channels and no frames, this call does nothing but deliver the bypass change.
    ASSERT_EQ(vst3host::process<float>(p->processor, {}, {}, 0, &bypassOn), kResultOk);
    vst3host::MemoryStream withBypass;
    ASSERT_EQ(p->component->getState(&withBypass), kResultOk);
    float bypassFlag;
    std::memcpy(&bypassFlag, withBypass.bytes().data() + 16, 4);
    EXPECT_EQ(bypassFlag, 1.0f);
    auto other = fresh2();
    // The VST 2 gets all 20 bytes and must still take its four parameters from the first 16.
    other->setChunk(withBypass.bytes().data(), 20);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(other->getParameter(i), values[i]);
    auto q = fresh3();
    vst3host::MemoryStream reread(withBypass.bytes(), 1);
    // Loads through the controller this time, the other way in for a component's state, at one
    // byte per read.
    ASSERT_EQ(q->controller->setComponentState(&reread), kResultOk);
    EXPECT_EQ(q->controller->getParamNormalized(kBypass), 1.0);
    EXPECT_EQ(q->controller->getParamNormalized(0), values[0]);

    // Damaged or short states, and a stream that fails before its end, change nothing.
    std::vector<char> good = withBypass.bytes();
    // Replaces the float at byte offset at in a copy, so good stays intact: offset 4 is parameter
    // 1 and offset 16 is the bypass.
    auto damaged = [&](size_t at, float v) {
        std::vector<char> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    std::vector<char> bigEndian(good.begin(), good.begin() + 16);
    // Reverses each group of four bytes, such as 4 to 7 for i = 1, which gives the same floats in
    // the opposite byte order.
    for (int i = 0; i < 4; ++i) std::reverse(bigEndian.begin() + 4 * i, bigEndian.begin() + 4 * i + 4);
    // In order: no bytes, one byte short of the four parameters, a NaN and a huge value as
    // parameters, a bypass that is neither 0 nor 1, a NaN bypass, and the swapped byte order.
    const std::vector<std::vector<char>> bad = {{},
                                                std::vector<char>(good.begin(), good.begin() + 15),
                                                damaged(0, std::nanf("")),
                                                damaged(4, 1e30f),
                                                damaged(16, 0.5f),
                                                damaged(16, std::nanf("")),
                                                bigEndian};
    auto r = fresh3();
    vst3host::MemoryStream loaded(good);
    // Starts from values that differ from a fresh instance's, bypass included, so a refused load
    // that fell back to defaults would show, as would one applied only in part.
    ASSERT_EQ(r->component->setState(&loaded), kResultOk);
    vst3host::MemoryStream before;
    r->component->getState(&before);
    // Tries both ways in, then compares the saved state with the one taken before. Each attempt
    // has its own stream, because a load moves the position.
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
    // The failures fall at the first byte, after one parameter, between the parameters and the
    // bypass, and inside the bypass. The case at 16 is the subtle one: a stream that ends there is
    // a complete VST 2 state, but one that fails there must be refused.
    for (int64 at : {0, 4, 16, 19}) refuses(good, at);
    EXPECT_EQ(r->component->setState(nullptr), kResultFalse);
    EXPECT_NE(r->component->getState(nullptr), kResultOk);
    vst3host::MemoryStream readOnly;
    readOnly.readOnly = true;
    // The stream refuses every write, and getState must pass that failure on instead of reporting
    // success.
    EXPECT_EQ(r->component->getState(&readOnly), kResultFalse);
    vst3host::MemoryStream controllerState;
    // The controller accepts a state of its own but writes nothing, since everything is kept in
    // the component's state.
    EXPECT_EQ(r->controller->setState(&controllerState), kResultOk);
    EXPECT_EQ(r->controller->getState(&controllerState), kResultOk);
    EXPECT_TRUE(controllerState.bytes().empty());
}

// Calls a faulty host makes: missing buses, buffers and queues, odd channel counts, unknown
// parameters, zero-sample flushes. Each answers kResultOk and touches nothing it should not.
TEST_F(Vst3, ProcessCallsWithMissingOrOddData) {
    auto p = fresh3();
    p->start(44100.0, kSample32);
    IAudioProcessor* a = p->processor;
    // All zero: no buses, no buffers, no samples and no parameter changes.
    ProcessData empty{};
    EXPECT_EQ(a->process(empty), kResultOk);
    vst3host::ParamChanges changes;
    changes.add(0xFFFFFFFF, {});
    changes.add(77, {{0, 0.5}});
    // The first point lies before the block and both lie outside its zero samples, yet the last
    // value, 0.5, must be the one that sticks.
    changes.add(2, {{-5, 0.25}, {3, 0.5}});
    empty.inputParameterChanges = &changes;
    EXPECT_EQ(a->process(empty), kResultOk);               // a flush with no buffers
    EXPECT_EQ(p->controller->getParamNormalized(2), 1.0);  // the controller learns only from the host
    vst3host::MemoryStream state;
    p->component->getState(&state);
    float output;
    // Parameter 2 is the third float of the state, at byte 8.
    std::memcpy(&output, state.bytes().data() + 8, 4);
    EXPECT_EQ(output, 0.5f);

    // The outputs start at 9.0, a value that neither silence nor the 0.25 input would leave, so
    // untouched samples can be told apart.
    std::vector<float> l(64, 0.25f), r(64, 0.25f), ol(64, 9.0f), orr(64, 9.0f);
    float* one[1] = {l.data()};
    float* none[2] = {nullptr, nullptr};
    // Three faulty inputs: one channel where two are expected, two channels whose pointers are
    // null, and two channels with no pointer array at all.
    AudioBusBuffers monoIn{1, 0, {one}}, noBuffers{2, 0, {none}}, nullArray{2, 0, {nullptr}};
    float* outs[2] = {ol.data(), orr.data()};
    // Every silence flag starts set, so the zero checked after the first call must come from the
    // plug-in.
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
        // Next the input bus is missing, and then the output array is null while numOutputs still
        // says 1.
        d.numInputs = 0;
        EXPECT_EQ(a->process(d), kResultOk);
        d.outputs = nullptr;
        EXPECT_EQ(a->process(d), kResultOk);
    }
    ProcessData negative{};
    // Only the sample count is wrong here; buses and buffers are complete. The loop above left ol
    // at zero, so it is filled with 9.0 again to show that nothing is written.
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

// Hosts pass references as pointers; a faulty one passes null. Called through the vtable slots as a
// host's binary call would be, each answers an error and writes nothing.
template <typename Fn>
Fn slot(void* object, int index) {
    // The object's first word points to its table of methods. Slots count from 0 with the three of
    // FUnknown first, so in IAudioProcessor setBusArrangements is slot 3 and getBusArrangement
    // slot 4.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[index]);
}

TEST_F(Vst3, NullReferencesAreRefused) {
    auto p = fresh3();
    p->start(44100.0, kSample32);
    // Each face keeps its own pointer, because each has its own table; a slot number means nothing
    // on another face.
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
    // Every function type takes the object as its explicit first argument, which is why it appears
    // both in the slot lookup and in the call.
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
    // Without this, a wrong slot number that happened to return an error would pass the checks
    // above.
    EXPECT_EQ(slot<BusInfoFn>(c, 8)(c, kAudio, kInput, 0, &bus), kResultOk);
    ParamValue v = 0;
    EXPECT_EQ(slot<ParseFn>(e, 11)(e, 1, text, &v), kResultOk);
    EXPECT_EQ(v, 0.5);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed the flags it knows from argv. Other arguments are
    // ignored, and a repeated path option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // rfind with position 0 matches only at the start of the argument, and 7 is the length of
        // both prefixes.
        if (a.rfind("--vst3=", 0) == 0) vst3Path = a.substr(7);
        if (a.rfind("--vst2=", 0) == 0) vst2Path = a.substr(7);
    }
    // Both paths are needed, as the suite loads both binaries before its first test. Status 2 sets
    // a usage error apart from failed tests, for which RUN_ALL_TESTS returns 1.
    if (vst3Path.empty() || vst2Path.empty()) {
        std::fprintf(stderr, "usage: %s --vst3=BINARY --vst2=LIBRARY [gtest flags]\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
