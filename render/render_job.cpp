#include "render_job.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo_signal.h"
#include "interrupt.h"
#include "lanes.h"
#include "loudness.h"
#include "output_file.h"
#include "output_format.h"
#include "quantizer.h"
#include "stereo_block.h"

namespace velostra::render {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunkFrames = 65536;
constexpr const char* kBroadcastInfo = "broadcast info (bext)";
constexpr const char* kCues = "cue points";
constexpr const char* kInstrument = "instrument and loop data";
constexpr size_t kMostCodingHistory = 16384;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// The bytes a sample of an uncompressed encoding takes; 0 for the others.
int bytesPerSample(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

sf_count_t writeFrames(SNDFILE* file, const float* interleaved, sf_count_t frames) {
    return sf_writef_float(file, interleaved, frames);
}
sf_count_t writeFrames(SNDFILE* file, const double* interleaved, sf_count_t frames) {
    return sf_writef_double(file, interleaved, frames);
}

struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

constexpr const char* kRawHint =
    "headerless samples need --raw with -r RATE -c CHANNELS -e signed|unsigned|float -b BITS";

// Where the frames come from: an audio file, or the demo signal in memory.
class Source {
public:
    explicit Source(const std::string& path, const std::optional<RawInput>& raw = std::nullopt) {
        if (raw && !path.empty()) {
            info_.samplerate = raw->sampleRate;
            info_.channels = raw->channels;
            info_.format = raw->format;
        }
        if (path.empty()) {
            demo_ = makeDemoSignal();
            info_.samplerate = kDemoSampleRate;
            info_.channels = 2;
            info_.frames = static_cast<sf_count_t>(demo_.size() / 2);
            info_.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            return;
        }
        if (path == "-") {
            struct stat st {};
            pipe_ = ::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
            file_.reset(sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE));
            if (!file_) {
                throw std::runtime_error("cannot read standard input as audio: " + std::string(sf_strerror(nullptr)) +
                                         (raw ? "" : std::string("; ") + kRawHint));
            }
            return;
        }
        if (!fs::exists(path)) throw std::runtime_error("'" + path + "' does not exist");
        if (fs::is_directory(path)) throw std::runtime_error("'" + path + "' is a folder, not an audio file");
        file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
        if (!file_) {
            const std::string why = sf_strerror(nullptr);
            if (!raw &&
                hasExtension(path, {".m4a", ".mp4", ".aac", ".alac", ".wma", ".ape", ".webm", ".mka", ".opus"})) {
                throw std::runtime_error("cannot read '" + path + "': libsndfile reads no " + lowerExtension(path) +
                                         " files; convert it first, or pipe it through ffmpeg: ffmpeg -i '" + path +
                                         "' -f wav - | velostra-render - -o OUTPUT");
            }
            throw std::runtime_error("cannot read '" + path + "' as audio: " + why +
                                     (raw ? "" : std::string("; ") + kRawHint));
        }
    }

    const SF_INFO& info() const { return info_; }
    SNDFILE* file() const { return file_.get(); }

    // The frames the input's header promises; -1 when it promises none (a stream's header,
    // written before its length was known). libsndfile takes a WAV or AIFF file for as long as it
    // is and tells what its header said only in its log: "data : 384000 (should be 9956)" of a
    // WAV, "Frames : 192000" of an AIFF's COMM chunk. Of other types it counts what the header
    // says, but for a pipe also where the header leaves the length open.
    sf_count_t promisedFrames() const {
        if (!file_) return static_cast<sf_count_t>(demo_.size() / 2);
        std::string log(16384, '\0');
        sf_command(file_.get(), SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
        const auto logged = [&](const char* line) -> std::optional<unsigned long long> {
            const size_t at = log.find(line);
            if (at == std::string::npos) return std::nullopt;
            return std::strtoull(log.c_str() + at + std::strlen(line), nullptr, 10);
        };
        const int sampleBytes = bytesPerSample(info_.format & SF_FORMAT_SUBMASK);
        std::optional<unsigned long long> frames;
        if (const auto bytes = logged("\ndata : "); bytes && sampleBytes > 0) {
            frames =
                *bytes >= 0xFFFFFFFFull ? 0 : *bytes / (static_cast<unsigned long long>(sampleBytes) * info_.channels);
        } else {
            frames = logged("\n  Frames      : ");
        }
        if (!frames) return pipe_ ? -1 : info_.frames;
        return *frames == 0 ? -1 : static_cast<sf_count_t>(*frames);  // 0 and all ones: a stream's placeholders
    }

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
    bool pipe_ = false;
    std::vector<double> demo_;
    sf_count_t demoFrame_ = 0;
};

// Writes the processed samples in the output's encoding, and counts what the report tells (with
// Meter::kOff, only the clipped samples, which the quantizer counts as it goes).
class Sink {
public:
    Sink(SNDFILE* file, int channels, int sampleRate, const Encoding& encoding, bool dither, uint64_t ditherSeed,
         bool dualMono, Meter meter)
        : file_(file), channels_(channels), integer_(encoding.bits > 0), meter_(meter) {
        if (integer_) quantizer_ = std::make_unique<Quantizer>(encoding.bits, dither, ditherSeed);
        if (meter != Meter::kOff) loudness_.emplace(channels, sampleRate, dualMono, meter == Meter::kFull);
    }

    template <typename Sample>
    void write(const Sample* interleaved, sf_count_t frames) {
        const size_t count = static_cast<size_t>(frames) * channels_;
        if (loudness_) measureSamples(interleaved, count);
        if (integer_) {
            words_.resize(count);
            quantizer_->quantize(interleaved, words_.data(), count);
            if (loudness_) loudness_->add(measureWords(count));
        } else if (loudness_) {
            loudness_->add(std::vector<double>(interleaved, interleaved + count));
        }
        errno = 0;  // libsndfile has no error of its own for a failed virtual write: the system's
        const sf_count_t written = !file_     ? frames
                                   : integer_ ? sf_writef_int(file_, words_.data(), frames)
                                              : writeFrames(file_, interleaved, frames);
        const int cause = errno;
        if (file_ && written != frames) {
            throw std::runtime_error(std::string("writing failed: ") +
                                     (sf_error(file_) != SF_ERR_NO_ERROR ? sf_strerror(file_)
                                      : cause != 0                       ? std::strerror(cause)
                                                                         : "the output took fewer samples than given"));
        }
    }

    double peak() const { return integer_ ? quantizedPeak_ : peak_; }
    int64_t atFullScale() const { return atFullScale_; }
    int64_t clipped() const { return quantizer_ ? quantizer_->clipped() : 0; }
    bool dithered() const { return quantizer_ && quantizer_->dithers(); }
    Meter meter() const { return meter_; }
    LoudnessFigures loudness() {
        if (loudness_) return loudness_->finish();
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<double>::quiet_NaN(), false};
    }

private:
    // The sample peak and the samples at full scale. The loops keep their figures in lanes of their
    // own (a member would be stored and loaded again for every sample: the compiler cannot tell it
    // from the samples); the largest of the lanes is the same whatever the order.
    template <typename Sample>
    void measureSamples(const Sample* samples, size_t count) {
        lanes::Doubles peak = lanes::splat(peak_);
        lanes::Masks atFullScale{};  // -1 in a lane for each
        size_t i = 0;
        for (; i + lanes::kLanes <= count; i += lanes::kLanes) {
            const lanes::Doubles m = lanes::magnitude(lanes::load(samples + i));
            peak = m > peak ? m : peak;
            atFullScale += m >= 1.0;
        }
        peak_ = std::max(peak[0], peak[1]);
        atFullScale_ -= atFullScale[0] + atFullScale[1];
        for (; i < count; ++i) {
            const double magnitude = std::fabs(static_cast<double>(samples[i]));
            peak_ = std::max(peak_, magnitude);
            atFullScale_ += magnitude >= 1.0;
        }
    }

    // The words as the samples the file holds, for the meter, and their peak: after the rounding,
    // the dither and the clipping.
    std::vector<double> measureWords(size_t count) {
        std::vector<double> measured(count);
        lanes::Doubles peak = lanes::splat(quantizedPeak_);
        const lanes::Doubles scale = lanes::splat(0x1p-31);
        size_t i = 0;
        for (; i + lanes::kLanes <= count; i += lanes::kLanes) {
            const lanes::Doubles v = lanes::load(words_.data() + i) * scale;
            std::memcpy(measured.data() + i, &v, sizeof v);
            peak = lanes::largerMagnitude(peak, v);
        }
        quantizedPeak_ = std::max(peak[0], peak[1]);
        for (; i < count; ++i) {
            measured[i] = static_cast<double>(words_[i]) * 0x1p-31;
            quantizedPeak_ = std::max(quantizedPeak_, std::fabs(measured[i]));
        }
        return measured;
    }

    SNDFILE* file_;
    int channels_;
    bool integer_;
    std::unique_ptr<Quantizer> quantizer_;
    std::vector<int32_t> words_;
    Meter meter_;
    std::optional<LoudnessMeter> loudness_;  // none with Meter::kOff
    double peak_ = 0.0, quantizedPeak_ = 0.0;
    int64_t atFullScale_ = 0;
};

// One instance per pair of channels (an odd last channel feeds both of its pair's, and is written
// back from the first), each run block by block over the whole input as a host would. The file is
// read and written in large pieces whatever the processing block, a whole number of blocks each,
// so that the blocks fall where they would one by one.
template <typename Sample>
sf_count_t process(Source& source, Sink& sink, const RenderSettings& settings, const Progress& progress) {
    const ParameterSet parameters(settings.parameters);
    const int channels = source.info().channels;
    std::vector<ChannelState> states(2 * static_cast<size_t>((channels + 1) / 2));
    for (size_t k = 0; k < states.size(); ++k) states[k].noiseState = settings.seeds(k);

    const float rate = static_cast<float>(source.info().samplerate);
    const double gain = std::pow(10.0, settings.gainDb / 20.0);
    const size_t block = static_cast<size_t>(settings.blockFrames);
    const size_t chunk = block * std::max<size_t>(1, kChunkFrames / block);
    std::vector<double> read(chunk * channels);
    std::vector<Sample> l(chunk), r(chunk), written(chunk * channels);

    sf_count_t done = 0;
    for (;;) {
        if (interrupted()) throw Interrupted();
        const sf_count_t n = source.read(read.data(), static_cast<sf_count_t>(chunk));
        if (n <= 0) break;
        for (int first = 0; first < channels; first += 2) {
            const int second = std::min(first + 1, channels - 1);
            for (sf_count_t i = 0; i < n; ++i) {
                l[i] = static_cast<Sample>(read[i * channels + first]);
                r[i] = static_cast<Sample>(read[i * channels + second]);
            }
            for (sf_count_t start = 0; start < n; start += static_cast<sf_count_t>(block)) {
                const auto frames =
                    static_cast<int32_t>(std::min<sf_count_t>(static_cast<sf_count_t>(block), n - start));
                const Sample* in[] = {l.data() + start, r.data() + start};
                Sample* outputs[] = {l.data() + start, r.data() + start};
                processStereoBlock(parameters, rate, {states[first], states[first + 1]}, in, outputs, frames);
            }
            if (gain != 1.0) {
                for (sf_count_t i = 0; i < n; ++i) {
                    l[i] = static_cast<Sample>(static_cast<double>(l[i]) * gain);
                    r[i] = static_cast<Sample>(static_cast<double>(r[i]) * gain);
                }
            }
            for (sf_count_t i = 0; i < n; ++i) {
                written[i * channels + first] = l[i];
                if (second != first) written[i * channels + second] = r[i];
            }
        }
        sink.write(written.data(), n);
        done += n;
        if (progress && source.info().frames > 0) progress(static_cast<double>(done) / source.info().frames);
    }
    return done;
}

// The input's metadata, as far as it went into the output: what was handed over, and the names of
// what the output's type refused.
struct CopiedMetadata {
    std::vector<std::string> dropped;
    bool broadcastInfo = false, cues = false, instrument = false;
    uint32_t cueCount = 0;
};

// What of the input's metadata libsndfile can carry: its strings, the broadcast extension (bext:
// originator, time reference, ...), cue points and the instrument's loop and note data. Each is
// copied where the output's type holds it.
CopiedMetadata copyMetadata(SNDFILE* from, SNDFILE* to) {
    CopiedMetadata copied;
    std::vector<std::string>& dropped = copied.dropped;
    if (!from) return copied;
    static const char* const kStringNames[] = {"title", "copyright", "software", "artist",       "comment",
                                               "date",  "album",     "license",  "track number", "genre"};
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type) {
        const char* text = sf_get_string(from, type);
        if (text && sf_set_string(to, type, text) != 0) {
            const int index = type - SF_STR_FIRST;
            dropped.emplace_back(index < 10 ? kStringNames[index] : "a text field");
        }
    }
    // SF_BROADCAST_INFO and SF_CUES are the smallest forms of records that libsndfile takes at any
    // size: the whole coding history (up to the 16 KiB libsndfile keeps) and every cue point come
    // along in records as large as they need; the setter takes a record as long as its history.
    constexpr size_t kHistoryAt = offsetof(SF_BROADCAST_INFO, coding_history);
    std::vector<uint64_t> bext((kHistoryAt + kMostCodingHistory + 7) / 8);
    if (sf_command(from, SFC_GET_BROADCAST_INFO, bext.data(), static_cast<int>(bext.size() * 8)) == SF_TRUE) {
        auto* info = reinterpret_cast<SF_BROADCAST_INFO*>(bext.data());
        info->coding_history_size = std::min<uint32_t>(info->coding_history_size, kMostCodingHistory - 1);
        const auto bytes = static_cast<int>(kHistoryAt + info->coding_history_size);
        copied.broadcastInfo = sf_command(to, SFC_SET_BROADCAST_INFO, info, bytes) == SF_TRUE;
        if (!copied.broadcastInfo) dropped.emplace_back(kBroadcastInfo);
    }
    uint32_t cueCount = 0;
    if (sf_command(from, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0) {
        const size_t cueBytes = offsetof(SF_CUES, cue_points) + size_t{cueCount} * sizeof(SF_CUE_POINT);
        std::vector<uint64_t> cues((cueBytes + 7) / 8);
        if (sf_command(from, SFC_GET_CUE, cues.data(), static_cast<int>(cueBytes)) == SF_TRUE) {
            copied.cues = sf_command(to, SFC_SET_CUE, cues.data(), static_cast<int>(cueBytes)) == SF_TRUE;
            copied.cueCount = cueCount;
            if (!copied.cues) dropped.emplace_back(kCues);
        }
    }
    SF_INSTRUMENT instrument{};
    if (sf_command(from, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
        copied.instrument = sf_command(to, SFC_SET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
        if (!copied.instrument) dropped.emplace_back(kInstrument);
    }
    return copied;
}

bool hasCuesOrInstrument(SNDFILE* file) {
    if (!file) return false;
    uint32_t cueCount = 0;
    SF_INSTRUMENT instrument{};
    return (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0) ||
           sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
}

// Some writers take a chunk and then leave it out of the file (RF64's, for cues and instrument
// data): what was handed over is looked for in the file as written.
void checkMetadataWritten(const std::string& path, CopiedMetadata& copied) {
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) return;
    SF_BROADCAST_INFO bext{};
    if (copied.broadcastInfo && sf_command(file.get(), SFC_GET_BROADCAST_INFO, &bext, sizeof bext) != SF_TRUE) {
        copied.dropped.emplace_back(kBroadcastInfo);
    }
    uint32_t cueCount = 0;
    if (copied.cues && (sf_command(file.get(), SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) != SF_TRUE ||
                        cueCount != copied.cueCount)) {
        copied.dropped.emplace_back(cueCount ? std::to_string(copied.cueCount - std::min(cueCount, copied.cueCount)) +
                                                   " of its " + std::to_string(copied.cueCount) + " " + kCues
                                             : kCues);
    }
    SF_INSTRUMENT instrument{};
    if (copied.instrument && sf_command(file.get(), SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) {
        copied.dropped.emplace_back(kInstrument);
    }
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

// What the report tells of the output as written. A file whose header promised more frames than
// it holds was cut short: what was there is rendered, and the report says so.
void describeOutput(FileReport& report, const Source& source, const Sink& sink, const LoudnessFigures& loudness,
                    sf_count_t frames, const Encoding& encoding) {
    const sf_count_t promised = source.promisedFrames();
    report.sampleRate = source.info().samplerate;
    report.frames = frames;
    report.truncated = promised > frames;
    report.promisedFrames = report.truncated ? promised : frames;
    report.encoding = encoding.name;
    report.dithered = sink.dithered();
    report.peak = sink.peak();
    report.atFullScale = sink.atFullScale();
    report.clipped = sink.clipped();
    report.meter = sink.meter();
    report.loudnessMeasured = loudness.loudnessMeasured;
    report.loudnessLufs = loudness.integratedLufs;
    report.loudnessRangeLu = loudness.rangeLu;
    report.truePeak = loudness.truePeak;
}

// Writes a WAV header for a stream whose length is not known when it starts: the size fields hold
// their largest value, which streaming readers take as "up to the end".
void writeStreamingWavHeader(int fd, const SF_INFO& info, const Encoding& encoding) {
    const bool isFloat = encoding.subtype == SF_FORMAT_FLOAT || encoding.subtype == SF_FORMAT_DOUBLE;
    const int bytes = encoding.subtype == SF_FORMAT_DOUBLE ? 8 : isFloat ? 4 : encoding.bits / 8;
    std::vector<unsigned char> h;
    auto text = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    auto word = [&](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) h.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    text("RIFF");
    word(0xFFFFFFFFu, 4);
    text("WAVE");
    text("fmt ");
    word(16, 4);
    word(isFloat ? 3 : 1, 2);
    word(static_cast<uint32_t>(info.channels), 2);
    word(static_cast<uint32_t>(info.samplerate), 4);
    word(static_cast<uint32_t>(info.samplerate * info.channels * bytes), 4);
    word(static_cast<uint32_t>(info.channels * bytes), 2);
    word(static_cast<uint32_t>(8 * bytes), 2);
    text("data");
    word(0xFFFFFFFFu, 4);
    for (size_t done = 0; done < h.size();) {
        const ssize_t n = ::write(fd, h.data() + done, h.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write to standard output");
        done += static_cast<size_t>(n);
    }
}

// Standard output as libsndfile sees it: written to the end, never sought, its position the
// count of bytes written since the samples began (so a header written before is not "embedding").
struct StandardOutput {
    sf_count_t written = 0;

    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO v{};
        v.get_filelen = [](void* self) { return static_cast<StandardOutput*>(self)->written; };
        v.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
            const sf_count_t at = static_cast<StandardOutput*>(self)->written;
            return (whence == SEEK_CUR && offset == 0) || (whence == SEEK_SET && offset == at) ? at : -1;
        };
        v.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
        v.write = [](const void* data, sf_count_t count, void* self) -> sf_count_t {
            const auto* bytes = static_cast<const char*>(data);
            sf_count_t done = 0;
            while (done < count) {
                const ssize_t n = ::write(STDOUT_FILENO, bytes + done, static_cast<size_t>(count - done));
                if (n <= 0) break;
                done += n;
            }
            static_cast<StandardOutput*>(self)->written += done;
            return done;
        };
        v.tell = [](void* self) { return static_cast<StandardOutput*>(self)->written; };
        return v;
    }
};

// The encoding of standard output: AU streams as libsndfile writes it; WAV gets a streaming header
// and then the bare samples, which only the plain PCM and float encodings can be.
Encoding streamEncoding(const Source& source, const RenderSettings& settings) {
    const bool wav = settings.streamType == "wav";
    if (!wav && settings.streamType != "au") {
        throw std::runtime_error("standard output takes --type wav or --type au");
    }
    const int container = wav ? SF_FORMAT_WAV : SF_FORMAT_AU;
    Encoding encoding = chooseEncoding(container, source.info().channels, source.info().samplerate,
                                       source.info().format & SF_FORMAT_SUBMASK, settings.encoding);
    if (wav && encoding.subtype != SF_FORMAT_FLOAT && encoding.subtype != SF_FORMAT_DOUBLE && encoding.bits < 16) {
        throw std::runtime_error("a WAV stream takes pcm16, pcm24, pcm32, float or double");
    }
    return encoding;
}

// A normalization's first pass: the figures of the output's samples before its encoding, written
// nowhere. An integer output's clipping and rounding would hide how far the samples go, so they are
// measured unclipped and unquantized.
void measure(Source& source, const RenderSettings& settings, const Encoding& encoding, FileReport& report) {
    const Encoding unquantized{encoding.name, encoding.subtype, 0};
    Sink sink(nullptr, source.info().channels, source.info().samplerate, unquantized, false, 0, settings.dualMono,
              settings.meter);
    const sf_count_t frames = settings.precision == 64 ? process<double>(source, sink, settings, {})
                                                       : process<float>(source, sink, settings, {});
    describeOutput(report, source, sink, sink.loudness(), frames, encoding);
}

// Standard output as the output: a container that streams, no temporary file to rename.
void renderToStandardOutput(Source& source, const RenderSettings& settings, const Progress& progress,
                            FileReport& report) {
    const bool wav = settings.streamType == "wav";
    const Encoding encoding = streamEncoding(source, settings);
    SF_INFO outInfo{};
    outInfo.samplerate = source.info().samplerate;
    outInfo.channels = source.info().channels;
    if (wav) {
        writeStreamingWavHeader(STDOUT_FILENO, outInfo, encoding);
        outInfo.format = SF_FORMAT_RAW | encoding.subtype | SF_ENDIAN_LITTLE;
    } else {
        outInfo.format = SF_FORMAT_AU | encoding.subtype;
    }
    StandardOutput standardOutput;
    SF_VIRTUAL_IO io = StandardOutput::io();
    SndfilePtr out(wav ? sf_open_virtual(&io, SFM_WRITE, &outInfo, &standardOutput)
                       : sf_open_fd(STDOUT_FILENO, SFM_WRITE, &outInfo, SF_FALSE));
    if (!out) throw std::runtime_error(std::string("cannot write to standard output: ") + sf_strerror(nullptr));
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    Sink sink(out.get(), outInfo.channels, outInfo.samplerate, encoding, settings.dither, ditherSeedFor("-"),
              settings.dualMono, settings.meter);
    const sf_count_t frames = settings.precision == 64 ? process<double>(source, sink, settings, progress)
                                                       : process<float>(source, sink, settings, progress);
    if (sf_close(out.release()) != 0) throw std::runtime_error("cannot finish standard output");
    const LoudnessFigures loudness = sink.loudness();
    describeOutput(report, source, sink, loudness, frames, encoding);
}

void render(const std::string& inputPath, const std::string& outputPath, const RenderSettings& settings,
            const Progress& progress, FileReport& report) {
    if (outputPath == "-") {
        Source source(inputPath, settings.raw);
        if (settings.measureOnly) {
            measure(source, settings, streamEncoding(source, settings), report);
        } else {
            renderToStandardOutput(source, settings, progress, report);
        }
        return;
    }
    if (!inputPath.empty() && inputPath != "-" && fs::exists(outputPath) && fs::equivalent(inputPath, outputPath)) {
        throw std::runtime_error("refusing to overwrite the input file '" + inputPath + "'");
    }
    if (fs::is_directory(outputPath))
        throw std::runtime_error("'" + outputPath + "' is a folder; name the file to write");
    Source source(inputPath, settings.raw);
    int container = containerForPath(outputPath, source.info().format & SF_FORMAT_TYPEMASK);
    const Encoding encoding = chooseEncoding(container, source.info().channels, source.info().samplerate,
                                             source.info().format & SF_FORMAT_SUBMASK, settings.encoding);
    // A WAV file is written as RF64, which libsndfile turns back into WAV (the extensible form)
    // when it stays below the 4 GiB that a WAV header can count.
    // libsndfile's RF64 writer leaves cue points and instrument data out, so an input that has them
    // goes into a plain WAV where it surely fits one (its length known, well below 4 GiB).
    bool wav = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
    const double bytes = static_cast<double>(source.info().frames) * source.info().channels * 8.0;
    if (wav && hasCuesOrInstrument(source.file()) && source.info().frames > 0 && bytes < 3.5e9) {
        container = SF_FORMAT_WAVEX;
        wav = false;
    }
    if (wav) container = SF_FORMAT_RF64;
    SF_INFO outInfo{};
    outInfo.samplerate = source.info().samplerate;
    outInfo.channels = source.info().channels;
    outInfo.format = container | encoding.subtype;
    if (settings.measureOnly) {
        measure(source, settings, encoding, report);
        return;
    }
    OutputFile output(outputPath);
    SndfilePtr out(sf_open_fd(output.descriptor(), SFM_WRITE, &outInfo, SF_FALSE));
    if (!out) throw std::runtime_error("cannot write '" + outputPath + "': " + sf_strerror(nullptr));
    if (wav) sf_command(out.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);  // what libsndfile itself converts clips, never wraps
    CopiedMetadata metadata = copyMetadata(source.file(), out.get());

    Sink sink(out.get(), outInfo.channels, outInfo.samplerate, encoding, settings.dither, ditherSeedFor(outputPath),
              settings.dualMono, settings.meter);
    const sf_count_t frames = settings.precision == 64 ? process<double>(source, sink, settings, progress)
                                                       : process<float>(source, sink, settings, progress);
    if (sf_close(out.release()) != 0) throw std::runtime_error("cannot finish '" + outputPath + "'");
    if (!output.pendingPath().empty()) {
        checkWritten(output.pendingPath(), outInfo, frames, outputPath);
        checkMetadataWritten(output.pendingPath(), metadata);
    }
    report.droppedMetadata = metadata.dropped;
    const LoudnessFigures loudness = sink.loudness();
    output.commit();

    describeOutput(report, source, sink, loudness, frames, encoding);
}

}  // namespace

const char* meterName(Meter meter) {
    switch (meter) {
        case Meter::kPeak: return "peak";
        case Meter::kOff: return "off";
        case Meter::kFull: break;
    }
    return "full";
}

Meter meterNamed(const std::string& name) {
    for (Meter meter : {Meter::kPeak, Meter::kOff}) {
        if (name == meterName(meter)) return meter;
    }
    return Meter::kFull;
}

FileReport renderFile(const std::string& inputPath, const std::string& outputPath, const RenderSettings& settings,
                      const Progress& progress) {
    FileReport report;
    report.input = inputPath;
    report.output = outputPath;
    const auto start = std::chrono::steady_clock::now();
    try {
        if (settings.normalizeTo.has_value()) {
            // A first pass measures what the file would be; the second renders it with the gain
            // that brings its peak or loudness to the target.
            if (inputPath == "-") throw std::runtime_error("standard input cannot be read twice to normalize it");
            RenderSettings measuring = settings;
            measuring.measureOnly = true;
            measuring.meter = settings.normalizeLoudness ? Meter::kFull : Meter::kPeak;
            FileReport measured;
            render(inputPath, outputPath, measuring, {}, measured);
            if (settings.normalizeLoudness && !measured.loudnessMeasured) {
                throw std::runtime_error("the loudness cannot be measured at " + std::to_string(measured.sampleRate) +
                                         " Hz, so it cannot be normalized");
            }
            const double level = settings.normalizeLoudness ? measured.loudnessLufs
                                 : measured.peak > 0.0      ? 20.0 * std::log10(measured.peak)
                                                            : -std::numeric_limits<double>::infinity();
            if (!std::isfinite(level)) throw std::runtime_error("silence cannot be normalized");
            // The true peak scales with the gain: the lower gain keeps it at the most allowed.
            double gain = *settings.normalizeTo - level;
            bool capped = false;
            if (settings.maxTruePeakDb && measured.truePeak > 0.0) {
                const double room = *settings.maxTruePeakDb - 20.0 * std::log10(measured.truePeak);
                capped = room < gain;
                gain = std::min(gain, room);
            }
            RenderSettings normalized = settings;
            normalized.gainDb = settings.gainDb + gain;
            if (normalized.gainDb > kMostNormalizingGainDb) {
                char why[160];
                std::snprintf(why, sizeof why,
                              "silence cannot be normalized: this output would need a gain of %+.1f dB, more than "
                              "the %+.0f dB allowed",
                              normalized.gainDb, kMostNormalizingGainDb);
                throw std::runtime_error(why);
            }
            render(inputPath, outputPath, normalized, progress, report);
            report.gainDb = normalized.gainDb;
            report.gainCappedByTruePeak = capped;
        } else {
            render(inputPath, outputPath, settings, progress, report);
            report.gainDb = settings.gainDb;
        }
        report.ok = true;
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

}  // namespace velostra::render
