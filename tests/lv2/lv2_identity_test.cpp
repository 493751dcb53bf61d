// The LV2 plug-in against the VST library, each through its own binary interface: for control
// values that stand for the same VST parameter values, the same noise seeds and the same input,
// the same output bits, whatever the blocks, the connections and the values a host sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "cross_target_scenario.h"
#include "host_float_mode.h"
#include "lv2_host.h"
#include "vst_host.h"

namespace {

constexpr const char* kUri = "urn:quillhaven:velostra";
constexpr uint32_t kDensity = 0, kInLeft = 4, kInRight = 5, kOutLeft = 6, kOutRight = 7;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();

// The VST value a Density control stands for: the VST's display, -1..4, turned back.
float vstDensity(float shown) { return static_cast<float>((static_cast<double>(shown) + 1.0) / 5.0); }

class Lv2AgainstVst : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lv2 = std::make_unique<lv2host::PluginBinary>(VELOSTRA_LV2_BINARY, kUri);
        vst = std::make_unique<vsthost::PluginLibrary>(VELOSTRA_VST_PLUGIN);
    }
    static void TearDownTestSuite() {
        lv2.reset();
        vst.reset();
    }

    // Both instances seeded from the same first two draws of the runtime's generator.
    void start(double rate) {
        std::srand(7);
        effect = std::make_unique<vsthost::Effect>(*vst);
        effect->setSampleRate(static_cast<float>(rate));
        effect->resume();
        std::srand(7);
        plugin = std::make_unique<lv2host::Instance>(*lv2, rate);
        for (uint32_t i = 0; i < 4; ++i) plugin->connect(i, &controls[i]);
        plugin->activate();
    }

    // One block through both, the LV2 writing into buffers of its own or, `inPlace`, over its
    // input, connected anew each time; both outputs must agree bit for bit.
    void block(int32_t frames, bool inPlace = false) {
        std::vector<double> l, r;
        scenario::input(l, r, frames, signalState);
        ++blocks;
        std::vector<std::vector<float>> in = {{l.begin(), l.end()}, {r.begin(), r.end()}};
        std::vector<std::vector<float>> out(2, std::vector<float>(in[0].size(), 9.0f));
        effect->process(in, out, frames);
        std::vector<std::vector<float>> mine = in, ours(2, std::vector<float>(in[0].size(), 9.0f));
        auto& lv2Out = inPlace ? mine : ours;
        plugin->connect(kInLeft, mine[0].data());
        plugin->connect(kInRight, mine[1].data());
        plugin->connect(kOutLeft, lv2Out[0].data());
        plugin->connect(kOutRight, lv2Out[1].data());
        if (hostMode) {
            const auto [before, after] =
                hostmode::under(*hostMode, [&] { plugin->run(static_cast<uint32_t>(frames)); });
            EXPECT_EQ(after, before) << "the host's mode is back";
        } else {
            plugin->run(static_cast<uint32_t>(frames));
        }
        for (int c = 0; frames > 0 && c < 2; ++c) {  // an empty vector's data may be null
            ASSERT_EQ(std::memcmp(out[c].data(), lv2Out[c].data(), out[c].size() * sizeof(float)), 0)
                << "channel " << c << " of block " << blocks << " (" << frames << " frames)";
        }
    }

    // The LV2 controls as shown, and the VST parameters they stand for.
    void set(float density, float highpass, float output, float dryWet) {
        const float shown[] = {density, highpass, output, dryWet};
        for (int i = 0; i < 4; ++i) {
            controls[i] = shown[i];
            effect->setParameter(i, i == kDensity ? vstDensity(shown[i]) : shown[i]);
        }
    }

    static inline std::unique_ptr<lv2host::PluginBinary> lv2;
    static inline std::unique_ptr<vsthost::PluginLibrary> vst;
    std::unique_ptr<vsthost::Effect> effect;
    std::unique_ptr<lv2host::Instance> plugin;
    float controls[4] = {-1.0f, 0.0f, 1.0f, 1.0f};
    int blocks = 0;
    std::optional<hostmode::Mode>
        hostMode;                  // the mode the LV2 runs under, if not the thread's; the VST runs in the default
    uint32_t signalState = 12345;  // the input's generator, on from block to block
};

}  // namespace

