// velostra-render as a user runs it: the command line, the files it writes and what it says.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reference_model.h"

namespace fs = std::filesystem;

namespace {

struct Audio {
    SF_INFO info{};
    std::vector<double> samples;  // interleaved
    std::string title, artist;
};

Audio readAudio(const fs::path& path) {
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    if (!f) throw std::runtime_error("cannot open " + path.string());
    a.samples.resize(static_cast<size_t>(a.info.frames * a.info.channels));
    sf_readf_double(f, a.samples.data(), a.info.frames);
    if (const char* t = sf_get_string(f, SF_STR_TITLE)) a.title = t;
    if (const char* t = sf_get_string(f, SF_STR_ARTIST)) a.artist = t;
    sf_close(f);
    return a;
}

void writeAudio(const fs::path& path, int channels, int format, const std::vector<double>& interleaved,
                int rate = 48000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_set_string(f, SF_STR_TITLE, "A take");
    sf_set_string(f, SF_STR_ARTIST, "Somebody");
    sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

struct Result {
    int status;
    std::string out, err;
};

Result run(const std::string& arguments, const fs::path& scratch) {
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    const std::string command =
        std::string(VELOSTRA_RENDER) + " " + arguments + " >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream f(p);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

std::vector<double> testSignal(size_t frames, int channels, double level = 0.8) {
    std::vector<double> v(frames * channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = level * std::sin(0.0123 * i) * std::cos(0.00071 * i);
    for (size_t i = 0; i < v.size(); i += 97) v[i] = 0.0;
    return v;
}

// EBU Tech 3341's case 1 signal, at 48 kHz: a 1 kHz sine at -23 dBFS on both channels.
std::vector<double> tech3341Tone(int seconds) {
    const int rate = 48000;
    std::vector<double> tone(2 * static_cast<size_t>(seconds) * rate);
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    for (size_t i = 0; i < tone.size() / 2; ++i) {
        tone[2 * i] = tone[2 * i + 1] =
            amplitude * std::sin(6.283185307179586 * 1000.0 * static_cast<double>(i) / rate);
    }
    return tone;
}

// What the renderer must produce: one fresh instance per pair of channels (an odd last channel
// feeding both of its pair's), seeded in turn by the values of an unseeded glibc rand(), each
// processing the whole file in blocks.
constexpr uint32_t kDraws[] = {1804289383u, 846930886u, 1681692777u, 1714636915u,
                               1957747793u, 424238335u, 719885386u,  1649760492u};
template <typename Sample>
std::vector<double> expected(const std::vector<double>& in, int channels, const reference::Settings& s, int block) {
    const size_t frames = in.size() / channels;
    std::vector<double> out(in.size());
    for (int first = 0; first < channels; first += 2) {
        const int second = std::min(first + 1, channels - 1);
        reference::Channel l{0.0, 0u - kDraws[first]}, r{0.0, 0u - kDraws[first + 1]};
        std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
        for (size_t i = 0; i < frames; ++i) {
            inL[i] = static_cast<Sample>(in[i * channels + first]);
            inR[i] = static_cast<Sample>(in[i * channels + second]);
        }
        for (size_t start = 0; start < frames; start += block) {
            const int n = static_cast<int>(std::min<size_t>(block, frames - start));
            reference::stereoBlock(s, l, r, &inL[start], &inR[start], &outL[start], &outR[start], n);
        }
        for (size_t i = 0; i < frames; ++i) {
            out[i * channels + first] = outL[i];
            if (second != first) out[i * channels + second] = outR[i];
        }
    }
    return out;
}

// A number from a JSON report line.
double jsonNumber(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) throw std::runtime_error("no " + key + " in " + json);
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velostra-render-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        scratch = fs::temp_directory_path() / ("velostra-render-scratch-" + std::to_string(::getpid()));
        fs::create_directories(scratch);
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove_all(scratch);
    }
    Result velostraRender(const std::string& arguments) { return run(arguments, scratch); }
    size_t filesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
    fs::path dir, scratch;
};

}  // namespace

// The parameters typed as a host shows them: Density 2.5 is the plug-in's 0.7. Beyond two channels
// (5.1 stems, an odd count) each pair is an instance of its own.
TEST_F(RenderCli, StereoMonoAndMoreChannelsInBothPrecisionsMatchTheEffect) {
    const struct {
        int channels, format, precision, block;
        const char* encoding;
        int subtype;
    } cases[] = {{2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32, 512, "", SF_FORMAT_FLOAT},
                 {2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 64, 512, "double", SF_FORMAT_DOUBLE},
                 {1, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 32, 100, "", SF_FORMAT_DOUBLE},
                 {1, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 64, 333, "", SF_FORMAT_DOUBLE},
                 {6, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32, 512, "", SF_FORMAT_FLOAT},
                 {5, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 64, 256, "", SF_FORMAT_DOUBLE}};
    const reference::Settings s{0.7f, 0.3f, 0.9f, 0.8f, 48000};
    for (const auto& c : cases) {
        const fs::path in = dir / "in.wav", out = dir / "out.wav";
        writeAudio(in, c.channels, c.format, testSignal(5000, c.channels));
        const auto stored = readAudio(in).samples;  // as the file holds it
        const std::string encoding = *c.encoding ? std::string(" --encoding ") + c.encoding : "";
        ASSERT_EQ(velostraRender(in.string() + " -o " + out.string() +
                                 " --density 2.5 --highpass 0.3 --output 0.9"
                                 " --dry-wet 0.8 --precision " +
                                 std::to_string(c.precision) + encoding + " --block " + std::to_string(c.block))
                      .status,
                  0);
        const Audio got = readAudio(out);
        EXPECT_EQ(got.info.channels, c.channels);
        EXPECT_EQ(got.info.samplerate, 48000);
        EXPECT_EQ(got.info.format & SF_FORMAT_SUBMASK, c.subtype);
        const auto want = c.precision == 32 ? expected<float>(stored, c.channels, s, c.block)
                                            : expected<double>(stored, c.channels, s, c.block);
        ASSERT_EQ(got.samples.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got.samples[i], want[i]) << "sample " << i << " of case " << (&c - cases);
    }
}

TEST_F(RenderCli, DemoOnlyWhenAskedAndUsageOtherwise) {
    for (const char* precision : {"32", "64"}) {
        const fs::path out = dir / (std::string("demo") + precision + ".wav");
        ASSERT_EQ(velostraRender("--demo -o " + out.string() + " --precision " + precision).status, 0);
        const Audio got = readAudio(out);
        EXPECT_EQ(got.info.channels, 2);
        EXPECT_GE(got.info.frames, 48000 * 3);
        double peak = 0;
        for (double x : got.samples) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.1);
        EXPECT_LE(peak, 2.0);
    }
    const size_t before = filesInDir();
    for (const char* arguments : {"", "--density 0.5"}) {
        const Result r = velostraRender(std::string("-d ") + dir.string() + " " + arguments);
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
        EXPECT_NE(r.err.find("nothing to do"), std::string::npos);
    }
    EXPECT_EQ(filesInDir(), before);
    EXPECT_EQ(velostraRender("--version").out, "velostra-render 1.0.0\n");
}

// Each failure exits non-zero, says why, and leaves nothing behind.
TEST_F(RenderCli, FailuresSayWhyAndLeaveNoFiles) {
    const fs::path in = dir / "in.wav", text = dir / "notes.txt";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(100, 2));
    {
        std::ofstream f(text);
        f << "not audio\n";
    }
    const size_t before = filesInDir();
    const std::string o = " -o " + (dir / "out.wav").string();
    const struct {
        std::string arguments, says;
    } cases[] = {
        {(dir / "missing.wav").string() + o, "does not exist"},
        {text.string() + o, "cannot read"},
        {in.string() + " -o " + in.string(), "which is the input"},
        {in.string() + o + " --density 4.5", "--density sets Density, from -1 to 4; 4.5 is outside that range"},
        {in.string() + o + " --highpass abc", "--highpass sets Highpass, from 0 to 1; 'abc' is not a number"},
        {in.string() + " --output out.wav", "(to name the output file, use -o)"},
        {in.string() + o + " --precision 24", "--precision"},
        {in.string() + o + " --block 0", "--block"},
        {in.string() + " -o " + (dir / "no-such-dir" / "o.wav").string(),
         "the folder '" + (dir / "no-such-dir").string() + "' does not exist"},
        {in.string() + " -o " + dir.string(), "is a folder; name the file to write"},
        {in.string() + " -o " + (dir / "o.mp9").string(), "the extension .mp9, which names no audio file type"},
        {in.string() + " -o " + (dir / "o.flac").string() + " --encoding float", "cannot hold --encoding float"},
        {in.string() + o + " --encoding mp3", "--encoding mp3 is none of"},
        {in.string() + " " + in.string() + o, "-o names one output"},
    };
    for (const auto& c : cases) {
        const Result r = velostraRender(c.arguments);
        EXPECT_NE(r.status, 0) << c.arguments;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << "\n" << r.err;
    }
    EXPECT_EQ(filesInDir(), before);
    EXPECT_EQ(readAudio(in).info.frames, 100);
}

