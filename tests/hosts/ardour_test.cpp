// Ardour 7, headless, as a real host of the LV2 and the VST 3: a session made by Ardour's own Lua
// interpreter with the plug-in on a stereo track, the input placed on the track's playlist as an
// imported file would be, exported by ardour7-export and compared with the renderer, then opened
// again to read the parameters back.
#include <csignal>
#include <regex>

#include "host_session.h"

namespace {

using namespace hosts;

// Ardour waits for ever on a session whose audio it cannot find: a failure rather than a hang.
const std::string kArdourLimit = "timeout 60 ";
const std::string kScripts = VELOSTRA_ARDOUR_SCRIPTS;

struct Format {
    std::string type, id;
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.type; }

class Ardour : public HostTest, public ::testing::WithParamInterface<Format> {
protected:
    Ardour() : HostTest("ardour") {}
    void SetUp() override {
        HostTest::SetUp();
        // Each plug-in alone in the folders Ardour scans for its format.
        fs::create_directories(dir / "lv2");
        fs::create_directory_symlink(VELOSTRA_LV2_BUNDLE, dir / "lv2" / "Velostra.lv2");
        environment += "LV2_PATH=" + (dir / "lv2").string() + ":/usr/lib/lv2 ";
        fs::create_directories(dir / "home" / ".vst3");
        fs::create_directory_symlink(VELOSTRA_VST3_BUNDLE, dir / "home" / ".vst3" / "Velostra.vst3");
        // Ardour takes VST 3 plug-ins from its scanner's cache.
        const std::string scan = mustRun("LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner " +
                                         (dir / "home" / ".vst3" / "Velostra.vst3").string());
        ASSERT_NE(scan.find("Found Plugin: Velostra"), std::string::npos) << scan;
    }

    // Ardour's tools fail now and then in their own threads, with no plug-in in the session as
    // well: ardour7-export hangs at start (its main thread waits on its butler) or aborts on a
    // double free as it drops its export channels. Such a run is repeated, and the session opens
    // again as before; a plug-in that makes Ardour crash does so at every attempt.
    std::string mustRunArdour(const std::string& command) {
        std::string said;
        int status = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            said = run(kArdourLimit + command, status);
            if (status != 124 && status != 128 + SIGABRT && status != 128 + SIGSEGV) break;
        }
        EXPECT_EQ(status, 0) << command << "\n" << said;
        return said;
    }
};

}  // namespace

TEST_P(Ardour, RendersTheSessionAndRestoresTheParameters) {
    const Format& format = GetParam();
    const fs::path session = dir / "velostra";  // Ardour names the audio folder after the session folder
    mustRun(kArdourLimit + "ardour7-lua " + kScripts + "/create_session.lua " + session.string() + " velostra " +
            format.type + " " + format.id + " 2.5 0.3 0.9 0.8");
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
    mustRunArdour("ardour7-export -b float -o " + exported.string() + " " + session.string() + " velostra");
    // Ardour runs the plug-in ahead of the range to fill its latency compensation: the highpass
    // has forgotten that start 2048 frames in.
    expectSameSound(readChannels(exported), rendered("--density 2.5 --highpass 0.3 --output 0.9 --dry-wet 0.8"), 2048);

    const std::string controls =
        mustRunArdour("ardour7-lua " + kScripts + "/read_controls.lua " + session.string() + " velostra");
    // Ardour keeps the values it shows in the session, for each format alike.
    for (const char* line :
         {"control 0 = 2.5\n", "control 1 = 0.300000012\n", "control 2 = 0.899999976\n", "control 3 = 0.800000012\n"}) {
        EXPECT_NE(controls.find(line), std::string::npos) << line << controls;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Ardour,
                         ::testing::Values(Format{"LV2", "urn:quillhaven:velostra"}, Format{"VST3", "Velostra"}),
                         [](const ::testing::TestParamInfo<Format>& info) { return info.param.type; });
