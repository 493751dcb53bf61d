#include "render_job.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "demo_signal.h"
#include "output_file.h"
#include "stereo_block.h"

namespace velostra::render {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunkFrames = 65536;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Where the frames come from: an audio file, or the demo signal in memory.
class Source {
public:
    explicit Source(const std::string& path) {
        if (path.empty()) {
            demo_ = makeDemoSignal();
            info_.samplerate = kDemoSampleRate;
            info_.channels = 2;
            info_.frames = static_cast<sf_count_t>(demo_.size() / 2);
            info_.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            return;
        }
        if (!fs::exists(path)) throw std::runtime_error("input file '" + path + "' does not exist");
        file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
        if (!file_) throw std::runtime_error("cannot read '" + path + "': " + sf_strerror(nullptr));
        if (info_.channels > 2) {
            throw std::runtime_error("'" + path + "' has " + std::to_string(info_.channels) +
                                     " channels; only mono and stereo files can be rendered");
        }
    }

    const SF_INFO& info() const { return info_; }

    sf_count_t read(double* interleaved, sf_count_t frames) {
        if (file_) {
            const sf_count_t n = sf_readf_double(file_.get(), interleaved, frames);
            if (n <= 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
                throw std::runtime_error(std::string("reading failed: ") + sf_strerror(file_.get()));
            }
            return n;
        }
        const sf_count_t n = std::min<sf_count_t>(frames, info_.frames - demoFrame_);
        std::copy_n(demo_.begin() + 2 * demoFrame_, 2 * n, interleaved);
        demoFrame_ += n;
        return n;
    }

private:
    SF_INFO info_{};
    SndfilePtr file_;
    std::vector<double> demo_;
    sf_count_t demoFrame_ = 0;
};

// The output keeps the input's container and takes the path's sample type when it can hold it. A
// WAV file is written as RF64, which libsndfile turns back into plain WAV when it stays below the
// 4 GiB that a WAV header can count.
int outputFormat(const SF_INFO& in, SampleFormat format) {
    SF_INFO probe = in;
    const int container = (in.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ? SF_FORMAT_RF64 : in.format & SF_FORMAT_TYPEMASK;
    probe.format = container | (format == SampleFormat::kFloat32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE);
    if (sf_format_check(&probe)) return probe.format;
    probe.format = container | (in.format & SF_FORMAT_SUBMASK);
    return sf_format_check(&probe) ? probe.format : in.format;
}

template <typename Sample>
void writeFrames(SNDFILE* out, const Sample* interleaved, sf_count_t frames);
template <>
void writeFrames(SNDFILE* out, const float* interleaved, sf_count_t frames) {
    if (sf_writef_float(out, interleaved, frames) != frames) throw std::runtime_error(sf_strerror(out));
}
template <>
void writeFrames(SNDFILE* out, const double* interleaved, sf_count_t frames) {
    if (sf_writef_double(out, interleaved, frames) != frames) throw std::runtime_error(sf_strerror(out));
}

// One instance's worth of state, run block by block over the whole input as a host would.
template <typename Sample>
sf_count_t process(Source& source, SNDFILE* out, const RenderSettings& settings, const Progress& progress) {
    const ParameterSet parameters(settings.density, settings.highpass, settings.output, settings.dryWet);
    ChannelState left, right;
    seedNoiseState(left);
    seedNoiseState(right);

    const int channels = source.info().channels;
    const float rate = static_cast<float>(source.info().samplerate);
    // The file is read and written in large pieces whatever the processing block, a whole number
    // of blocks each, so that the blocks fall where they would one by one.
    const size_t block = static_cast<size_t>(settings.blockFrames);
    const size_t chunk = block * std::max<size_t>(1, kChunkFrames / block);
    std::vector<double> read(chunk * channels);
    std::vector<Sample> l(chunk), r(chunk), written(chunk * channels);

    sf_count_t done = 0;
    for (;;) {
        const sf_count_t n = source.read(read.data(), static_cast<sf_count_t>(chunk));
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i) {
            l[i] = static_cast<Sample>(read[i * channels]);
            r[i] = static_cast<Sample>(read[i * channels + channels - 1]);  // mono feeds both
        }
        for (sf_count_t start = 0; start < n; start += static_cast<sf_count_t>(block)) {
            const auto frames = static_cast<int32_t>(std::min<sf_count_t>(static_cast<sf_count_t>(block), n - start));
            const Sample* in[] = {l.data() + start, r.data() + start};
            Sample* outputs[] = {l.data() + start, r.data() + start};
            processStereoBlock(parameters, rate, {left, right}, in, outputs, frames);
        }
        for (sf_count_t i = 0; i < n; ++i) {
            written[i * channels] = l[i];
            if (channels == 2) written[i * channels + 1] = r[i];
        }
        writeFrames(out, written.data(), n);
        done += n;
        if (progress && source.info().frames > 0) progress(static_cast<double>(done) / source.info().frames);
    }
    return done;
}

// A file read back must hold what was written: a header that could not count it, or a short
// write the library did not report, is a failure.
void checkWritten(const std::string& path, const SF_INFO& wanted, sf_count_t frames, const std::string& name) {
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file || info.frames != frames || info.channels != wanted.channels || info.samplerate != wanted.samplerate) {
        throw std::runtime_error("'" + name + "' did not come out whole: " + std::to_string(frames) +
                                 " frames written, " + (file ? std::to_string(info.frames) : std::string("none")) +
                                 " readable");
    }
}

}  // namespace

void renderFile(const std::string& inputPath, const std::string& outputPath, const RenderSettings& settings,
                const Progress& progress) {
    if (!inputPath.empty() && fs::exists(outputPath) && fs::equivalent(inputPath, outputPath)) {
        throw std::runtime_error("refusing to overwrite the input file '" + inputPath + "'");
    }
    Source source(inputPath);

    SF_INFO outInfo{};
    outInfo.samplerate = source.info().samplerate;
    outInfo.channels = source.info().channels;
    outInfo.format = outputFormat(source.info(), settings.format);
    OutputFile output(outputPath);
    SndfilePtr out(sf_open_fd(output.descriptor(), SFM_WRITE, &outInfo, SF_FALSE));
    if (!out) throw std::runtime_error("cannot write '" + outputPath + "': " + sf_strerror(nullptr));
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);  // integer formats clip, never wrap
    sf_command(out.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    const sf_count_t frames = settings.format == SampleFormat::kFloat32
                                  ? process<float>(source, out.get(), settings, progress)
                                  : process<double>(source, out.get(), settings, progress);
    if (sf_close(out.release()) != 0) throw std::runtime_error("cannot finish '" + outputPath + "'");
    if (!output.pendingPath().empty()) checkWritten(output.pendingPath(), outInfo, frames, outputPath);
    output.commit();
}

}  // namespace velostra::render