// The output name's extension chooses the container; the encoding is the input's where the
// container holds it, the container's best otherwise, or what --encoding asks; metadata comes along.
// A WAV output comes out in WAV's extensible form, which libsndfile gives RF64 turned back into WAV.
TEST_F(RenderCli, OutputTypeFollowsTheNameAndMetadataComesAlong) {
    const fs::path in = dir / "in.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4000, 2));
    const struct {
        const char* name;
        const char* encoding;
        int type, subtype;
    } cases[] = {
        {"a.wav", "", SF_FORMAT_WAVEX, SF_FORMAT_PCM_16},  // RF64 turned back into WAV
        {"b.flac", "", SF_FORMAT_FLAC, SF_FORMAT_PCM_16},     {"c.aiff", "", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
        {"d.AIF", "pcm24", SF_FORMAT_AIFF, SF_FORMAT_PCM_24}, {"e.ogg", "", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
        {"f.caf", "float", SF_FORMAT_CAF, SF_FORMAT_FLOAT},   {"g.w64", "double", SF_FORMAT_W64, SF_FORMAT_DOUBLE},
        {"h.rf64", "", SF_FORMAT_RF64, SF_FORMAT_PCM_16},     {"i.flac", "pcm24", SF_FORMAT_FLAC, SF_FORMAT_PCM_24}};
    for (const auto& c : cases) {
        const fs::path out = dir / c.name;
        const std::string encoding = *c.encoding ? std::string(" --encoding ") + c.encoding : "";
        ASSERT_EQ(velostraRender(in.string() + " -o " + out.string() + encoding).status, 0) << c.name;
        const Audio got = readAudio(out);
        EXPECT_EQ(got.info.format & SF_FORMAT_TYPEMASK, c.type) << c.name;
        EXPECT_EQ(got.info.format & SF_FORMAT_SUBMASK, c.subtype) << c.name;
        EXPECT_EQ(got.info.frames, 4000) << c.name;
        if (c.type != SF_FORMAT_AIFF && c.type != SF_FORMAT_CAF && c.type != SF_FORMAT_W64) {
            EXPECT_EQ(got.title, "A take") << c.name;
            EXPECT_EQ(got.artist, "Somebody") << c.name;
        }
    }
}

// Integer outputs narrower than 24 bits get TPDF dither unless --no-dither; they clip, never
// wrap, and the report counts what clipped.
TEST_F(RenderCli, IntegerOutputsDitherAndClip) {
    const fs::path in = dir / "in.wav";
    std::vector<double> signal = testSignal(20000, 2, 0.5);
    for (size_t i = 0; i < 400; ++i) signal[i] = (i % 2 ? -1.5 : 1.5);  // beyond full scale in both directions
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, signal);
    const auto stored = readAudio(in).samples;
    // Dry/Wet 0: the output is the input, so its rounding to 16 bits is known.
    const std::string common = in.string() + " --dry-wet 0 --encoding pcm16 --json -o ";
    const Result plain = velostraRender(common + (dir / "plain.wav").string() + " --no-dither");
    const Result dithered = velostraRender(common + (dir / "dithered.wav").string());
    fs::create_directories(dir / "again");
    const Result again = velostraRender(common + (dir / "again" / "dithered.wav").string());
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(dithered.status, 0) << dithered.err;
    EXPECT_EQ(jsonNumber(plain.out, "clipped"), 400);
    EXPECT_EQ(jsonNumber(plain.out, "at_full_scale"), 400);
    EXPECT_NE(dithered.out.find("\"dither\":true"), std::string::npos);
    EXPECT_NE(plain.out.find("\"dither\":false"), std::string::npos);

    const Audio p = readAudio(dir / "plain.wav"), d = readAudio(dir / "dithered.wav"),
                a = readAudio(dir / "again" / "dithered.wav");
    size_t differ = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        const double q = std::max(-32768.0, std::min(32767.0, std::floor(stored[i] * 32768.0 + 0.5))) / 32768.0;
        ASSERT_EQ(p.samples[i], q) << i;
        ASSERT_LE(std::fabs(d.samples[i] - stored[i]), 1.5 / 32768.0 + (std::fabs(stored[i]) > 1 ? 1 : 0)) << i;
        differ += d.samples[i] != q;
    }
    EXPECT_GT(differ, stored.size() / 4) << "the dither moves many samples off the plain rounding";
    EXPECT_EQ(d.samples, a.samples) << "the same output, rendered again, gets the same bits";
    EXPECT_EQ(p.samples[0], 32767.0 / 32768.0);
    EXPECT_EQ(p.samples[1], -1.0);
}

// Stems rendered separately and summed carry the noise of independent dither: each output's
// sequence is its own. Over 10^6 samples of the same input (Dry/Wet 0, so the error is the
// dither's alone) the errors of two outputs correlate below 0.02.
TEST_F(RenderCli, EachOutputGetsADitherOfItsOwn) {
    const fs::path in = dir / "in.wav";
    const std::vector<double> signal = testSignal(500000, 2, 0.25);
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, signal);
    const auto stored = readAudio(in).samples;
    const std::string common = in.string() + " --dry-wet 0 --encoding pcm16 --quiet -o ";
    ASSERT_EQ(velostraRender(common + (dir / "kick.wav").string()).status, 0);
    ASSERT_EQ(velostraRender(common + (dir / "snare.wav").string()).status, 0);
    const auto a = readAudio(dir / "kick.wav").samples, b = readAudio(dir / "snare.wav").samples;
    ASSERT_EQ(a.size(), 1000000u);
    double ab = 0.0, aa = 0.0, bb = 0.0, ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i] - stored[i];
        mb += b[i] - stored[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const double ea = a[i] - stored[i] - ma, eb = b[i] - stored[i] - mb;
        ab += ea * eb;
        aa += ea * ea;
        bb += eb * eb;
    }
    EXPECT_LT(std::fabs(ab / std::sqrt(aa * bb)), 0.02);
}

// Several inputs into a folder, several at once: each comes out as it would alone; one file's
// failure is reported and the rest still rendered.
TEST_F(RenderCli, BatchGivesTheBitsOfSingleRuns) {
    std::vector<fs::path> inputs;
    for (int k = 0; k < 5; ++k) {
        inputs.push_back(dir / ("take" + std::to_string(k) + ".wav"));
        writeAudio(inputs.back(), 1 + k % 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(3000 + 500 * k, 1 + k % 2));
    }
    std::string all;
    for (const auto& p : inputs) all += p.string() + " ";
    const fs::path folder = dir / "rendered" / "today";
    const Result batch = velostraRender(all + (dir / "missing.wav").string() + " -d " + folder.string() +
                                        " --jobs 3 --density 3 --highpass 0.2");
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("missing.wav"), std::string::npos);
    for (const auto& p : inputs) {
        const fs::path single = dir / ("alone-" + p.filename().string());
        ASSERT_EQ(velostraRender(p.string() + " -o " + single.string() + " --density 3 --highpass 0.2").status, 0);
        const Audio a = readAudio(folder / p.filename()), b = readAudio(single);
        EXPECT_EQ(a.samples, b.samples) << p;
        EXPECT_NE(batch.out.find(p.string() + " -> " + (folder / p.filename()).string()), std::string::npos);
    }
    // Two inputs of one name into one folder would overwrite each other.
    fs::create_directories(dir / "other");
    fs::copy_file(inputs[0], dir / "other" / inputs[0].filename());
    const Result clash = velostraRender(inputs[0].string() + " " + (dir / "other" / inputs[0].filename()).string() +
                                        " -d " + (dir / "clash").string());
    EXPECT_EQ(clash.status, 2);
    EXPECT_NE(clash.err.find("would both be written to"), std::string::npos) << clash.err;
    EXPECT_FALSE(fs::exists(dir / "clash")) << "checked before the folder is made";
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
    ASSERT_EQ(velostraRender(in.string() + " -o " + link.string()).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readAudio(target).info.frames, 3000);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "takes"), {}), 1) << "no temporary file is left";

    ASSERT_EQ(velostraRender(in.string() + " -o /dev/null").status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const fs::path fifo = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(velostraRender(in.string() + " -o " + fifo.string()).status, 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A WAV output is written as RF64, so that past 4 GiB its header still counts every frame; below
// that libsndfile turns it back into WAV, keeping the room the RF64 header needs as a JUNK chunk.
// This checks that room in a small file; the switch past 4 GiB is libsndfile's.
TEST_F(RenderCli, WavOutputKeepsTheRoomOfAnRf64Header) {
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(1000, 2));
    ASSERT_EQ(velostraRender(in.string() + " -o " + out.string()).status, 0);
    std::ifstream f(out, std::ios::binary);
    char header[16] = {};
    f.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 8), "WAVEJUNK");
    EXPECT_EQ(readAudio(out).info.frames, 1000);
}

// SIGINT, SIGTERM or SIGHUP: the partial file goes, an existing output stays as it was, and the process
// ends by the signal.
TEST_F(RenderCli, InterruptedRunsLeaveNothingBehind) {
    const fs::path in = dir / "long.wav", out = dir / "out.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(48000 * 120, 2, 0.3));
    {
        std::ofstream f(out);
        f << "the old take";
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t child = fork();
        if (child == 0) {
            execl(VELOSTRA_RENDER, VELOSTRA_RENDER, in.c_str(), "-o", out.c_str(), "--block", "1", "--quiet",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        auto rendering = [&] {  // the temporary output exists once audio is being written
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (entry.path().filename().string().find(".partial-") != std::string::npos) return true;
            }
            return false;
        };
        for (int wait = 0; wait < 5000 && !rendering(); ++wait) usleep(1000);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        std::ifstream f(out);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), "the old take");
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
        }
    }
}

