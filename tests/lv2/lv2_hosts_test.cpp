// The bundle in real LV2 hosts: the lilv tools read it, lv2file renders through it what the
// renderer renders, and Ardour 7, headless, runs it on a track, exports the session and restores
// the controls from the saved session.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUri = "urn:quillhaven:velostra";
constexpr int kRate = 48000;
constexpr int kFrames = 2 * kRate;
// Ardour waits for ever on a session whose audio it cannot find: a failure rather than a hang.
const std::string kArdourLimit = "timeout 120 ";

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Frames of planar float channels, read as the file holds them.
std::vector<std::vector<float>> readChannels(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("cannot open " + path.string());
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    std::vector<std::vector<float>> channels(info.channels, std::vector<float>(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i) {
        for (int c = 0; c < info.channels; ++c) channels[c][i] = interleaved[i * info.channels + c];
    }
    return channels;
}

void writeFloatWav(const fs::path& path, const std::vector<std::vector<float>>& channels) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path;
    std::vector<float> interleaved;
    for (size_t i = 0; i < channels[0].size(); ++i) {
        for (const auto& c : channels) interleaved.push_back(c[i]);
    }
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(channels[0].size()));
    sf_close(f);
}

class Lv2Hosts : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velostra-lv2-hosts-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "lv2");
        fs::create_directories(dir / "home");
        // The bundle alone in a folder of its own, beside the installed LV2 schemas.
        fs::create_directory_symlink(VELOSTRA_LV2_BUNDLE, dir / "lv2" / "Velostra.lv2");
        environment = "HOME=" + (dir / "home").string() + " LV2_PATH=" + (dir / "lv2").string() + ":/usr/lib/lv2 ";
        // Two channels of tones and offsets, never silent: no sample of the result depends on
        // the noise seeds beyond a rounding tie.
        input.assign(2, std::vector<float>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            input[0][i] = static_cast<float>(0.6 * std::sin(6.283185307179586 * 110 * t) +
                                             0.3 * std::sin(6.283185307179586 * 1234 * t) + 0.01);
            input[1][i] = static_cast<float>(0.5 * std::sin(6.283185307179586 * 220 * t + 0.3) - 0.02);
        }
        writeFloatWav(dir / "in.wav", input);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a command line with the test's environment; its output and status.
    std::string run(const std::string& command, int& status) {
        const fs::path out = dir / "command.txt";
        status = std::system((environment + command + " >" + out.string() + " 2>&1").c_str());
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return slurp(out);
    }
    std::string mustRun(const std::string& command) {
        int status = 0;
        const std::string said = run(command, status);
        EXPECT_EQ(status, 0) << command << "\n" << said;
        return said;
    }

    // The renderer's output for the input and these options.
    std::vector<std::vector<float>> rendered(const std::string& options) {
        const fs::path out = dir / "rendered.wav";
        mustRun(std::string(VELOSTRA_RENDER) + " " + (dir / "in.wav").string() + " -o " + out.string() + " --quiet " +
                options);
        return readChannels(out);
    }

    fs::path dir;
    std::string environment;
    std::vector<std::vector<float>> input;
};

// Equal from frame `from` on, but for rounding ties of the noise: it is below 1e-15 of a sample,
// a thousandth of a millionth of a float step, so two instances with other seeds round alike but
// for about one sample in 10^8.
void expectSameSound(const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& want,
                     size_t from) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), want[c].size());
        size_t ties = 0;
        for (size_t i = from; i < got[c].size(); ++i) {
            if (got[c][i] == want[c][i]) continue;
            ASSERT_EQ(std::nextafter(got[c][i], want[c][i]), want[c][i]) << "channel " << c << " frame " << i;
            ++ties;
        }
        EXPECT_LE(ties, 2u) << "channel " << c;
    }
}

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

