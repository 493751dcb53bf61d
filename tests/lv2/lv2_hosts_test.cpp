// The bundle as real hosts read and run it: the lilv tools read it, and lv2file renders what the
// renderer renders. (Ardour runs it in tests/hosts.)
#include "host_session.h"

namespace {

using hosts::expectSameSound;
using hosts::readChannels;
namespace fs = std::filesystem;

constexpr const char* kUri = "urn:quillhaven:velostra";

class Lv2Hosts : public hosts::HostTest {
protected:
    Lv2Hosts() : HostTest("lv2-hosts") {}
    void SetUp() override {
        HostTest::SetUp();
        // The bundle alone in a folder of its own, beside the installed LV2 schemas.
        fs::create_directories(dir / "lv2");
        fs::create_directory_symlink(VELOSTRA_LV2_BUNDLE, dir / "lv2" / "Velostra.lv2");
        environment += "LV2_PATH=" + (dir / "lv2").string() + ":/usr/lib/lv2 ";
    }
};

}  // namespace

// What a host reads from the bundle: the plug-in, its class, every port with its range, the presets.
TEST_F(Lv2Hosts, LilvToolsReadTheBundle) {
    EXPECT_NE(mustRun("lv2ls").find(kUri), std::string::npos);
    const std::string info = mustRun(std::string("lv2info ") + kUri);
    EXPECT_NE(info.find("Name:              Velostra"), std::string::npos) << info;
    EXPECT_NE(info.find("Class:             Distortion Plugin"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:            quillhaven"), std::string::npos) << info;
    const struct {
        const char* symbol;
        const char* name;
        const char* range;
    } controls[] = {
        {"density", "Density", "Minimum:     -1.000000\n\t\tMaximum:     4.000000\n\t\tDefault:     -1.000000"},
        {"highpass", "Highpass", "Minimum:     0.000000\n\t\tMaximum:     1.000000\n\t\tDefault:     0.000000"},
        {"output", "Output", "Minimum:     0.000000\n\t\tMaximum:     1.000000\n\t\tDefault:     1.000000"},
        {"dry_wet", "Dry/Wet", "Minimum:     0.000000\n\t\tMaximum:     1.000000\n\t\tDefault:     1.000000"}};
    for (const auto& c : controls) {
        const std::string port =
            std::string("Symbol:      ") + c.symbol + "\n\t\tName:        " + c.name + "\n\t\t" + c.range;
        EXPECT_NE(info.find(port), std::string::npos) << port << "\n" << info;
    }
    for (const char* symbol : {"in_left", "in_right", "out_left", "out_right"}) {
        EXPECT_NE(info.find(std::string("Symbol:      ") + symbol), std::string::npos) << symbol;
    }
    const std::string presets = mustRun(std::string("lv2file -L ") + kUri);
    for (const char* name :
         {"Gentle thickening", "Strong saturation", "Thinning expander", "Highpassed saturation", "Parallel density"}) {
        EXPECT_NE(presets.find(std::string("Preset: ") + name), std::string::npos) << name << "\n" << presets;
        EXPECT_NE(info.find(name), std::string::npos) << name;
    }
}

// lv2file renders through the plug-in what the renderer renders with the same settings: given as
// controls, in blocks of any size, or from each factory preset.
TEST_F(Lv2Hosts, Lv2fileRendersWhatTheRendererRenders) {
    const struct {
        std::string lv2file, renderer;
    } cases[] = {
        {"-p density:2.5 -p highpass:0.3 -p output:0.9 -p dry_wet:0.8",
         "--density 2.5 --highpass 0.3 --output 0.9 --dry-wet 0.8"},
        {"-b 37 -p density:-0.25 -p highpass:0.7", "--density -0.25 --highpass 0.7"},
        {"", "--density -1"},
        {"-P 'Gentle thickening'", "--density 0.6"},
        {"-P 'Strong saturation'", "--density 3 --output 0.8"},
        {"-P 'Thinning expander'", "--density -0.6"},
        {"-P 'Highpassed saturation'", "--density 2 --highpass 0.5 --output 0.9"},
        {"-P 'Parallel density'", "--density 2.5 --highpass 0.2 --dry-wet 0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lv2file);
        const fs::path out = dir / "lv2file.wav";
        mustRun("lv2file -i " + (dir / "in.wav").string() + " -o " + out.string() + " " + c.lv2file + " " + kUri);
        expectSameSound(readChannels(out), rendered(c.renderer), 0);
    }
}