// The report says what was done, as a host shows the settings, how loud it came out and how long
// it took; --quiet keeps it.
TEST_F(RenderCli, ReportsAsTextOrJson) {
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(4800, 2, 0.5));
    const Result text = velostraRender(in.string() + " -o " + out.string() + " --density 2.5 --highpass 0.3");
    EXPECT_NE(text.out.find(in.string() + " -> " + out.string() +
                            ": Density 2.5, Highpass 0.3, Output 1, Dry/Wet 1 at 48000 Hz, 32-bit path, float; peak "),
              std::string::npos)
        << text.out;
    const Result json = velostraRender(in.string() + " -o " + out.string() + " --density 2.5 --highpass 0.3 --json");
    EXPECT_EQ(jsonNumber(json.out, "density"), 2.5);
    EXPECT_EQ(jsonNumber(json.out, "highpass"), 0.3);
    EXPECT_EQ(jsonNumber(json.out, "frames"), 4800);
    double peak = 0;
    for (double x : readAudio(out).samples) peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(jsonNumber(json.out, "peak_dbfs"), 20 * std::log10(peak), 1e-4);
    EXPECT_EQ(velostraRender(in.string() + " -o " + out.string() + " --quiet").out, "");
}

// A saved preset brings the settings back; a file that is not one of ours is refused before
// anything is written.
TEST_F(RenderCli, PresetsCarryTheSettings) {
    const fs::path in = dir / "in.wav", preset = dir / "bright.fxp";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(3000, 2));
    const std::string settings = " --density 2.5 --highpass 0.3 --output 0.9 --dry-wet 0.8";
    const Result saved = velostraRender("--save-preset " + preset.string() + settings);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.out.find("Density 2.5, Highpass 0.3, Output 0.9, Dry/Wet 0.8"), std::string::npos) << saved.out;
    ASSERT_EQ(velostraRender(in.string() + " -o " + (dir / "typed.wav").string() + settings).status, 0);
    const Result loaded =
        velostraRender(in.string() + " -o " + (dir / "loaded.wav").string() + " --preset " + preset.string());
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(readAudio(dir / "loaded.wav").samples, readAudio(dir / "typed.wav").samples);
    // The same as a VST 3 preset, chosen by the name.
    const fs::path vst3 = dir / "bright.vstpreset";
    ASSERT_EQ(velostraRender("--save-preset " + vst3.string() + settings).status, 0);
    EXPECT_EQ(fs::file_size(vst3), 96u);
    const Result fromVst3 =
        velostraRender(in.string() + " -o " + (dir / "vst3.wav").string() + " --preset " + vst3.string());
    ASSERT_EQ(fromVst3.status, 0) << fromVst3.err;
    EXPECT_EQ(readAudio(dir / "vst3.wav").samples, readAudio(dir / "typed.wav").samples);
    // A value typed beside the preset wins over the preset's.
    const Result mixed = velostraRender(in.string() + " -o " + (dir / "o.wav").string() + " --preset " +
                                        preset.string() + " --density 0 --json");
    EXPECT_EQ(jsonNumber(mixed.out, "density"), 0);
    EXPECT_NEAR(jsonNumber(mixed.out, "highpass"), 0.3, 1e-7);

    const fs::path other = dir / "other.fxp";
    std::vector<char> bytes;
    {
        std::ifstream f(preset, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    bytes[19] = 'b';  // the id's last letter: another plug-in's preset
    { std::ofstream(other, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
    const fs::path out = dir / "never.wav", huge = dir / "huge.fxp";
    fs::copy_file(preset, huge);
    fs::resize_file(huge, 3u << 20);  // a preset at its start, megabytes after it
    const struct {
        std::string arguments, says;
    } cases[] = {
        {" --preset " + other.string(), "is a preset of the plug-in 'vlrb', not of Velostra ('vlra')"},
        {" --preset " + in.string(), "is not a VST preset"},
        {" --preset " + (dir / "missing.fxp").string(), "cannot read the preset"},
        {" --preset 'Strong saturation'", "a preset is a file: .fxp, .fxb or .vstpreset"},
        {" --preset " + preset.string() + " --program 2", "is one program, not a bank"},
        {" --program 2", "--program requires --preset"},
        {" --preset /dev/zero", "is not a regular file"},
        {" --preset " + dir.string(), "is not a regular file"},
        {" --preset " + huge.string(), "too large for a preset"},
    };
    for (const auto& c : cases) {
        const Result r = velostraRender(in.string() + " -o " + out.string() + c.arguments);
        EXPECT_NE(r.status, 0) << c.arguments;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << "\n" << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// The picture is drawn for the settings given, into the type its name asks for.
TEST_F(RenderCli, PicturesAsPngOrSvg) {
    const fs::path png = dir / "curves.png", svg = dir / "curves.svg";
    const Result drawn = velostraRender("--plot " + png.string() + " --density 2.5 --highpass 0.3");
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    std::ifstream p(png, std::ios::binary);
    char magic[8] = {};
    p.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic, 8), "\x89PNG\r\n\x1a\n");
    ASSERT_EQ(velostraRender("--plot " + svg.string() + " --rate 44100 --density 2.5 --highpass 0.3").status, 0);
    std::ifstream s(svg);
    const std::string text((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<svg"), std::string::npos);
    // The SVG's text is text (character references, one per letter), not outlines.
    std::string letters;
    for (size_t at = text.find("&#x"); at != std::string::npos; at = text.find("&#x", at + 1)) {
        letters += static_cast<char>(std::stoi(text.substr(at + 3, text.find(';', at) - at - 3), nullptr, 16));
    }
    for (const char* said : {"THD", "corner (-3 dB)", "Hz", "grey: neutral, output = input", "fold back"}) {
        EXPECT_NE(letters.find(said), std::string::npos) << said;
    }
    EXPECT_EQ(filesInDir(), 2u);

    const Result pdf = velostraRender("--plot " + (dir / "curves.pdf").string());
    EXPECT_NE(pdf.status, 0);
    EXPECT_NE(pdf.err.find("use .png or .svg"), std::string::npos) << pdf.err;
    const Result nowhere = velostraRender("--plot " + (dir / "missing" / "c.png").string());
    EXPECT_NE(nowhere.status, 0);
    EXPECT_NE(nowhere.err.find("does not exist"), std::string::npos) << nowhere.err;
    EXPECT_EQ(filesInDir(), 2u);
}

namespace {

bool isStrictUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
        const unsigned c = b(i);
        size_t n = c < 0x80                 ? 1
                   : c >= 0xC2 && c <= 0xDF ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
        if (n == 0) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) return false;
        }
        if ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) > 0x9F) || (c == 0xF0 && b(i + 1) < 0x90) ||
            (c == 0xF4 && b(i + 1) > 0x8F)) {
            return false;  // overlong, a surrogate, beyond U+10FFFF
        }
        i += n;
    }
    return true;
}

bool leftPartialFiles(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".partial-") != std::string::npos) return true;
    }
    return false;
}

std::string contents(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

// A full disk while a picture or a render is written: the run fails, the old file stays as it was
// and nothing is left behind. The disk fills at 20 KiB here, by the file size limit.
TEST_F(RenderCli, AFullDiskFailsTheRunAndKeepsTheOldFile) {
    const fs::path png = dir / "curves.png", svg = dir / "curves.svg", in = dir / "in.wav", out = dir / "out.wav";
    ASSERT_EQ(velostraRender("--plot " + png.string()).status, 0);
    ASSERT_EQ(velostraRender("--plot " + svg.string()).status, 0);
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(48000, 2));
    {
        std::ofstream f(out);
        f << "the old take";
    }
    const std::string oldPng = contents(png), oldSvg = contents(svg);
    ASSERT_GT(oldPng.size(), 20480u);
    ASSERT_GT(oldSvg.size(), 20480u);
    const std::string limited = "trap '' XFSZ; exec prlimit --fsize=20480 -- " + std::string(VELOSTRA_RENDER);
    for (const std::string& arguments :
         {"--plot " + png.string(), "--plot " + svg.string(), in.string() + " -o " + out.string()}) {
        const std::string command =
            "sh -c \"" + limited + " " + arguments + "\" >/dev/null 2>" + (scratch / "err").string();
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << arguments << ": " << contents(scratch / "err");
    }
    EXPECT_EQ(contents(png), oldPng);
    EXPECT_EQ(contents(svg), oldSvg);
    EXPECT_EQ(contents(out), "the old take");
    EXPECT_FALSE(leftPartialFiles(dir));
}

// A reader of the reports that goes away early (`| head -1`) ends the reports, not the renders.
TEST_F(RenderCli, AClosedReportPipeEndsTheReportsNotTheRenders) {
    std::vector<std::string> arguments = {VELOSTRA_RENDER, "--json", "--jobs", "1", "-d", (dir / "out").string()};
    for (int k = 0; k < 6; ++k) {
        const fs::path in = dir / ("take" + std::to_string(k) + ".wav");
        writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(48000 * 2, 2, 0.3));
        arguments.push_back(in.string());
    }
    int reports[2];
    ASSERT_EQ(::pipe(reports), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::dup2(reports[1], STDOUT_FILENO);
        ::close(reports[0]);
        ::close(reports[1]);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VELOSTRA_RENDER, argv.data());
        _exit(127);
    }
    ::close(reports[1]);
    char c = 0;
    while (::read(reports[0], &c, 1) == 1 && c != '\n') {}
    ::close(reports[0]);  // after the first line, as head -1 does
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(readAudio(dir / "out" / ("take" + std::to_string(k) + ".wav")).info.frames, 96000) << k;
    EXPECT_FALSE(leftPartialFiles(dir));
}

