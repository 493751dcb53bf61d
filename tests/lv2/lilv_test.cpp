// The bundle as lilv, the library most LV2 hosts read bundles and run plug-ins with, finds and runs
// it: the plug-in under its URI with its name and ports, instantiated by lilv from the bundle's own
// description and binary, giving the VST library's bits for the same settings, seeds and input.
// Built for every Linux target: natively, and for aarch64 against the arm64 lilv, under qemu. The
// bundle and the VST library are this build's, or those VELOSTRA_LV2_BUNDLE and VELOSTRA_VST_PLUGIN
// name (an installed package's).
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cross_target_scenario.h"
#include "vst_host.h"

namespace {

constexpr const char* kUri = "urn:quillhaven:velostra";

std::string fromEnvironment(const char* name, const char* built) {
    const char* given = std::getenv(name);
    return given ? given : built;
}

class Lilv : public ::testing::Test {
protected:
    void SetUp() override {
        world = lilv_world_new();
        const std::string bundle = "file://" + fromEnvironment("VELOSTRA_LV2_BUNDLE", VELOSTRA_LV2_BUNDLE) + "/";
        LilvNode* bundleUri = lilv_new_uri(world, bundle.c_str());
        lilv_world_load_bundle(world, bundleUri);
        lilv_node_free(bundleUri);
        LilvNode* uri = lilv_new_uri(world, kUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        ASSERT_NE(plugin, nullptr) << "lilv finds no " << kUri << " in " << bundle;
    }
    void TearDown() override { lilv_world_free(world); }

    const LilvPort* port(const char* symbol) const {
        LilvNode* s = lilv_new_string(world, symbol);
        const LilvPort* p = lilv_plugin_get_port_by_symbol(plugin, s);
        lilv_node_free(s);
        return p;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

}  // namespace

TEST_F(Lilv, FindsThePluginWithItsNameAndPorts) {
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Velostra");
    lilv_node_free(name);
    EXPECT_TRUE(lilv_plugin_verify(plugin));
    for (const char* symbol :
         {"density", "highpass", "output", "dry_wet", "in_left", "in_right", "out_left", "out_right"})
        EXPECT_NE(port(symbol), nullptr) << symbol;
}

TEST_F(Lilv, RunsItWithTheVstsBits) {
    vsthost::PluginLibrary library(fromEnvironment("VELOSTRA_VST_PLUGIN", VELOSTRA_VST_PLUGIN));
    const struct {
        float density, highpass, output, dryWet;
        int32_t frames;
    } blocks[] = {{-1.0f, 0.0f, 1.0f, 1.0f, 512},  {2.5f, 0.3f, 1.0f, 1.0f, 64}, {0.0f, 0.0f, 0.8f, 0.5f, 1},
                  {-0.6f, 0.9f, 1.0f, 1.0f, 1000}, {4.0f, 1.0f, 0.5f, 0.25f, 7}, {1.37f, 0.5f, 0.9f, 0.7f, 4096}};
    for (double rate : {44100.0, 96000.0}) {
        std::srand(7);  // both seeded from the same first two draws of the runtime's generator
        vsthost::Effect effect(library);
        effect.setSampleRate(static_cast<float>(rate));
        effect.resume();
        std::srand(7);
        LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, nullptr);
        ASSERT_NE(instance, nullptr);
        // Every control at its default first, then the four set by symbol below.
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> controls(ports), minimum(ports), maximum(ports);
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), controls.data());
        for (uint32_t i = 0; i < ports; ++i) {
            if (!std::isnan(controls[i])) lilv_instance_connect_port(instance, i, &controls[i]);
        }
        lilv_instance_activate(instance);
        uint32_t signal = 12345;
        for (const auto& b : blocks) {
            controls[lilv_port_get_index(plugin, port("density"))] = b.density;
            controls[lilv_port_get_index(plugin, port("highpass"))] = b.highpass;
            controls[lilv_port_get_index(plugin, port("output"))] = b.output;
            controls[lilv_port_get_index(plugin, port("dry_wet"))] = b.dryWet;
            effect.setParameter(0, static_cast<float>((static_cast<double>(b.density) + 1.0) / 5.0));
            effect.setParameter(1, b.highpass);
            effect.setParameter(2, b.output);
            effect.setParameter(3, b.dryWet);
            std::vector<double> l, r;
            scenario::input(l, r, b.frames, signal);
            std::vector<std::vector<float>> in = {{l.begin(), l.end()}, {r.begin(), r.end()}};
            std::vector<std::vector<float>> want(2, std::vector<float>(l.size())), got = want;
            effect.process(in, want, b.frames);
            lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port("in_left")), in[0].data());
            lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port("in_right")), in[1].data());
            lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port("out_left")), got[0].data());
            lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port("out_right")), got[1].data());
            lilv_instance_run(instance, static_cast<uint32_t>(b.frames));
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(std::memcmp(got[c].data(), want[c].data(), got[c].size() * sizeof(float)), 0)
                    << "channel " << c << " of a block of " << b.frames << " frames at " << rate << " Hz";
            }
        }
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}
