#pragma once

// What the suites that run the plug-ins in real hosts share: float WAV files in and out, the
// renderer's output to compare with, and the comparison itself.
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
#include <stdexcept>
#include <string>
#include <vector>

namespace hosts {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kFrames = 2 * kRate;

inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Frames of planar float channels, read as the file holds them.
inline std::vector<std::vector<float>> readChannels(const fs::path& path) {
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

inline void writeFloatWav(const fs::path& path, const std::vector<std::vector<float>>& channels) {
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

// A folder of the test's own with a HOME in it, two channels of input written there, and the
// commands a test runs with that HOME.
class HostTest : public ::testing::Test {
protected:
    explicit HostTest(const std::string& name) : name_(name) {}
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velostra-" + name_ + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        environment = "HOME=" + (dir / "home").string() + " XDG_CACHE_HOME=" + (dir / "home" / ".cache").string() + " ";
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

private:
    std::string name_;
};

inline  // Equal from frame `from` on, but for rounding ties of the noise: it is below 1e-15 of a sample,
    // a thousandth of a millionth of a float step, so two instances with other seeds round alike but
    // for about one sample in 10^8.
    void
    expectSameSound(const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& want,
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

}  // namespace hosts