// An output that is one of the inputs, by its name, a symbolic or a hard link, is refused before
// anything is written, whatever --jobs says.
TEST_F(RenderCli, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    const fs::path c = dir / "c.wav", cOut = dir / "c-velostra.wav";
    writeAudio(c, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(1000, 2));
    writeAudio(cOut, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(700, 2));
    fs::create_hard_link(c, dir / "hard.wav");
    fs::create_symlink(c.filename(), dir / "soft.wav");
    const std::string before = contents(cOut);
    const size_t files = filesInDir();
    for (const std::string& arguments :
         {c.string() + " " + cOut.string() + " --jobs 1", c.string() + " " + cOut.string() + " --jobs 4",
          c.string() + " -o " + (dir / "hard.wav").string(), c.string() + " -o " + (dir / "soft.wav").string(),
          c.string() + " --plot " + (dir / "soft.wav").string()}) {
        const Result r = velostraRender(arguments);
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_NE(r.err.find("which is the input"), std::string::npos) << arguments << "\n" << r.err;
    }
    EXPECT_EQ(contents(cOut), before);
    EXPECT_EQ(readAudio(c).info.frames, 1000);
    EXPECT_EQ(filesInDir(), files);
}

// Every report line is JSON in strict UTF-8, also for a file name that is not UTF-8.
TEST_F(RenderCli, JsonReportsAreUtf8WhateverTheFileNames) {
    const fs::path latin1 = dir / "caf\xe9 \xff.wav", good = dir / "caf\xc3\xa9.wav";
    writeAudio(latin1, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(500, 1));
    writeAudio(good, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(500, 1));
    const Result r = velostraRender("--json --jobs 1 '" + latin1.string() + "' '" + good.string() + "' -d " +
                                    (dir / "out").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isStrictUtf8(r.out));
    EXPECT_NE(r.out.find("caf\\ufffd \\ufffd.wav"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("caf\xc3\xa9.wav"), std::string::npos) << "well-formed names stay as they are";
}

// Every usage error exits 2 with the program's name, once, before any file is read or made.
TEST_F(RenderCli, UsageErrorsExitTwoOnceBeforeAnyFile) {
    std::string batch;
    for (int k = 0; k < 4; ++k) {
        const fs::path in = dir / ("t" + std::to_string(k) + ".wav");
        writeAudio(in, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(200, 1));
        batch += in.string() + " ";
    }
    const fs::path folder = dir / "never";
    const size_t files = filesInDir();
    for (const char* options : {"--jobs x", "--bogus", "--precision 24", "--block 0", "--encoding mp3", "--density 9",
                                "--rate 12", "--program 2"}) {
        const Result r = velostraRender(batch + "-d " + folder.string() + " " + std::string(options));
        EXPECT_EQ(r.status, 2) << options << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("velostra-render: ", 0), 0u) << options << "\n" << r.err;
        EXPECT_EQ(r.err.find("velostra-render: ", 1), std::string::npos) << "said once: " << r.err;
        EXPECT_FALSE(fs::exists(folder)) << options;
    }
    EXPECT_EQ(filesInDir(), files);

    // What the names alone tell is wrong, with a hint where one helps.
    const std::string one = dir.string() + "/t0.wav ";
    const fs::path plain = dir / "t1.wav";
    const struct {
        std::string arguments, says;
    } named[] = {
        {one + "--plot " + (dir / "p.jpg").string(), "names no picture this can draw: use .png or .svg"},
        {one + "-o " + (dir / "x.flac").string() + " --encoding float", "this file type cannot hold --encoding float"},
        {one + "-o " + (dir / "x.mp9").string(), "the extension .mp9, which names no audio file type"},
        {one + "-d " + plain.string(), "-d names '" + plain.string() + "', which is a file; name a folder"},
        {one + "-o " + (dir / "none" / "x.wav").string(),
         "the folder '" + (dir / "none").string() + "' does not exist"},
        {"--save-preset " + (dir / "Warm.txt").string() + " --density 1",
         "--save-preset writes a VST 2 program (.fxp) or a VST 3 preset (.vstpreset)"},
        {one + "--dry-wat 0.5", "not expected: --dry-wat; did you mean --dry-wet?"},
        {one + "--desnity=1", "did you mean --density?"},
    };
    for (const auto& c : named) {
        const Result r = velostraRender(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << "\n" << r.err;
    }
    EXPECT_EQ(velostraRender(one + "--zzzzzz").err.find("did you mean"), std::string::npos);
    EXPECT_EQ(filesInDir(), files);
}

// EBU Tech 3341's first case, a 1 kHz sine at -23 dBFS in both channels of a stereo pair, reads
// -23.0 LUFS; the same sine in a mono file counts once, 3.01 dB less, unless --dual-mono counts it
// as heard from two speakers. At neutral drive the effect passes the sine as it is.
TEST_F(RenderCli, MonoLoudnessIsOneChannelUnlessDualMono) {
    const fs::path mono = dir / "sine.wav", stereo = dir / "sine2.wav";
    std::vector<double> one(20 * 48000), two(2 * one.size());
    for (size_t i = 0; i < one.size(); ++i) {
        one[i] = std::pow(10.0, -23.0 / 20.0) * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0);
        two[2 * i] = two[2 * i + 1] = one[i];
    }
    writeAudio(mono, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, one, 48000);
    writeAudio(stereo, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, two, 48000);
    const struct {
        fs::path input;
        const char* options;
        double lufs;
    } cases[] = {
        {stereo, "", -23.0}, {mono, "", -26.01}, {mono, " --dual-mono", -23.0}, {stereo, " --dual-mono", -23.0}};
    for (const auto& c : cases) {
        const Result r =
            velostraRender(c.input.string() + " -o " + (dir / "out.wav").string() + " --density 0 --json" + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(jsonNumber(r.out, "loudness_lufs"), c.lufs, 0.1) << c.input << c.options;
    }
}

// Headerless samples, described as sox describes them, read from a file and from standard input,
// give the bits of the same samples in a WAV file; without --raw they are refused with the options
// named, and a type libsndfile cannot read gets the way through ffmpeg.
TEST_F(RenderCli, RawInputAsSoxDescribesIt) {
    const struct {
        const char* options;
        int subtype, endian;
    } formats[] = {
        {"-e signed -b 16", SF_FORMAT_PCM_16, SF_ENDIAN_LITTLE},
        {"-e signed -b 24 --endian big", SF_FORMAT_PCM_24, SF_ENDIAN_BIG},
        {"-e unsigned -b 8", SF_FORMAT_PCM_U8, SF_ENDIAN_LITTLE},
        {"-e signed -b 32", SF_FORMAT_PCM_32, SF_ENDIAN_LITTLE},
        {"-e float -b 32 --endian big", SF_FORMAT_FLOAT, SF_ENDIAN_BIG},
        {"-e float -b 64", SF_FORMAT_DOUBLE, SF_ENDIAN_LITTLE},
    };
    const fs::path raw = dir / "in.raw", wav = dir / "in.wav";
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "c");
    for (const auto& f : formats) {
        const auto samples = testSignal(3000, 3);
        writeAudio(raw, 3, SF_FORMAT_RAW | f.subtype | f.endian, samples, 22050);
        writeAudio(wav, 3, SF_FORMAT_WAV | f.subtype, samples, 22050);
        const std::string described =
            std::string(" --raw -r 22050 -c 3 ") + f.options + " --density 1.5 --encoding double";
        const Result fromFile = velostraRender(raw.string() + described + " -o " + (dir / "a" / "out.wav").string());
        const Result fromPipe =
            velostraRender("-" + described + " -o " + (dir / "b" / "out.wav").string() + " < " + raw.string());
        const Result fromWav =
            velostraRender(wav.string() + " --density 1.5 --encoding double -o " + (dir / "c" / "out.wav").string());
        ASSERT_EQ(fromFile.status + fromPipe.status + fromWav.status, 0) << f.options << fromFile.err << fromPipe.err;
        const auto want = readAudio(dir / "c" / "out.wav").samples;
        EXPECT_EQ(readAudio(dir / "a" / "out.wav").samples, want) << f.options;
        EXPECT_EQ(readAudio(dir / "b" / "out.wav").samples, want) << f.options;
    }
    const Result refused = velostraRender("- -o " + (dir / "x.wav").string() + " < " + raw.string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.err.find("headerless samples need --raw with -r RATE -c CHANNELS -e signed|unsigned|float -b BITS"),
        std::string::npos)
        << refused.err;
    const fs::path m4a = dir / "song.m4a";
    std::ofstream(m4a) << "ftypM4A ";
    const Result other = velostraRender(m4a.string() + " -o " + (dir / "x.wav").string());
    EXPECT_NE(other.err.find("libsndfile reads no .m4a files; convert it first, or pipe it through ffmpeg: ffmpeg -i"),
              std::string::npos)
        << other.err;
    const struct {
        const char* options;
        const char* says;
    } usage[] = {
        {"--raw -r 8000 -c 2 -e signed", "--raw needs -r RATE, -c CHANNELS"},
        {"-c 2", "describe --raw input; add --raw"},
        {"--raw -r 8000 -c 2 -e unsigned -b 16", "-e unsigned -b 16 is no raw format this reads"},
        {"--raw -r 8000 -c 2 -e float -b 16", "-e float -b 16 is no raw format"},
        {"--raw -r 8000 -c 2 -e signed -b 64", "-e signed -b 64 is no raw format"},
    };
    for (const auto& u : usage) {
        const Result r = velostraRender(raw.string() + " -o " + (dir / "x.wav").string() + " " + u.options);
        EXPECT_EQ(r.status, 2) << u.options;
        EXPECT_NE(r.err.find(u.says), std::string::npos) << u.options << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

// -t names every output's type in a batch (their names take its extension), MP3 and Opus among
// them; what no file could be is refused before anything is rendered, and what a file's rate or
// channels rule out is said with what it needs.
TEST_F(RenderCli, TypesForBatches) {
    const fs::path a = dir / "a.wav", b = dir / "b.wav", hifi = dir / "hifi.wav", six = dir / "six.wav";
    writeAudio(a, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4800, 2), 48000);
    writeAudio(b, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4800, 1), 48000);
    writeAudio(hifi, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4410, 2), 44100);
    writeAudio(six, 6, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4800, 6), 48000);
    const struct {
        const char* type;
        int container, subtype;
    } types[] = {
        {"wav", SF_FORMAT_WAVEX, SF_FORMAT_PCM_16},  // below 4 GiB the RF64 writer's extensible WAV   {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
        {"aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_16}, {"caf", SF_FORMAT_CAF, SF_FORMAT_PCM_16},
        {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},   {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
        {"au", SF_FORMAT_AU, SF_FORMAT_PCM_16},     {"w64", SF_FORMAT_W64, SF_FORMAT_PCM_16}};
    for (const auto& t : types) {
        const fs::path out = dir / (std::string("out-") + t.type);
        const Result r = velostraRender(a.string() + " " + b.string() + " -d " + out.string() + " -t " + t.type +
                                        " --density 0 --quiet");
        ASSERT_EQ(r.status, 0) << t.type << "\n" << r.err;
        for (const char* name : {"a.", "b."}) {
            const Audio got = readAudio(out / (name + std::string(t.type)));
            EXPECT_EQ(got.info.format & SF_FORMAT_TYPEMASK, t.container) << t.type;
            EXPECT_EQ(got.info.format & SF_FORMAT_SUBMASK, t.subtype) << t.type;
            EXPECT_NEAR(static_cast<double>(got.info.frames), 4800.0, t.container == SF_FORMAT_MPEG ? 1200.0 : 0.0);
        }
    }
    const Result opus = velostraRender(a.string() + " -d " + (dir / "opus").string() + " -t ogg --encoding opus");
    EXPECT_EQ(opus.status, 0) << opus.err;
    EXPECT_EQ(readAudio(dir / "opus" / "a.ogg").info.format & SF_FORMAT_SUBMASK, SF_FORMAT_OPUS);

    const size_t files = filesInDir();
    const struct {
        std::string arguments;
        int status;
        const char* says;
    } refused[] = {
        {a.string() + " -d " + (dir / "x").string() + " -t mp3 --encoding float", 2,
         "an MP3 file holds MP3 alone: leave out --encoding float"},
        {a.string() + " -d " + (dir / "x").string() + " -t flac --encoding float", 2, "cannot hold --encoding float"},
        {a.string() + " -d " + (dir / "x").string() + " -t xyz", 2, "--type xyz names no audio file type"},
        {a.string() + " -o " + (dir / "x.wav").string() + " -t flac", 2, "name two types"},
        {a.string() + " -o - -t flac", 2, "needs --type wav or --type au"},
        {hifi.string() + " -o " + (dir / "x.ogg").string() + " --encoding opus", 1,
         "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, not 44100"},
        {six.string() + " -o " + (dir / "x.mp3").string(), 1, "MP3 holds one or two channels, not 6"},
        {hifi.string() + " -o " + (dir / "x.mp3").string() + " --encoding pcm16", 2, "leave out --encoding pcm16"},
    };
    for (const auto& c : refused) {
        const Result r = velostraRender(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << "\n" << r.err;
    }
    EXPECT_EQ(filesInDir(), files);
}

// A render with nothing set runs a new instance's defaults, whose strong expansion is said.
TEST_F(RenderCli, DefaultsAreSaidWhereNothingWasSet) {
    const fs::path in = dir / "in.wav";
    writeAudio(in, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(200, 1));
    const std::string note = "all parameters at their defaults: Density \u22121 expands fully; 0 is neutral";
    const struct {
        const char* options;
        bool said;
    } cases[] = {{"", true}, {" --density -1", false}, {" --output 1", false}, {" --quiet", false}, {" --json", false}};
    for (const auto& c : cases) {
        const Result r = velostraRender(in.string() + " -o " + (dir / "out.wav").string() + c.options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.said) << c.options << "\n" << r.err;
    }
}

// An existing output's owner and group stay those of the file it replaces, where the process may
// give them (as root here).
TEST_F(RenderCli, AReplacedOutputKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(1000, 2));
    writeAudio(out, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(10, 2));
    ASSERT_EQ(::chown(out.c_str(), 4321, 8765), 0);
    ASSERT_EQ(velostraRender(in.string() + " -o " + out.string()).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(readAudio(out).info.frames, 1000);
}

// The loudness figures of the output, by EBU R 128, on the EBU Tech 3341 signal of case 1: a
// stereo 1 kHz sine at -23 dBFS on each channel for 20 s reads -23.0 +-0.1 LUFS (Dry/Wet 0
// passes the input through). The peak of an integer output is the file's own, dither included.
TEST_F(RenderCli, LoudnessTruePeakAndTheFilesOwnPeak) {
    const fs::path in = dir / "tone.wav", silence = dir / "silence.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, tech3341Tone(20));
    const Result r = velostraRender(in.string() + " --dry-wet 0 --json -o " + (dir / "out.wav").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(jsonNumber(r.out, "loudness_lufs"), -23.0, 0.1) << r.out;
    EXPECT_NEAR(jsonNumber(r.out, "loudness_range_lu"), 0.0, 0.1);
    EXPECT_NEAR(jsonNumber(r.out, "true_peak_dbtp"), -23.0, 0.1);
    const Result text = velostraRender(in.string() + " --dry-wet 0 -o " + (dir / "out2.wav").string());
    EXPECT_NE(text.out.find("loudness -23.0 LUFS"), std::string::npos) << text.out;

    writeAudio(silence, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<double>(2 * 48000, 0.0));
    const Result q =
        velostraRender(silence.string() + " --encoding pcm16 --json -o " + (dir / "silence16.wav").string());
    ASSERT_EQ(q.status, 0) << q.err;
    double peak = 0.0;
    for (double x : readAudio(dir / "silence16.wav").samples) peak = std::max(peak, std::fabs(x));
    ASSERT_GT(peak, 0.0) << "the dither is in the file";
    EXPECT_NEAR(jsonNumber(q.out, "peak_dbfs"), 20.0 * std::log10(peak), 1e-4);
    EXPECT_EQ(q.out.find("\"loudness_lufs\":-"), std::string::npos) << "silence has no loudness: null";
}

// --gain scales the effect's output before the encoding: 0 dB keeps the plug-in's bits, -6.02 dB
// (a factor of one half, exact in binary) halves each sample exactly. --rate belongs to --plot and
// is refused on a render; --jobs defaults to the processors this process may use.
TEST_F(RenderCli, GainRateAndJobs) {
    const fs::path in = dir / "in.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(5000, 2));
    const std::string common = in.string() + " --density 2.5 --precision 64 --encoding double --quiet -o ";
    ASSERT_EQ(velostraRender(common + (dir / "plain.wav").string()).status, 0);
    ASSERT_EQ(velostraRender(common + (dir / "zero.wav").string() + " --gain 0").status, 0);
    const Result half = velostraRender(in.string() + " --density 2.5 --precision 64 --encoding double --json -o " +
                                       (dir / "half.wav").string() + " --gain -6.020599913279624");
    ASSERT_EQ(half.status, 0) << half.err;
    EXPECT_NEAR(jsonNumber(half.out, "gain_db"), -6.0206, 1e-4);
    const auto plain = readAudio(dir / "plain.wav").samples;
    EXPECT_EQ(readAudio(dir / "zero.wav").samples, plain);
    const auto halved = readAudio(dir / "half.wav").samples;
    ASSERT_EQ(halved.size(), plain.size());
    size_t exact = 0;
    for (size_t i = 0; i < plain.size(); ++i) exact += halved[i] == plain[i] * 0.5;
    EXPECT_GT(exact, plain.size() * 99 / 100) << "10^(-6.0206/20) rounds to 0.5 within an ulp";

    const Result rate = velostraRender(in.string() + " -o " + (dir / "r.wav").string() + " --rate 44100");
    EXPECT_EQ(rate.status, 2);
    EXPECT_NE(rate.err.find("--rate sets the rate of the --plot"), std::string::npos) << rate.err;
    EXPECT_FALSE(fs::exists(dir / "r.wav"));
    EXPECT_EQ(velostraRender("--gain 70 --demo -o " + (dir / "g.wav").string()).status, 2);
    // The default is the processors this process may use (batch_test.cpp): a figure --help
    // leaves out, so that the manual page is the same wherever it is made.
    const Result help = velostraRender("--help");
    EXPECT_NE(help.out.find("--jobs UINT:UINT in [1 - 1024]"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("[1 - 1024]="), std::string::npos) << help.out;
}

// Standard input and output, as in a pipeline: "-" reads, "-o -" writes a container that streams
// (a WAV header whose sizes are left open, or AU), and the reports go to standard error. The
// samples are those of a render from file to file.
TEST_F(RenderCli, PipesInAndOut) {
    const fs::path in = dir / "in.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(6000, 2));
    ASSERT_EQ(velostraRender(in.string() + " --density 2 --quiet -o " + (dir / "direct.wav").string()).status, 0);
    const auto direct = readAudio(dir / "direct.wav").samples;
    for (const std::string type : {"wav", "au"}) {
        const fs::path piped = dir / ("piped." + type), err = dir / "err.txt";
        const std::string command = "cat " + in.string() + " | " + VELOSTRA_RENDER + " - -o - -t " + type +
                                    " --density 2 --encoding float | cat > " + piped.string() + " 2>" + err.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << type;
        EXPECT_EQ(readAudio(piped).samples, direct) << type;
    }
    // /dev/stdout is standard output too, not a file to replace.
    const fs::path viaDevice = dir / "device.wav";
    ASSERT_EQ(std::system((std::string(VELOSTRA_RENDER) + " " + in.string() +
                           " --density 2 --encoding float --quiet -o /dev/stdout -t wav | cat > " + viaDevice.string())
                              .c_str()),
              0);
    EXPECT_EQ(readAudio(viaDevice).samples, direct);
    const Result r = velostraRender(in.string() + " --density 2 -o - -t wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(" -> -: Density 2"), std::string::npos) << "the report on standard error: " << r.err;
    EXPECT_EQ(r.out.substr(0, 4), "RIFF") << "only audio on standard output";
    const struct {
        std::string arguments, says;
    } refused[] = {
        {in.string() + " -o -", "needs --type wav or --type au"},
        {"- --quiet", "standard input needs an output"},
        {in.string() + " -o - -t flac", "--type"},
        {in.string() + " -o " + (dir / "x.wav").string() + " -t au", "and --type au name two types"},
    };
    for (const auto& k : refused) {
        const Result bad = velostraRender(k.arguments + " </dev/null");
        EXPECT_EQ(bad.status, 2) << k.arguments;
        EXPECT_NE(bad.err.find(k.says), std::string::npos) << bad.err;
    }
}

// A BWF's broadcast extension (originator, time reference), cue points and instrument data come
// along into a WAV; a type that cannot hold them gets a warning naming them, and the JSON report
// lists them.
TEST_F(RenderCli, BroadcastInfoCuesAndInstrumentComeAlongOrAreNamed) {
    const fs::path in = dir / "take.wav";
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        SF_BROADCAST_INFO bext{};
        std::strcpy(bext.originator, "Velostra tests");
        std::strcpy(bext.description, "scene 12, take 3");
        bext.time_reference_low = 172800000u;  // an hour in, at 48 kHz
        bext.time_reference_high = 0;
        ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        SF_CUES cues{};
        cues.cue_count = 2;
        for (uint32_t k = 0; k < 2; ++k) {
            cues.cue_points[k].indx = static_cast<int32_t>(k + 1);
            cues.cue_points[k].position = 1000 * (k + 1);
            cues.cue_points[k].fcc_chunk = 0x61746164;  // "data"
            cues.cue_points[k].sample_offset = 1000 * (k + 1);
        }
        ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.loop_count = 1;
        instrument.loops[0] = {SF_LOOP_FORWARD, 100, 3000, 0};
        ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
        const std::vector<double> s = testSignal(6000, 2);
        std::vector<float> frames(s.begin(), s.end());
        sf_writef_float(f, frames.data(), 6000);
        sf_close(f);
    }
    const Result wav = velostraRender(in.string() + " --json -o " + (dir / "out.wav").string());
    ASSERT_EQ(wav.status, 0) << wav.err;
    EXPECT_NE(wav.out.find("\"dropped_metadata\":[]"), std::string::npos) << wav.out;
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO bext{};
    ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    EXPECT_STREQ(bext.originator, "Velostra tests");
    EXPECT_STREQ(bext.description, "scene 12, take 3");
    EXPECT_EQ(bext.time_reference_low, 172800000u);
    SF_CUES cues{};
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    EXPECT_EQ(cues.cue_points[1].sample_offset, 2000u);
    SF_INSTRUMENT instrument{};
    ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    EXPECT_EQ(instrument.loops[0].end, 3000u);
    sf_close(f);

    const Result flac = velostraRender(in.string() + " -o " + (dir / "out.flac").string());
    ASSERT_EQ(flac.status, 0) << flac.err;
    EXPECT_NE(flac.err.find("warning: '" + (dir / "out.flac").string() + "' cannot hold the input's broadcast info"),
              std::string::npos)
        << flac.err;
    const Result json = velostraRender(in.string() + " --json -o " + (dir / "out2.flac").string());
    EXPECT_NE(json.out.find("\"broadcast info (bext)\""), std::string::npos) << json.out;
    EXPECT_TRUE(json.err.empty()) << json.err;
}

// On a terminal (here a pseudo-terminal made by script(1)) a batch shows files done of all with
// the time left, and one file's bar says "verifying" while the file is finished and read back.
TEST_F(RenderCli, ProgressOnATerminal) {
    std::vector<std::string> inputs;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        writeAudio(dir / name, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(3000, 2));
        inputs.push_back((dir / name).string());
    }
    auto onTerminal = [&](const std::string& arguments) {
        const fs::path log = scratch / "terminal.txt";
        const std::string command =
            "script -qec '" + std::string(VELOSTRA_RENDER) + " " + arguments + "' /dev/null >" + log.string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream f(log);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const fs::path minute = dir / "minute.wav";
    writeAudio(minute, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(48000 * 60, 2));
    const std::string one = onTerminal(minute.string() + " -o " + (dir / "one.wav").string());
    EXPECT_NE(one.find("minute.wav ["), std::string::npos) << one;
    EXPECT_NE(one.find(" of 1:00, "), std::string::npos) << one;
    EXPECT_NE(one.find("\u00d7 real time, about "), std::string::npos) << one;
    EXPECT_NE(one.find("100% verifying"), std::string::npos) << one;
    // The minute last: the time left follows the audio still to render, not the files left.
    const std::string batch =
        onTerminal(inputs[0] + " " + inputs[1] + " " + minute.string() + " --jobs 1 -d " + (dir / "out").string());
    EXPECT_NE(batch.find("1 of 3 files, 0:00 of 1:00 of audio, "), std::string::npos) << batch;
    EXPECT_NE(batch.find("2 of 3 files, 0:00 of 1:00 of audio, "), std::string::npos) << batch;
    EXPECT_EQ(batch.find("3 of 3 files"), std::string::npos) << "no line once all are done";
}

// A second pass brings each output's sample peak or loudness to a target, after --gain.
// --max-true-peak holds a normalization's gain where the target would take the true peak past it:
// the lower gain, reported, and the effect's output only scaled by it. Clipping is said aloud.
TEST_F(RenderCli, TruePeakHoldsTheNormalizationAndClippingIsSaid) {
    const fs::path in = dir / "tone.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, tech3341Tone(10));
    const std::string common = in.string() + " --dry-wet 0 --json --encoding float -o ";
    const Result free = velostraRender(common + (dir / "free.wav").string() + " --normalize-loudness -0.5");
    const Result held =
        velostraRender(common + (dir / "held.wav").string() + " --normalize-loudness -0.5 --max-true-peak -1");
    const Result loose =
        velostraRender(common + (dir / "loose.wav").string() + " --normalize-loudness -20 --max-true-peak -1");
    ASSERT_EQ(free.status + held.status + loose.status, 0) << free.err << held.err << loose.err;
    const double over = jsonNumber(free.out, "true_peak_dbtp");
    ASSERT_GT(over, -1.0) << "the target alone takes the true peak past the cap";
    EXPECT_NEAR(jsonNumber(held.out, "true_peak_dbtp"), -1.0, 0.001) << held.out;
    EXPECT_NEAR(jsonNumber(held.out, "gain_db"), jsonNumber(free.out, "gain_db") - (over + 1.0), 0.001);
    EXPECT_LT(jsonNumber(held.out, "loudness_lufs"), -0.5);
    EXPECT_NE(held.out.find("\"gain_held_to_true_peak\":true"), std::string::npos);
    EXPECT_NE(loose.out.find("\"gain_held_to_true_peak\":false"), std::string::npos) << "the cap did not bind";
    EXPECT_NEAR(jsonNumber(loose.out, "loudness_lufs"), -20.0, 0.02);
    // A gain, not a limiter: the held output is the free one scaled.
    const auto a = readAudio(dir / "free.wav").samples, b = readAudio(dir / "held.wav").samples;
    const double scale = std::pow(10.0, (jsonNumber(held.out, "gain_db") - jsonNumber(free.out, "gain_db")) / 20.0);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i += 97) ASSERT_NEAR(b[i], a[i] * scale, 1e-6) << i;
    EXPECT_EQ(velostraRender(common + (dir / "x.wav").string() + " --max-true-peak -1").status, 2);

    const Result clipped =
        velostraRender(in.string() + " --dry-wet 0 --gain 30 -o " + (dir / "c.wav").string() + " --encoding pcm16");
    ASSERT_EQ(clipped.status, 0) << clipped.err;
    const std::string warning = "samples clipped to full scale; the true peak is ";
    const size_t at = clipped.err.find(warning);
    EXPECT_NE(at, std::string::npos) << clipped.err;
    EXPECT_EQ(clipped.err.find("clipped", at + warning.size()), std::string::npos) << "said once";
    const Result clean =
        velostraRender(in.string() + " --dry-wet 0 -o " + (dir / "c.wav").string() + " --encoding pcm16");
    EXPECT_EQ(clean.err.find("clipped"), std::string::npos) << clean.err;
}

// --meter leaves the bits alone and measures what it is asked for: the report says which, and
// gives null for what it left out; a normalization's first pass measures what it needs whatever
// the output's meter; clipping is still counted and said without a meter.
TEST_F(RenderCli, TheMeterMeasuresWhatItIsAskedFor) {
    const fs::path in = dir / "tone.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, tech3341Tone(3));
    struct Case {
        const char* meter;
        bool peaks, loudness;
    };
    const Case cases[] = {{"full", true, true}, {"peak", true, false}, {"off", false, false}};
    std::string bits;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.meter);
        fs::create_directories(dir / k.meter);
        const fs::path out = dir / k.meter / "x.wav";  // the same name: the dither follows it
        const Result r = velostraRender(in.string() + " --density 2.5 --encoding pcm16 --json --meter " + k.meter +
                                        " -o " + out.string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("\"meter\":\"") + k.meter + "\""), std::string::npos) << r.out;
        for (const char* key : {"peak_dbfs", "true_peak_dbtp", "at_full_scale"})
            EXPECT_EQ(r.out.find(std::string("\"") + key + "\":null") == std::string::npos, k.peaks) << key << r.out;
        EXPECT_EQ(r.out.find("\"loudness_lufs\":null") == std::string::npos, k.loudness) << r.out;
        if (k.peaks) {
            EXPECT_LE(jsonNumber(r.out, "peak_dbfs"), jsonNumber(r.out, "true_peak_dbtp") + 1e-9) << r.out;
        }
        if (k.loudness) {
            EXPECT_LT(jsonNumber(r.out, "loudness_lufs"), 0.0) << r.out;
        }
        const std::string written = contents(out);
        if (bits.empty()) bits = written;
        EXPECT_TRUE(written == bits) << "the meter changed the output";
    }
    const Result text = velostraRender(in.string() + " --meter off -o " + (dir / "t.wav").string());
    EXPECT_NE(text.out.find("levels not measured (--meter off)"), std::string::npos) << text.out;

    // The first pass of a normalization measures; the output's report leaves the levels out.
    const std::string normalize = in.string() + " --dry-wet 0 --json --normalize-loudness -20 -o ";
    const Result full = velostraRender(normalize + (dir / "n1.wav").string());
    const Result off = velostraRender(normalize + (dir / "n2.wav").string() + " --meter off");
    ASSERT_EQ(full.status + off.status, 0) << full.err << off.err;
    EXPECT_EQ(jsonNumber(off.out, "gain_db"), jsonNumber(full.out, "gain_db"));
    EXPECT_TRUE(contents(dir / "n1.wav") == contents(dir / "n2.wav"));

    const Result clipped = velostraRender(in.string() + " --dry-wet 0 --gain 30 --meter off --encoding pcm16 -o " +
                                          (dir / "c.wav").string());
    ASSERT_EQ(clipped.status, 0) << clipped.err;
    EXPECT_NE(clipped.err.find("samples clipped to full scale"), std::string::npos) << clipped.err;
    EXPECT_EQ(clipped.err.find("true peak"), std::string::npos) << clipped.err;
    EXPECT_EQ(velostraRender(in.string() + " --meter some -o " + (dir / "x.wav").string()).status, 2);
}

