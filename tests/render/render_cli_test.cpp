#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "reference_model.h"

namespace fs = std::filesystem;

namespace {

struct Audio {
    SF_INFO info{};
    std::vector<double> samples;  // interleaved
};

Audio readAudio(const fs::path& path) {
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    if (!f) throw std::runtime_error("cannot open " + path.string());
    a.samples.resize(static_cast<size_t>(a.info.frames * a.info.channels));
    sf_readf_double(f, a.samples.data(), a.info.frames);
    sf_close(f);
    return a;
}

void writeAudio(const fs::path& path, int channels, int format, const std::vector<double>& interleaved) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

int run(const std::string& arguments) {
    const std::string command = std::string(VELOSTRA_RENDER) + " " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

std::vector<double> testSignal(size_t frames, int channels) {
    std::vector<double> v(frames * channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.8 * std::sin(0.0123 * i) * std::cos(0.00071 * i);
    for (size_t i = 0; i < v.size(); i += 97) v[i] = 0.0;
    return v;
}

// What the renderer must produce: one fresh instance, seeded by the first two values of an
// unseeded glibc rand(), processing the whole file in blocks.
template <typename Sample>
std::vector<double> expected(const std::vector<double>& in, int channels, const reference::Settings& s, int block) {
    const size_t frames = in.size() / channels;
    reference::Channel l{0.0, 0u - 1804289383u}, r{0.0, 0u - 846930886u};
    std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
    for (size_t i = 0; i < frames; ++i) {
        inL[i] = static_cast<Sample>(in[i * channels]);
        inR[i] = static_cast<Sample>(in[i * channels + channels - 1]);
    }
    for (size_t start = 0; start < frames; start += block) {
        const int n = static_cast<int>(std::min<size_t>(block, frames - start));
        reference::stereoBlock(s, l, r, &inL[start], &inR[start], &outL[start], &outR[start], n);
    }
    std::vector<double> out(in.size());
    for (size_t i = 0; i < frames; ++i) {
        out[i * channels] = outL[i];
        if (channels == 2) out[i * channels + 1] = outR[i];
    }
    return out;
}

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velostra-render-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    size_t filesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
    fs::path dir;
};

}  // namespace

TEST_F(RenderCli, StereoAndMonoFilesInBothSampleFormatsMatchTheEffect) {
    const struct { int channels, format, sampleFormat, block; } cases[] = {
        {2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32, 512},
        {2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 64, 512},
        {1, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 32, 100},
        {1, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 64, 333}};
    const reference::Settings s{0.7f, 0.3f, 0.9f, 0.8f, 48000};
    for (const auto& c : cases) {
        const fs::path in = dir / "in.wav", out = dir / "out.wav";
        const auto signal = testSignal(5000, c.channels);
        writeAudio(in, c.channels, c.format, signal);
        const auto stored = readAudio(in).samples;  // as the file holds it
        ASSERT_EQ(run(in.string() + " -o " + out.string() + " --density 0.7 --highpass 0.3 --output 0.9"
                      " --dry-wet 0.8 --sample-format " + std::to_string(c.sampleFormat) +
                      " --block " + std::to_string(c.block)), 0);
        const Audio got = readAudio(out);
        EXPECT_EQ(got.info.channels, c.channels);
        EXPECT_EQ(got.info.samplerate, 48000);
        EXPECT_EQ(got.info.format & SF_FORMAT_SUBMASK, c.sampleFormat == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE);
        const auto want = c.sampleFormat == 32 ? expected<float>(stored, c.channels, s, c.block)
                                               : expected<double>(stored, c.channels, s, c.block);
        ASSERT_EQ(got.samples.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got.samples[i], want[i]) << "sample " << i << " of case " << (&c - cases);
    }
}

TEST_F(RenderCli, DemoRendersWithDefaultsInBothFormats) {
    for (const char* format : {"32", "64"}) {
        const fs::path out = dir / (std::string("demo") + format + ".wav");
        ASSERT_EQ(run("-o " + out.string() + " --sample-format " + format), 0);
        const Audio got = readAudio(out);
        EXPECT_EQ(got.info.channels, 2);
        EXPECT_GE(got.info.frames, 48000 * 3);
        double peak = 0;
        for (double x : got.samples) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.1);
        EXPECT_LE(peak, 2.0);
    }
}

TEST_F(RenderCli, FailuresExitNonZeroAndLeaveNoFiles) {
    const fs::path in = dir / "in.wav", surround = dir / "six.wav", text = dir / "notes.txt";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(100, 2));
    writeAudio(surround, 6, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(100, 6));
    { std::FILE* f = std::fopen(text.c_str(), "w"); std::fputs("not audio\n", f); std::fclose(f); }
    const size_t before = filesInDir();
    const std::string cases[] = {
        (dir / "missing.wav").string() + " -o " + (dir / "o1.wav").string(),
        surround.string() + " -o " + (dir / "o2.wav").string(),
        text.string() + " -o " + (dir / "o3.wav").string(),
        in.string() + " -o " + in.string(),
        in.string() + " -o " + (dir / "o4.wav").string() + " --density 1.5",
        in.string() + " -o " + (dir / "o5.wav").string() + " --sample-format 24",
        in.string() + " -o " + (dir / "o6.wav").string() + " --block 0",
        in.string() + " -o " + (dir / "no-such-dir" / "o7.wav").string(),
    };
    for (const auto& c : cases) EXPECT_NE(run(c), 0) << c;
    EXPECT_EQ(filesInDir(), before);
    EXPECT_EQ(readAudio(in).info.frames, 100);
}

// The output replaces a file only once it is whole, through a symlink into the file it names and
// with that file's permissions; devices are written straight through; a FIFO that libsndfile
// cannot write a WAV header to is refused and stays a FIFO.
TEST_F(RenderCli, OutputKeepsLinksModesAndSpecialFiles) {
    const fs::path in = dir / "in.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(3000, 2));

    fs::create_directories(dir / "takes");
    const fs::path target = dir / "takes" / "final.wav", link = dir / "final.wav";
    writeAudio(target, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(10, 1));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(fs::path("takes") / "final.wav", link);
    ASSERT_EQ(run(in.string() + " -o " + link.string()), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readAudio(target).info.frames, 3000);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "takes"), {}), 1) << "no temporary file is left";

    ASSERT_EQ(run(in.string() + " -o /dev/null"), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(run(in.string() + " -o " + fifo.string()), 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A WAV output is written as RF64, so that past 4 GiB its header still counts every frame; below
// that libsndfile turns it back into WAV, keeping the room the RF64 header needs as a JUNK chunk.
TEST_F(RenderCli, WavOutputCanGrowPastFourGigabytes) {
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(1000, 2));
    ASSERT_EQ(run(in.string() + " -o " + out.string()), 0);
    std::FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char header[16] = {};
    ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 8), "WAVEJUNK");
    EXPECT_EQ(readAudio(out).info.frames, 1000);
}