// A session made by Ardour's own Lua interpreter, the input placed on the track's playlist as an
// imported file would be, exported by ardour7-export and opened again.
TEST_F(Lv2Hosts, ArdourRendersTheSessionAndRestoresTheControls) {
    const fs::path session = dir / "velostra";  // Ardour names the audio folder after the session folder
    mustRun(kArdourLimit + "ardour7-lua " + VELOSTRA_ARDOUR_SCRIPTS + "/create_session.lua " + session.string() +
            " velostra " + kUri + " 2.5 0.3 0.9 0.8");
    const fs::path file = session / "velostra.ardour";
    std::string xml = slurp(file);
    ASSERT_FALSE(xml.empty());

    // One mono source a channel in the session's audio folder, one region over both, the session
    // range around it. Positions in superclock ticks, 282240000 a second.
    const fs::path audio = session / "interchange" / "velostra" / "audiofiles";
    fs::create_directories(audio);
    writeFloatWav(audio / "in-L.wav", {input[0]});
    writeFloatWav(audio / "in-R.wav", {input[1]});
    const std::string length = std::to_string(int64_t{kFrames} * (282240000 / kRate));
    auto replace = [&](const std::string& what, const std::string& with) {
        const size_t at = xml.find(what);
        ASSERT_NE(at, std::string::npos) << what;
        xml.replace(at, what.size(), with);
    };
    replace("<Sources/>",
            "<Sources><Source name=\"in-L.wav\" type=\"audio\" flags=\"\" id=\"90001\" channel=\"0\" origin=\"\" "
            "gain=\"1\"/>"
            "<Source name=\"in-R.wav\" type=\"audio\" flags=\"\" id=\"90002\" channel=\"0\" origin=\"\" "
            "gain=\"1\"/></Sources>");
    replace("<Locations/>", "<Locations><Location id=\"90004\" name=\"session\" start=\"a0\" end=\"a" + length +
                                "\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/></Locations>");
    std::smatch playlist;
    ASSERT_TRUE(std::regex_search(xml, playlist, std::regex("<Playlist [^>]*name=\"Velostra\"[^>]*/>")));
    std::string open = playlist.str();
    open.replace(open.size() - 2, 2, ">");
    replace(
        playlist.str(),
        open +
            "<Region name=\"in\" muted=\"0\" opaque=\"1\" locked=\"0\" video-locked=\"0\" automatic=\"0\" "
            "whole-file=\"0\" import=\"0\" external=\"0\" sync-marked=\"0\" left-of-split=\"0\" right-of-split=\"0\" "
            "hidden=\"0\" position-locked=\"0\" valid-transients=\"0\" start=\"a0\" length=\"a" +
            length +
            "@a0\" position=\"a0\" beat=\"0\" sync-position=\"a0\" ancestral-start=\"a0\" ancestral-length=\"a0@a0\" "
            "stretch=\"1\" shift=\"1\" layering-index=\"0\" tags=\"\" id=\"90003\" type=\"audio\" "
            "first-edit=\"nothing\" "
            "source-0=\"90001\" master-source-0=\"90001\" source-1=\"90002\" master-source-1=\"90002\" channels=\"2\" "
            "envelope-active=\"0\" default-fade-in=\"0\" default-fade-out=\"0\" fade-in-active=\"0\" "
            "fade-out-active=\"0\" scale-amplitude=\"1\"/></Playlist>");
    xml = std::regex_replace(xml, std::regex("id-counter=\"[0-9]+\""), "id-counter=\"100000\"");
    { std::ofstream(file, std::ios::binary) << xml; }

    const fs::path exported = dir / "ardour.wav";
    mustRun(kArdourLimit + "ardour7-export -b float -o " + exported.string() + " " + session.string() + " velostra");
    // Ardour runs the plug-in ahead of the range to fill its latency compensation: the highpass
    // has forgotten that start 2048 frames in.
    expectSameSound(readChannels(exported), rendered("--density 2.5 --highpass 0.3 --output 0.9 --dry-wet 0.8"), 2048);

    const std::string controls = mustRun(kArdourLimit + "ardour7-lua " + VELOSTRA_ARDOUR_SCRIPTS +
                                         "/read_controls.lua " + session.string() + " velostra");
    for (const char* line :
         {"control 0 = 2.5\n", "control 1 = 0.300000012\n", "control 2 = 0.899999976\n", "control 3 = 0.800000012\n"}) {
        EXPECT_NE(controls.find(line), std::string::npos) << line << controls;
    }
}