TEST_F(RenderCli, NormalizeToAPeakOrALoudness) {
    const fs::path in = dir / "tone.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, tech3341Tone(10));
    const std::string common = in.string() + " --dry-wet 0 --json -o ";
    const Result loud = velostraRender(common + (dir / "loud.wav").string() + " --normalize-loudness -20");
    ASSERT_EQ(loud.status, 0) << loud.err;
    EXPECT_NEAR(jsonNumber(loud.out, "loudness_lufs"), -20.0, 0.02) << loud.out;
    EXPECT_NEAR(jsonNumber(loud.out, "gain_db"), 3.0, 0.1);
    const Result peak =
        velostraRender(common + (dir / "peak.wav").string() + " --encoding pcm24 --normalize-peak -1 --gain -10");
    ASSERT_EQ(peak.status, 0) << peak.err;
    EXPECT_NEAR(jsonNumber(peak.out, "peak_dbfs"), -1.0, 0.001) << peak.out;
    double filePeak = 0.0;
    for (double x : readAudio(dir / "peak.wav").samples) filePeak = std::max(filePeak, std::fabs(x));
    EXPECT_NEAR(20.0 * std::log10(filePeak), -1.0, 0.001);
    EXPECT_EQ(
        velostraRender(common + (dir / "x.wav").string() + " --normalize-peak -1 --normalize-loudness -14").status, 2);
    const Result piped = velostraRender("- -o " + (dir / "p.wav").string() + " --normalize-peak -1 <" + in.string());
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("cannot be read twice"), std::string::npos) << piped.err;
}

