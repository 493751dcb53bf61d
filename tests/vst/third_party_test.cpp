// The test host against real VST 2.4 plug-ins from the distribution, to show that it loads and
// drives them as a host must: entry by either name, unequal input and output counts, and a gain
// that the plug-in itself reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vst_host.h"

namespace {

double measuredGainDb(vsthost::Effect& e) {
    AEffect* r = e.record();
    std::vector<std::vector<float>> in(r->numInputs, std::vector<float>(512)),
        out(r->numOutputs, std::vector<float>(512));
    double inEnergy = 0, outEnergy = 0;
    for (int block = 0; block < 40; ++block) {
        // The phase counts on from block to block. A block holds about 10.67 cycles, so starting
        // the sine afresh each time would put a jump at every block edge and disturb the measured
        // gain.
        for (auto& channel : in)
            for (int i = 0; i < 512; ++i) channel[i] = 0.5f * std::sin(2 * M_PI * 1000.0 * (block * 512 + i) / 48000.0);
        e.process(in, out, 512);
        if (block < 20) continue;  // let smoothing settle
        for (int i = 0; i < 512; ++i) {
            inEnergy += in[0][i] * in[0][i];
            outEnergy += out[0][i] * out[0][i];
        }
    }
    return 10 * std::log10(outEnergy / inEnergy);
}

}  // namespace

TEST(ThirdPartyPlugins, GainMatchesWhatThePluginShows) {
    const struct {
        const char* path;
        const char* entry;
        int inputs, outputs, parameter;
        float value;
    } cases[] = {
        {"/usr/lib/vst/3BandEQ-vst.so", "main", 2, 2, 3, 0.25f},                          // Master
        {"/usr/lib/vst/lsp-plugins/comp-delay-mono.so", "VSTPluginMain", 1, 1, 9, 0.4f},  // wet
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(std::filesystem::exists(c.path)) << c.path;
        vsthost::PluginLibrary library(c.path);
        EXPECT_EQ(library.entryName(), c.entry);
        vsthost::Effect e(library);
        EXPECT_EQ(e.record()->numInputs, c.inputs);
        EXPECT_EQ(e.record()->numOutputs, c.outputs);
        e.setSampleRate(48000);
        e.dispatch(effSetBlockSize, 0, 512);
        e.resume();
        e.setParameter(c.parameter, c.value);
        EXPECT_NEAR(e.getParameter(c.parameter), c.value, 1e-6);
        const std::string shown = e.text(effGetParamDisplay, c.parameter);
        // strtod reads the leading number and stops at whatever follows it, such as a unit. A text
        // without a number would give 0.
        const double shownDb = std::strtod(shown.c_str(), nullptr);
        EXPECT_NEAR(measuredGainDb(e), shownDb, 0.05) << c.path << " shows " << shown;
        e.suspend();
    }
}

TEST(ThirdPartyPlugins, UnequalChannelCounts) {
    vsthost::PluginLibrary library("/usr/lib/vst/3BandSplitter-vst.so");
    vsthost::Effect e(library);
    ASSERT_EQ(e.record()->numInputs, 2);
    ASSERT_EQ(e.record()->numOutputs, 6);
    e.setSampleRate(48000);
    e.resume();
    // The outputs start at 9.0, a value not expected from an input of 0.25, so a band that the
    // plug-in leaves unwritten is noticed. Six outputs from two inputs also show that the host
    // sizes each side by its own count.
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.25f)), out(6, std::vector<float>(256, 9.0f));
    e.process(in, out, 256);
    for (const auto& band : out)
        for (float x : band) ASSERT_TRUE(std::isfinite(x) && x != 9.0f);
    e.suspend();
}
