#include "render_job.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "demo_signal.h"
#include "stereo_block.h"

namespace velostra::render {
namespace {

namespace fs = std::filesystem;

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

// The output keeps the input's container and takes the path's sample type when it can hold it.
int outputFormat(const SF_INFO& in, SampleFormat format) {
    SF_INFO probe = in;
    probe.format = (in.format & SF_FORMAT_TYPEMASK) |
                   (format == SampleFormat::kFloat32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE);
    return sf_format_check(&probe) ? probe.format : in.format;
}

// A temporary file in the output's folder, renamed over the output when everything is written.
class PendingOutput {
public:
    explicit PendingOutput(const std::string& target) : target_(target) {
        std::string pattern = target + ".partial-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("cannot create a file beside '" + target + "'");
        fd_ = fd;
        path_ = pattern;
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
    ~PendingOutput() {
        if (!path_.empty()) unlink(path_.c_str());
        if (fd_ >= 0) close(fd_);
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // libsndfile takes over the descriptor.
    SNDFILE* open(SF_INFO& info) {
        SNDFILE* f = sf_open_fd(fd_, SFM_WRITE, &info, SF_TRUE);
        if (f) fd_ = -1;
        return f;
    }

    void commit() {
        if (std::rename(path_.c_str(), target_.c_str()) != 0) {
            throw std::runtime_error("cannot write '" + target_ + "'");
        }
        path_.clear();
    }

private:
    std::string target_, path_;
    int fd_ = -1;
};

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
void process(Source& source, SNDFILE* out, const RenderSettings& settings, const Progress& progress) {
    const ParameterSet parameters(settings.density, settings.highpass, settings.output, settings.dryWet);
    ChannelState left, right;
    seedNoiseState(left);
    seedNoiseState(right);

    const int channels = source.info().channels;
    const float rate = static_cast<float>(source.info().samplerate);
    const size_t block = static_cast<size_t>(settings.blockFrames);
    std::vector<double> read(block * channels);
    std::vector<Sample> l(block), r(block), written(block * channels);
    const Sample* in[] = {l.data(), r.data()};
    Sample* outputs[] = {l.data(), r.data()};

    sf_count_t done = 0;
    for (;;) {
        const sf_count_t n = source.read(read.data(), static_cast<sf_count_t>(block));
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i) {
            l[i] = static_cast<Sample>(read[i * channels]);
            r[i] = static_cast<Sample>(read[i * channels + channels - 1]);  // mono feeds both
        }
        processStereoBlock(parameters, rate, {left, right}, in, outputs, static_cast<int32_t>(n));
        for (sf_count_t i = 0; i < n; ++i) {
            written[i * channels] = l[i];
            if (channels == 2) written[i * channels + 1] = r[i];
        }
        writeFrames(out, written.data(), n);
        done += n;
        if (progress && source.info().frames > 0) progress(static_cast<double>(done) / source.info().frames);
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
    PendingOutput pending(outputPath);
    SndfilePtr out(pending.open(outInfo));
    if (!out) throw std::runtime_error("cannot write '" + outputPath + "': " + sf_strerror(nullptr));
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);  // integer formats clip, never wrap

    if (settings.format == SampleFormat::kFloat32) {
        process<float>(source, out.get(), settings, progress);
    } else {
        process<double>(source, out.get(), settings, progress);
    }
    if (sf_close(out.release()) != 0) throw std::runtime_error("cannot finish '" + outputPath + "'");
    pending.commit();
}

}  // namespace velostra::render