namespace {

// Whether a report line is JSON as a strict parser reads it: jq refuses nan and inf.
bool isStrictJson(const std::string& line) {
    const std::string command = "printf '%s' '" + line + "' | jq -e . >/dev/null 2>&1";
    return line.find('\'') == std::string::npos && std::system(command.c_str()) == 0;
}

}  // namespace

// A normalization meets its target whatever --gain was and whatever the encoding clips, measured
// on the samples before they are encoded; standard output gets the second pass only. Silence,
// and what would need more than +60 dB, is refused with nothing written; a number that is not a
// decimal one is a usage error. Every report is strict JSON.
TEST_F(RenderCli, NormalizationMeetsItsTargetOrSaysWhy) {
    const fs::path tone = dir / "tone.wav", silence = dir / "silence.wav";
    writeAudio(tone, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal(48000, 2, 0.5));
    writeAudio(silence, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, std::vector<double>(2 * 48000, 0.0));
    const struct {
        const fs::path& input;
        std::string options;
        int status;
        const char* says;  // on standard error, for a refusal
    } cases[] = {
        {tone, "--gain 20 --normalize-peak -1 --encoding pcm16", 0, ""},
        {tone, "--gain 40 --normalize-peak -1 --encoding pcm24", 0, ""},
        {tone, "--gain 20 --normalize-peak -1 --encoding float", 0, ""},
        {tone, "--gain -30 --normalize-peak -3 --encoding pcm16 --no-dither", 0, ""},
        {silence, "--normalize-peak -1", 1, "silence cannot be normalized"},
        {silence, "--normalize-peak -1 --encoding pcm16", 1, "silence cannot be normalized"},
        {silence, "--normalize-loudness -23", 1, "silence cannot be normalized"},
        {tone, "--gain nan", 2, "is not a number"},
        {tone, "--gain 0x10", 2, "is not a number"},
        {tone, "--normalize-peak nan", 2, "is not a number"},
        {tone, "--normalize-loudness -inf", 2, "is not a number"},
    };
    for (const auto& k : cases) {
        const fs::path out = dir / "out.wav";
        fs::remove(out);
        const Result r = velostraRender(k.input.string() + " --json -o " + out.string() + " " + k.options);
        ASSERT_EQ(r.status, k.status) << k.options << "\n" << r.err;
        if (k.status != 0) {
            EXPECT_NE(r.err.find(k.says), std::string::npos) << k.options << "\n" << r.err;
            EXPECT_FALSE(fs::exists(out)) << k.options;
            if (k.status == 1) {
                EXPECT_TRUE(isStrictJson(r.out)) << r.out;
            }
            continue;
        }
        EXPECT_TRUE(isStrictJson(r.out)) << r.out;
        const double target = k.options.find("-peak -3") != std::string::npos ? -3.0 : -1.0;
        EXPECT_NEAR(jsonNumber(r.out, "peak_dbfs"), target, 0.01) << k.options << "\n" << r.out;
        EXPECT_EQ(jsonNumber(r.out, "clipped"), 0) << k.options;
        double filePeak = 0.0;
        for (double x : readAudio(out).samples) filePeak = std::max(filePeak, std::fabs(x));
        EXPECT_NEAR(20.0 * std::log10(filePeak), target, 0.01) << k.options;
    }

    const fs::path toFile = dir / "file.wav", toStream = dir / "stream.wav";
    ASSERT_EQ(
        velostraRender(tone.string() + " --normalize-peak -1 --encoding float --quiet -o " + toFile.string()).status,
        0);
    const std::string command = std::string(VELOSTRA_RENDER) + " " + tone.string() +
                                " --normalize-peak -1 --encoding float --quiet -o - -t wav | cat > " +
                                toStream.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fs::file_size(toStream), 44u + 48000u * 2 * 4) << "one header and one pass";
    EXPECT_EQ(readAudio(toStream).samples, readAudio(toFile).samples);
}