// Blocks of every size the engine treats apart (none, one frame, a few, one tile and either side
// of it, long ones), in place and not, with the settings changed between blocks, at several rates.
TEST_F(Lv2AgainstVst, SameBitsInBlocksOfEverySizeWithChangesBetween) {
    const struct {
        float density, highpass, output, dryWet;
    } settings[] = {{-1.0f, 0.0f, 1.0f, 1.0f}, {2.5f, 0.3f, 1.0f, 1.0f},  {0.0f, 0.0f, 0.8f, 0.5f},
                    {-0.6f, 0.9f, 1.0f, 1.0f}, {4.0f, 1.0f, 0.5f, 0.25f}, {0.6f, 0.05f, 1.0f, 0.0f},
                    {1.37f, 0.5f, 0.9f, 0.7f}};
    const int32_t sizes[] = {0, 1, 2, 3, 7, 8, 9, 63, 64, 65, 127, 511, 512, 1000, 0, 1, 4096};
    for (double rate : {44100.0, 48000.0, 96000.0, 22050.0}) {
        start(rate);
        for (size_t k = 0; k < std::size(sizes); ++k) {
            const auto& s = settings[k % std::size(settings)];
            set(s.density, s.highpass, s.output, s.dryWet);
            block(sizes[k], k % 3 == 1);
        }
    }
}

// A host that deactivates and activates again goes on where it was, as the VST does through
// suspend and resume.
TEST_F(Lv2AgainstVst, ActivationCarriesTheStateOn) {
    start(48000.0);
    set(2.5f, 0.3f, 1.0f, 1.0f);
    block(700);
    plugin->deactivate();
    effect->suspend();
    plugin->activate();
    effect->resume();
    block(700);
}

// Values beyond the range reach the core clamped; NaN keeps the last good value.
TEST_F(Lv2AgainstVst, ControlsOutsideTheRangeAreClampedAndNaNKeepsTheLastValue) {
    start(44100.0);
    const struct {
        float shown[4], vst[4];
    } cases[] = {
        {{2.5f, 0.3f, 0.9f, 0.8f}, {vstDensity(2.5f), 0.3f, 0.9f, 0.8f}},
        {{7.0f, 1.5f, -0.5f, 2.0f}, {1.0f, 1.0f, 0.0f, 1.0f}},
        {{kNaN, kNaN, kNaN, kNaN}, {1.0f, 1.0f, 0.0f, 1.0f}},
        {{-3.0f, -kInf, kInf, -1e30f}, {0.0f, 0.0f, 1.0f, 0.0f}},
        {{1.0f, 0.5f, kNaN, 0.5f}, {vstDensity(1.0f), 0.5f, 1.0f, 0.5f}},
        {{kInf, kNaN, 0.25f, kNaN}, {1.0f, 0.5f, 0.25f, 0.5f}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            controls[i] = c.shown[i];
            effect->setParameter(i, c.vst[i]);
        }
        block(300);
    }
}

// Whatever mode the host leaves its audio thread in, the bits are those of the default mode.
TEST_F(Lv2AgainstVst, HostFloatingPointModesChangeNoBit) {
    for (hostmode::Mode mode : hostmode::hostModes()) {
        start(48000.0);
        hostMode = mode;
        set(2.5f, 0.5f, 1.0f, 1.0f);
        block(512);
        set(2.5f, 1e-13f, 1.0f, 1.0f);  // a highpass cube that is subnormal as a float
        block(512);
        set(0.3f, 0.3f, 1e-39f, 1.0f);  // a gain that is one
        block(512);
    }
}

// Runs with ports left unconnected touch no memory and no state; what is connected of the
// outputs is silent, and unconnected controls keep the VST's defaults.
TEST_F(Lv2AgainstVst, UnconnectedPortsAreSafe) {
    std::srand(7);
    effect = std::make_unique<vsthost::Effect>(*vst);
    effect->setSampleRate(48000.0f);
    effect->resume();
    std::srand(7);
    plugin = std::make_unique<lv2host::Instance>(*lv2, 48000.0);
    plugin->activate();
    plugin->run(256);
    std::vector<float> in(256, 0.5f), outLeft(256, 0.5f);
    plugin->connect(kInLeft, in.data());
    plugin->connect(kOutLeft, outLeft.data());
    plugin->run(256);
    EXPECT_EQ(outLeft, std::vector<float>(256, 0.0f));
    plugin->connect(kOutLeft, nullptr);
    plugin->connect(kInRight, in.data());
    plugin->run(256);
    block(500);  // the controls still unconnected: the defaults on both
}

TEST_F(Lv2AgainstVst, RatesThatAreNoRateGiveNoInstance) {
    for (double rate : {0.0, -48000.0, std::nan(""), 1e300, 1e-300}) {
        EXPECT_THROW(lv2host::Instance(*lv2, rate), std::runtime_error) << rate;
    }
}