// The figures of a file do not depend on how its processing is cut into blocks (nor on the
// pieces the file is read in, a whole number of blocks each): a plateau near full scale, which
// ends every piece on a loud sample, keeps its true peak just above its level.
TEST_F(RenderCli, FiguresDoNotDependOnTheBlock) {
    const fs::path in = dir / "plateau.wav";
    const size_t frames = 3 * 48000, ramp = 4800;
    std::vector<double> plateau(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const double edge = std::min(i, frames - 1 - i) < ramp
                                ? 0.5 - 0.5 * std::cos(3.14159265358979 * std::min(i, frames - 1 - i) / ramp)
                                : 1.0;
        plateau[2 * i] = plateau[2 * i + 1] = 0.9 * edge + 0.01 * std::sin(0.05 * i);
    }
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, plateau);
    std::string first;
    for (int block : {512, 1000, 777, 4096, 65536, 100000}) {
        const Result r = velostraRender(in.string() + " --dry-wet 0 --json --block " + std::to_string(block) + " -o " +
                                        (dir / "out.wav").string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(jsonNumber(r.out, "true_peak_dbtp"), 20.0 * std::log10(0.92)) << block << ": " << r.out;
        const size_t from = r.out.find("\"peak_dbfs\""), to = r.out.find(",\"at_full_scale\"");
        const std::string figures = r.out.substr(from, to - from);
        if (first.empty()) first = figures;
        EXPECT_EQ(figures, first) << "block " << block;
    }
}

// An input cut short is rendered as far as it goes, with a warning and "truncated" in the JSON
// report, from a file and from a pipe; a stream's header, whose length is left open, is not cut
// short. At a rate too low for the loudness meter the rest is measured and the loudness is null.
TEST_F(RenderCli, ShortAndOddInputsAreMeasuredAsFarAsTheyGo) {
    const fs::path whole = dir / "whole.wav", cut = dir / "cut.wav", slow = dir / "slow.wav";
    writeAudio(whole, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(48000, 2));
    {
        std::ifstream from(whole, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(from)), std::istreambuf_iterator<char>());
        const size_t data = std::string(bytes.begin(), bytes.end()).find("data") + 8;
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(data + 2489 * 4));
    }
    const std::string out = " -o " + (dir / "out.wav").string();
    const struct {
        std::string arguments;
        bool truncated;
        int frames;
    } cases[] = {
        {cut.string() + out, true, 2489},
        {"- " + out + " <" + cut.string(), true, 2489},
        {whole.string() + out, false, 48000},
    };
    for (const auto& k : cases) {
        const Result json = run("--json " + k.arguments, scratch);
        ASSERT_EQ(json.status, 0) << k.arguments << "\n" << json.err;
        EXPECT_TRUE(isStrictJson(json.out)) << json.out;
        EXPECT_EQ(jsonNumber(json.out, "frames"), k.frames) << k.arguments;
        EXPECT_NE(json.out.find(k.truncated ? "\"truncated\":true" : "\"truncated\":false"), std::string::npos)
            << k.arguments << "\n"
            << json.out;
        const Result text = velostraRender(k.arguments);
        EXPECT_EQ(text.err.find("is cut short: its header promises 48000 frames, 2489 are there") != std::string::npos,
                  k.truncated)
            << k.arguments << "\n"
            << text.err;
    }
    // Through pipes, where the header is all there is to go by.
    auto piped = [&](const std::string& from) {
        const std::string command = from + " | " + VELOSTRA_RENDER + " - --json -o " + (dir / "out.wav").string() +
                                    " > " + (scratch / "piped.txt").string();
        EXPECT_EQ(std::system(command.c_str()), 0) << from;
        std::ifstream report(scratch / "piped.txt");
        return std::string((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    };
    const std::string cutPiped = piped("cat " + cut.string());
    EXPECT_NE(cutPiped.find("\"frames\":2489,\"truncated\":true"), std::string::npos) << cutPiped;
    const std::string streamed = piped(std::string(VELOSTRA_RENDER) + " " + whole.string() + " --quiet -o - -t wav");
    EXPECT_NE(streamed.find("\"frames\":48000,\"truncated\":false"), std::string::npos) << streamed;

    writeAudio(slow, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(10, 1), 1);
    const Result json = velostraRender(slow.string() + " --json" + out);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(isStrictJson(json.out)) << json.out;
    EXPECT_NE(json.out.find("\"loudness_lufs\":null,\"loudness_range_lu\":null"), std::string::npos) << json.out;
    EXPECT_LT(jsonNumber(json.out, "peak_dbfs"), 0.0);
    const Result text = velostraRender(slow.string() + out);
    EXPECT_NE(text.out.find("loudness not measured (below 16 Hz)"), std::string::npos) << text.out;
    const Result normalized = velostraRender(slow.string() + out + " --normalize-loudness -23");
    EXPECT_EQ(normalized.status, 1);
    EXPECT_NE(normalized.err.find("cannot be measured at 1 Hz"), std::string::npos) << normalized.err;
}

// More cue points than libsndfile's fixed record holds (100) and a coding history longer than its
// fixed record's (256 bytes) come along whole.
TEST_F(RenderCli, EveryCuePointAndTheWholeCodingHistoryComeAlong) {
    constexpr uint32_t kCues = 150;
    const std::string history = [] {
        std::string h;
        for (int line = 0; h.size() < 2100; ++line)
            h += "A=PCM,F=48000,W=24,M=stereo,T=pass " + std::to_string(line) + "\r\n";
        return h;
    }();
    std::vector<uint64_t> bextRecord((offsetof(SF_BROADCAST_INFO, coding_history) + 16384) / 8);
    std::vector<uint64_t> cueRecord((offsetof(SF_CUES, cue_points) + kCues * sizeof(SF_CUE_POINT) + 7) / 8);
    auto* bext = reinterpret_cast<SF_BROADCAST_INFO*>(bextRecord.data());
    auto* cues = reinterpret_cast<SF_CUES*>(cueRecord.data());
    const int bextBytes = static_cast<int>(bextRecord.size() * 8), cueBytes = static_cast<int>(cueRecord.size() * 8);
    const fs::path in = dir / "long.wav", out = dir / "out.wav";
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::strcpy(bext->originator, "Velostra tests");
        bext->coding_history_size = static_cast<uint32_t>(history.size());
        std::memcpy(bext->coding_history, history.data(), history.size());
        const auto bytes = static_cast<int>(offsetof(SF_BROADCAST_INFO, coding_history) + history.size());
        ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, bext, bytes), SF_TRUE);
        cues->cue_count = kCues;
        for (uint32_t k = 0; k < kCues; ++k) {
            cues->cue_points[k].indx = static_cast<int32_t>(k + 1);
            cues->cue_points[k].position = cues->cue_points[k].sample_offset = 37 * k;
            cues->cue_points[k].fcc_chunk = 0x61746164;  // "data"
        }
        ASSERT_EQ(sf_command(f, SFC_SET_CUE, cues, cueBytes), SF_TRUE);
        const std::vector<double> s = testSignal(6000, 2);
        sf_writef_double(f, s.data(), 6000);
        sf_close(f);
    }
    const Result r = velostraRender(in.string() + " --json -o " + out.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"dropped_metadata\":[]"), std::string::npos) << r.out;
    std::fill(bextRecord.begin(), bextRecord.end(), 0);
    std::fill(cueRecord.begin(), cueRecord.end(), 0);
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, bext, bextBytes), SF_TRUE);
    EXPECT_STREQ(bext->originator, "Velostra tests");
    EXPECT_EQ(std::string(bext->coding_history).substr(0, history.size()), history);
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, cues, cueBytes), SF_TRUE);
    ASSERT_EQ(cues->cue_count, kCues);
    SF_CUE_POINT last;  // beyond the fixed record's array: copied out of the larger one
    std::memcpy(&last, reinterpret_cast<const char*>(cues->cue_points) + (kCues - 1) * sizeof last, sizeof last);
    EXPECT_EQ(last.sample_offset, 37 * (kCues - 1));
    sf_close(f);
}

// An interrupt ends the run even while standard input or standard output does not move (a stalled
// pipe either way), the partial file removed, rather than waiting for the pipe for ever.
TEST_F(RenderCli, InterruptsEndRunsStuckOnAPipe) {
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    writeAudio(in, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(48000, 2));
    std::ifstream from(in, std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(from)), std::istreambuf_iterator<char>());
    for (const bool stalledInput : {true, false}) {
        for (int signal : {SIGINT, SIGTERM}) {
            int pipeEnds[2];
            ASSERT_EQ(::pipe(pipeEnds), 0);
            const pid_t child = fork();
            if (child == 0) {
                ::dup2(pipeEnds[stalledInput ? 0 : 1], stalledInput ? STDIN_FILENO : STDOUT_FILENO);
                ::close(pipeEnds[0]);
                ::close(pipeEnds[1]);
                if (stalledInput) {
                    execl(VELOSTRA_RENDER, VELOSTRA_RENDER, "-", "-o", out.c_str(), "--quiet",
                          static_cast<char*>(nullptr));
                } else {
                    execl(VELOSTRA_RENDER, VELOSTRA_RENDER, in.c_str(), "-o", "-", "-t", "wav", "--quiet",
                          static_cast<char*>(nullptr));
                }
                _exit(127);
            }
            if (stalledInput) {  // the header and a little audio, then nothing more, the pipe kept open
                ASSERT_EQ(::write(pipeEnds[1], wav.data(), 44 + 4000), 4044);
            }
            usleep(300000);  // into the read or write that does not return
            kill(child, signal);
            int status = 0;
            bool ended = false;
            for (int wait = 0; wait < 500 && !ended; ++wait) {
                ended = waitpid(child, &status, WNOHANG) == child;
                if (!ended) usleep(10000);
            }
            if (!ended) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            EXPECT_TRUE(ended) << (stalledInput ? "input" : "output") << " stalled, signal " << signal;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
            for (const auto& entry : fs::directory_iterator(dir)) {
                EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
            }
        }
    }
}
