// velostra-render: runs audio files, or a built-in demo, through the effect, as the plug-ins would.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sndfile.h>

#include "batch.h"
#include "demo_signal.h"
#include "host_values.h"
#include "interrupt.h"
#include "output_format.h"
#include "plot.h"
#include "preset_file.h"
#include "render_job.h"
#include "report.h"
#include "value_text.h"

namespace {

namespace fs = std::filesystem;
using namespace velostra::render;

// An audio time as H:MM:SS, or M:SS below an hour.
std::string clock(double seconds) {
    // Rounding comes before the choice of form, so a time just under an hour moves up as a whole:
    // 3599.6 s becomes 3600 and prints as 1:00:00, not 59:60. Negative times count as 0. 3725 s
    // gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so 1:02:05.
    const long long whole = std::llround(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

// The seconds of audio an input holds, as its header tells; 0 where it cannot be known (a pipe).
double audioSeconds(const Job& job, const RenderSettings& settings) {
    // An empty input name marks the demo throughout these functions. Its signal holds two
    // interleaved values a frame, so the size is halved before it is divided by the rate.
    if (job.input.empty()) return static_cast<double>(makeDemoSignal().size()) / 2.0 / kDemoSampleRate;
    if (job.input == "-") return 0.0;
    SF_INFO info{};
    // libsndfile cannot learn the rate, channels or format of headerless samples from the file, so
    // they have to be filled in before sf_open; for other files it fills them in itself.
    if (settings.raw) {
        info.samplerate = settings.raw->sampleRate;
        info.channels = settings.raw->channels;
        info.format = settings.raw->format;
    }
    SNDFILE* file = sf_open(job.input.c_str(), SFM_READ, &info);
    // A file that does not open counts as 0 seconds here instead of ending the run; the figure
    // serves the progress line, and the render reports its own failure.
    if (!file) return 0.0;
    sf_close(file);
    return info.samplerate > 0 && info.frames > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
}

// One file on a terminal: its name, a bar, the audio done of the whole, the speed as a multiple
// of real time and the time left at it. At the end of the input the file is still being finished
// and read back: "verifying".
class ProgressBar {
public:
    ProgressBar(std::string name, double seconds)
        : name_(std::move(name)), seconds_(seconds), start_(std::chrono::steady_clock::now()) {}
    // Called with the part done, from 0 to 1. The cell count is cut down, not rounded: 0.25 of 30
    // cells is 7.5, so 7 are drawn. The bar is therefore full, and "verifying" shown, when the
    // fraction reaches 1 and not before.
    void operator()(double fraction) {
        const int filled = static_cast<int>(fraction * kWidth);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Redraws when a cell is added or a quarter of a second has gone by since the last
        // drawing, so frequent calls do not flood the terminal. The first call gets past this
        // because shown_ starts at -1, which no cell count equals.
        if (filled == shown_ && elapsed - drawnAt_ < 0.25) return;
        shown_ = filled;
        drawnAt_ = elapsed;
        std::string figures;
        // All three must be above zero, or the speed would be 0 or undefined and the time left a
        // division by it. With 240 s of audio, a quarter done after 2 s: done is 60, speed 30, and
        // (240 - 60) / 30 leaves 6 s, printed as "1:00 of 4:00, 30.0× real time, about 0:06 left".
        if (seconds_ > 0.0 && elapsed > 0.0 && fraction > 0.0) {
            const double done = fraction * seconds_, speed = done / elapsed;
            char text[96];
            std::snprintf(text, sizeof text, " %s of %s, %.1f\u00d7 real time, about %s left", clock(done).c_str(),
                          clock(seconds_).c_str(), speed, clock((seconds_ - done) / speed).c_str());
            figures = text;
        }
        // Returns to the start of the line and erases it before writing, so a shorter text leaves
        // no tail of a longer one. The width kWidth pads the bar with blanks to a fixed size, and
        // the precision `filled` takes that many characters of kBar.
        std::fprintf(stderr, "\r\033[K%s [%-*.*s] %3d%%%s", name_.c_str(), kWidth, filled, kBar,
                     static_cast<int>(fraction * 100), filled == kWidth ? " verifying" : figures.c_str());
    }
    // Erases the bar if one is on the line and writes nothing otherwise, so it may be called when
    // no bar was ever drawn, as happens in a batch. Setting shown_ back to -1 makes the next call
    // draw at once.
    void clear() {
        if (shown_ >= 0) std::fputs("\r\033[K", stderr);
        shown_ = -1;
    }

private:
    static constexpr int kWidth = 30;
    // Must hold at least kWidth characters: the bar is cut from it by precision, and a shorter
    // string would never look full.
    static constexpr const char* kBar = "##############################";
    std::string name_;
    double seconds_;
    std::chrono::steady_clock::time_point start_;
    int shown_ = -1;
    // In seconds since start_, not a time of day.
    double drawnAt_ = 0.0;
};

// A line on stderr for a batch where someone watches: files done of all, the audio done of the
// whole and the time left at the pace so far, which follows the audio still to render rather than
// the count of files. Cleared before each report, drawn again after it.
class BatchProgress {
public:
    BatchProgress(size_t total, double seconds)
        : total_(total), seconds_(seconds), start_(std::chrono::steady_clock::now()) {}
    void clear() const { std::fputs("\r\033[K", stderr); }
    // Counts failed files too, so that the count reaches the total; a report without a sample rate
    // adds no audio, which also keeps the division off zero.
    void fileDone(const FileReport& report) {
        ++done_;
        if (report.sampleRate > 0) doneSeconds_ += static_cast<double>(report.frames) / report.sampleRate;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // After the last file nothing is drawn, which leaves the line clear for the shell's
        // prompt.
        if (done_ < total_) {
            // The times are shown while the known whole still exceeds what is done. Inputs of
            // unknown length add 0 to the whole but their real length to the part done, so the
            // part can overtake it; then the count of files stands alone. With 600 s of 1800 done
            // after 20 s, the speed is 30 and 1200 / 30 leaves 40 s.
            if (doneSeconds_ > 0.0 && seconds_ > doneSeconds_) {
                const double speed = doneSeconds_ / elapsed;
                std::fprintf(stderr, "%zu of %zu files, %s of %s of audio, %.1f\u00d7 real time, about %s left", done_,
                             total_, clock(doneSeconds_).c_str(), clock(seconds_).c_str(), speed,
                             clock((seconds_ - doneSeconds_) / speed).c_str());
            } else {
                std::fprintf(stderr, "%zu of %zu files", done_, total_);
            }
        }
        std::fflush(stderr);
    }

private:
    size_t total_, done_ = 0;
    double seconds_, doneSeconds_ = 0.0;
    std::chrono::steady_clock::time_point start_;
};

// What the command line gave. main binds the options to these fields and checks how they go
// together; run and its helpers then read them as settled. The initial values are the defaults,
// and 0 in `program` and the raw numbers, or an empty string, means not given, since the option
// ranges exclude 0.
struct Options {
    std::vector<std::string> inputs;
    // `shown` has one text per parameter, as typed; an empty one leaves that parameter to the
    // preset or its default.
    std::string output, folder, shown[velostra::kNumParameters], encoding, preset, savePreset, plot;
    int precision = 32, block = 512, program = 0, rate = 48000;
    unsigned jobs = usableProcessors();
    double gain = 0.0;  // dB, after the effect
    std::string type;   // the container of every output: standard output's, or the batch's extension
    std::string shard;  // K/N: the K-th of N slices of the sorted inputs
    std::string meter = "full";
    std::optional<double> normalizePeak, normalizeLoudness, maxTruePeak;
    CLI::Option* rateOption = nullptr;
    bool demo = false, noDither = false, quiet = false, json = false, dualMono = false;
    bool raw = false;  // headerless input, described by the four below
    int rawRate = 0, rawChannels = 0, rawBits = 0;
    std::string rawEncoding, rawEndian = "little";
};

// Keeps the folder and the extension and adds to the stem: "songs/take.wav" becomes
// "songs/take-velostra.wav". The extension also chooses the output's type, so the output stays of
// the input's type unless --type replaces it.
std::string besideInput(const std::string& input) {
    const fs::path p(input);
    return (p.parent_path() / (p.stem().string() + "-velostra" + p.extension().string())).string();
}

// The K-th of N slices of the inputs sorted by name (K from 1), so that N runs given the same list
// render each file once between them, wherever they run; all of them without a shard.
std::vector<std::string> shardOf(std::vector<std::string> inputs, const std::string& shard) {
    if (shard.empty()) return inputs;
    size_t k = 0, n = 0, at = 0, end = 0;
    const size_t slash = shard.find('/');
    const auto number = [&](const std::string& text, size_t& value) {
        // Digits alone are taken, since std::stoul would also accept signs, leading blanks and
        // trailing text. The limit of six digits keeps it from throwing for a number out of range
        // and keeps the products below small.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return false;
        value = std::stoul(text);
        return true;
    };
    // The order of the tests matters: both numbers are parsed before k and n are compared. Passing
    // 1 <= k <= n also means n is not zero, which the divisions below need.
    if (slash == std::string::npos || !number(shard.substr(0, slash), k) || !number(shard.substr(slash + 1), n) ||
        k < 1 || k > n) {
        throw std::invalid_argument("--shard takes K/N, the K-th of N slices with K from 1 to N; not '" + shard + "'");
    }
    // Sorting makes the slices independent of the order in which each run was given the names,
    // which may differ between machines.
    std::sort(inputs.begin(), inputs.end());
    // Multiplying before dividing makes the end of one slice the start of the next, with no gap or
    // overlap and sizes that differ by one at most. Ten inputs in 3 slices give 0 to 3, 3 to 6 and
    // 6 to 10. With more slices than inputs some are empty: 2 inputs in 3 slices give 0 to 0, 0 to
    // 1 and 1 to 2.
    at = inputs.size() * (k - 1) / n;
    end = inputs.size() * k / n;
    return {inputs.begin() + static_cast<std::ptrdiff_t>(at), inputs.begin() + static_cast<std::ptrdiff_t>(end)};
}

// What the names alone tell is wrong, said as a usage error before anything is read or made: an
// output whose extension names no type this writes, or whose type cannot hold --encoding at all;
// an output folder that is not one, or cannot be written; a picture or preset of a type it does
// not write.
void checkNames(const Options& o, const std::vector<Job>& jobs) {
    if (!o.folder.empty() && fs::exists(o.folder) && !fs::is_directory(o.folder))
        throw std::invalid_argument("-d names '" + o.folder + "', which is a file; name a folder (made if missing)");
    for (const Job& j : jobs) {
        if (j.output == "-") continue;
        int container = 0;
        try {
            // The std::runtime_error thrown for an unfit name is passed on as
            // std::invalid_argument, because main tells the two apart: a usage error exits with 2,
            // a failed run with 1.
            container = containerForPath(j.output, SF_FORMAT_WAV);
        } catch (const std::runtime_error& e) {
            throw std::invalid_argument(e.what());
        }
        try {
            // A trial with two channels at 48000 Hz, whose result is dropped: the input has not
            // been opened, so its real layout is not known yet. It asks whether the container
            // takes the encoding at all.
            if (!o.encoding.empty()) chooseEncoding(container, 2, 48000, 0, o.encoding);
        } catch (const std::runtime_error& e) {
            throw std::invalid_argument("'" + j.output + "': " + e.what());
        }
        struct stat st {};
        const bool special = ::stat(j.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        fs::path folder = fs::path(j.output).parent_path();
        // A bare file name has an empty parent path, which stands for the current folder but would
        // fail the tests below.
        if (folder.empty()) folder = ".";
        if (special || (!o.folder.empty() && !fs::exists(o.folder))) continue;  // a device; or a folder yet to make
        if (!fs::is_directory(folder))
            throw std::invalid_argument("the folder '" + folder.string() + "' does not exist");
        if (::access(folder.c_str(), W_OK) != 0)
            throw std::invalid_argument("cannot write into the folder '" + folder.string() +
                                        "': " + std::strerror(errno));
    }
    if (!o.plot.empty() && !hasExtension(o.plot, {".png", ".svg"}))
        throw std::invalid_argument("'" + o.plot + "' names no picture this can draw: use .png or .svg");
    if (!o.savePreset.empty() && !hasExtension(o.savePreset, {".fxp", ".vstpreset"})) {
        throw std::invalid_argument("--save-preset writes a VST 2 program (.fxp) or a VST 3 preset (.vstpreset); '" +
                                    o.savePreset + "' is neither");
    }
}

// The option closest to one that is not, within two edits, for a hint.
std::string closestOption(const CLI::App& app, const std::string& given) {
    // Works out the edit distance (insert, delete or replace one character) between the given text
    // and each long option name. Starting the best at 3 and asking for less admits distances up to
    // 2; among equals the first stays. "--quite" is two replacements from "--quiet", so it is near
    // enough. Returns an empty string when nothing is.
    std::string best;
    size_t bestDistance = 3;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            const std::string candidate = "--" + name;
            std::vector<size_t> row(candidate.size() + 1);
            // One row of the distance table is kept and overwritten. Before any given character is
            // read, reaching the first k characters of the candidate takes k insertions.
            for (size_t k = 0; k < row.size(); ++k) row[k] = k;
            for (size_t i = 1; i <= given.size(); ++i) {
                size_t diagonal = row[0];
                row[0] = i;
                for (size_t k = 1; k < row.size(); ++k) {
                    // The old value of this cell is saved before it is overwritten, because the
                    // next cell needs it as its diagonal neighbour. In the minimum below, row[k]
                    // is still the previous row's value while row[k - 1] already belongs to the
                    // current one.
                    const size_t above = row[k];
                    row[k] = std::min({row[k] + 1, row[k - 1] + 1, diagonal + (given[i - 1] != candidate[k - 1])});
                    diagonal = above;
                }
            }
            if (row.back() < bestDistance) {
                bestDistance = row.back();
                best = candidate;
            }
        }
    }
    return best;
}

// Where each input goes: -o for one, a folder for any number (under its own name), or beside it.
std::vector<Job> jobsFor(const Options& o) {
    std::vector<Job> jobs;
    // The demo is a job with an empty input name. It is added before the slicing, so a run with
    // --demo and --shard renders the demo whichever slice it takes.
    if (o.demo)
        jobs.push_back({"", o.output.empty() ? (o.folder.empty() ? "velostra-demo.wav"
                                                                 : (fs::path(o.folder) / "velostra-demo.wav").string())
                                             : o.output});
    // main has refused -o together with more than one job, so giving o.output to each input here
    // cannot send two to one file. With -d the input's folder is dropped, so a/x.wav and b/x.wav
    // get the same output; checkOutputs refuses that run.
    for (const std::string& input : shardOf(o.inputs, o.shard)) {
        if (input == "-" && o.output.empty())
            throw std::invalid_argument("standard input needs an output: -o FILE or -o -");
        std::string out = !o.output.empty()   ? o.output
                          : !o.folder.empty() ? (fs::path(o.folder) / fs::path(input).filename()).string()
                                              : besideInput(input);
        jobs.push_back({input, out});
    }
    // Applied when the names were made here, not given with -o: "take.wav" with --type flac ends
    // as "take-velostra.flac". With -o the name stands, as main has checked that it agrees with
    // the type.
    if (o.output.empty() && !o.type.empty()) {
        for (Job& j : jobs) j.output = fs::path(j.output).replace_extension(o.type).string();
    }
    return jobs;
}

// Refuses, before anything is written, a run in which two outputs are one file or an output is one
// of the inputs (by the file it finally is: links followed, hard links found by their inode).
// `writes` pairs each output with what writes it.
void checkOutputs(const std::vector<Job>& jobs, const std::vector<std::pair<std::string, std::string>>& writes) {
    // Keyed by device and inode, which together identify a file whatever name leads to it. An
    // input that cannot be examined is left out here, so its absence is not reported by this
    // function.
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    for (const Job& j : jobs) {
        struct stat st {};
        if (!j.input.empty() && j.input != "-" && ::stat(j.input.c_str(), &st) == 0)
            inputs.emplace(std::make_pair(st.st_dev, st.st_ino), j.input);
    }
    std::map<std::string, std::string> outputs;
    for (const auto& [output, writer] : writes) {
        if (output == "-") continue;  // standard output
        // The output may not exist yet, so weakly_canonical resolves the part of the path that
        // does and tidies the rest: "out/../x.wav" and "x.wav" meet as one key. emplace keeps the
        // first writer on a clash, which is how the message can name both.
        const auto [earlier, isNew] = outputs.emplace(fs::weakly_canonical(output).string(), writer);
        if (!isNew)
            throw std::invalid_argument(earlier->second + " and " + writer + " would both be written to '" + output +
                                        "'");
        struct stat st {};
        // Here an output that does not exist yet cannot be an input, and replacing concerns
        // regular files, so others pass.
        if (::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto input = inputs.find({st.st_dev, st.st_ino});
        if (input != inputs.end()) {
            throw std::invalid_argument(writer + " would be written to '" + output + "', which is the input '" +
                                        input->second + "'; name other outputs (-o or -d)");
        }
    }
}

// Reports go to standard output until it fails (a reader that went away): then the files are
// still rendered, without reports.
class Reports {
public:
    explicit Reports(FILE* to) : to_(to) {}
    void say(const std::string& line) {
        if (!open_) return;
        // Flushed after each line: into a pipe or file the text would otherwise sit in the buffer,
        // and a failed write would show up much later or not at all. This relies on SIGPIPE being
        // ignored, which catchInterrupts arranges; otherwise a closed pipe would end the process
        // before fprintf could return an error.
        if (std::fprintf(to_, "%s\n", line.c_str()) < 0 || std::fflush(to_) != 0) {
            open_ = false;
            std::fprintf(stderr, "velostra-render: cannot write the reports (%s); the files are still rendered\n",
                         std::strerror(errno));
        }
    }

private:
    FILE* to_;
    bool open_ = true;
};

// Runs in a fixed order: check everything that can be checked, settle the parameters, make the
// folder, write the preset and picture, then render. A mistake in the command line is thus found
// before a long batch starts. Returns 0, or 1 if a file failed; errors that stop the whole run are
// thrown to main.
int run(const Options& o) {
    // Comes first because it must precede the start of any other thread, and the renders below may
    // start some.
    catchInterrupts();
    RenderSettings settings;
    if (!o.encoding.empty() && !isEncodingName(o.encoding)) {
        throw std::invalid_argument("--encoding " + o.encoding + " is none of " + encodingNames());
    }
    // A first pass over the values just to find mistakes; parseShown returns an empty string when
    // the text is fine. The values are applied further down, after the preset has been read.
    for (int i = 0; i < velostra::kNumParameters; ++i) {
        double value = 0;
        const std::string problem = o.shown[i].empty() ? "" : parseShown(o.shown[i], i, value);
        if (!problem.empty()) throw std::invalid_argument(problem);
    }
    const std::vector<Job> jobs = jobsFor(o);
    // Gathers the preset, the picture and the renders in one list, so that a clash between
    // different kinds of output is found too.
    std::vector<std::pair<std::string, std::string>> writes;
    if (!o.savePreset.empty()) writes.emplace_back(o.savePreset, "the preset");
    if (!o.plot.empty()) writes.emplace_back(o.plot, "the picture");
    for (const Job& j : jobs) writes.emplace_back(j.output, j.input.empty() ? "the demo" : "'" + j.input + "'");
    checkOutputs(jobs, writes);
    checkNames(o, jobs);

    if (!o.preset.empty()) {
        settings.parameters = readPreset(o.preset, o.program);
    }
    // After the preset, so that a value given on the command line replaces the preset's. The
    // result of parseShown is not looked at, because the same texts passed it above.
    for (int i = 0; i < velostra::kNumParameters; ++i) {
        if (o.shown[i].empty()) continue;
        double value = 0;
        parseShown(o.shown[i], i, value);
        settings.parameters[i] = velostra::storedValue(i, value);
    }
    settings.precision = o.precision;
    settings.encoding = o.encoding;
    settings.dither = !o.noDither;
    settings.blockFrames = o.block;
    settings.gainDb = o.gain;
    settings.streamType = o.type;
    settings.dualMono = o.dualMono;
    settings.meter = meterNamed(o.meter);
    if (o.raw) {
        // The last branch of each choice stands for what main has left over: float is 32 or 64
        // bits, unsigned is 8, signed is 8, 16, 24 or 32. A new combination allowed there needs
        // its own branch here, or it would be read as one of these. For signed, 24 bits and big,
        // the format is SF_FORMAT_RAW with SF_FORMAT_PCM_24 and SF_ENDIAN_BIG.
        const int subtype = o.rawEncoding == "float"      ? (o.rawBits == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE)
                            : o.rawEncoding == "unsigned" ? SF_FORMAT_PCM_U8
                            : o.rawBits == 8              ? SF_FORMAT_PCM_S8
                            : o.rawBits == 16             ? SF_FORMAT_PCM_16
                            : o.rawBits == 24             ? SF_FORMAT_PCM_24
                                                          : SF_FORMAT_PCM_32;
        settings.raw = RawInput{o.rawRate, o.rawChannels,
                                SF_FORMAT_RAW | subtype | (o.rawEndian == "big" ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE)};
    }
    // Both kinds share normalizeTo, in dBFS for the peak and LUFS for the loudness;
    // normalizeLoudness tells which is meant. The parser refuses the two options together, so
    // neither overwrites the other.
    if (o.normalizePeak) settings.normalizeTo = *o.normalizePeak;
    if (o.normalizeLoudness) {
        settings.normalizeTo = *o.normalizeLoudness;
        settings.normalizeLoudness = true;
    }
    settings.maxTruePeakDb = o.maxTruePeak;
    // Every file starts as new instances of the plug-in would: from the first draws of the
    // runtime's generator, the first pair's taken here, before anything else may draw.
    settings.seeds(1);
    const velostra::ParameterSet parameters(settings.parameters);

    // Audio on standard output: the reports go to standard error.
    Reports reports(o.output == "-" ? stderr : stdout);
    const bool plainReports = !o.quiet && !o.json;
    // Made after the checks above, so that a refused run leaves no empty folder behind. A folder
    // that already exists is no error.
    if (!o.folder.empty()) {
        std::error_code error;
        fs::create_directories(o.folder, error);
        if (error) throw std::invalid_argument("cannot make the folder '" + o.folder + "': " + error.message());
    }
    // A new instance starts at the defaults, which expand fully: where nothing was set, say so.
    const bool anySetting = !o.preset.empty() || std::any_of(std::begin(o.shown), std::end(o.shown),
                                                             [](const std::string& v) { return !v.empty(); });
    if (!anySetting && !jobs.empty() && !o.quiet && !o.json) {
        std::fprintf(
            stderr, "velostra-render: all parameters at their defaults: Density \u22121 expands fully; 0 is neutral\n");
    }
    // The preset and the picture do not depend on the inputs, so they are made even when there are
    // no jobs.
    if (!o.savePreset.empty()) {
        writePreset(o.savePreset, settings.parameters);
        if (plainReports) reports.say("Wrote the preset " + o.savePreset + " (" + describeShown(parameters) + ")");
    }
    if (!o.plot.empty()) {
        drawPicture(o.plot, parameters, o.rate);
        if (plainReports) reports.say("Drew " + o.plot);
    }

    const bool onTerminal = !o.quiet && !o.json && isatty(STDERR_FILENO);
    const bool watched = jobs.size() == 1 && onTerminal;
    double seconds = 0.0;
    // Adding up the lengths opens every named input, which is worth doing only where a progress
    // line will show the sum.
    if (onTerminal) {
        for (const Job& j : jobs) seconds += audioSeconds(j, settings);
    }
    const std::string name = jobs.empty()            ? std::string()
                             : jobs[0].input.empty() ? std::string("the demo")
                             : jobs[0].input == "-"  ? std::string("standard input")
                                                     : fs::path(jobs[0].input).filename().string();
    ProgressBar bar(name, seconds);
    BatchProgress batch(jobs.size(), seconds);
    int failures = 0;
    // Called with the report of each finished file. The order keeps the terminal readable: erase
    // the progress line, write the warnings and the report, then draw the line again. A failure
    // goes to standard error even with --quiet; with --json it is also reported as a line of JSON,
    // while the warnings are left to the plain form.
    auto done = [&](const FileReport& r) {
        bar.clear();
        if (onTerminal && jobs.size() > 1) batch.clear();
        failures += !r.ok;
        if (!r.ok) std::fprintf(stderr, "velostra-render: %s\n", reportText(r, settings).c_str());
        if (r.ok && !o.json && !r.droppedMetadata.empty()) {
            std::fprintf(stderr, "velostra-render: warning: %s\n", droppedWarning(r).c_str());
        }
        if (r.ok && !o.json && r.clipped > 0) {
            std::fprintf(stderr, "velostra-render: warning: %s\n", clippedWarning(r).c_str());
        }
        if (r.ok && !o.json && r.truncated) {
            std::fprintf(stderr, "velostra-render: warning: %s\n", truncatedWarning(r).c_str());
        }
        if (o.json) {
            reports.say(reportJson(r, settings));
        } else if (plainReports && r.ok) {
            reports.say(reportText(r, settings));
        }
        if (onTerminal && jobs.size() > 1) batch.fileDone(r);
    };
    // The bar is passed by reference because `done` clears this same object: a copy would keep its
    // own shown_, and clear() would find nothing to erase. Without a terminal a single file goes
    // through renderBatch like many, with no bar.
    if (watched) {
        done(renderFile(jobs[0].input, jobs[0].output, settings, std::ref(bar)));
    } else {
        renderBatch(jobs, settings, static_cast<int>(o.jobs), done);
    }
    // Checked before the exit code is chosen: endByInterrupt does not return, so an interrupted
    // run ends by its signal instead of as an ordinary failure.
    if (interrupted()) endByInterrupt();
    return failures ? 1 : 0;
}

}  // namespace

// Only building the option table is left outside the catches below; it throws on a fault of this
// program, which should end it loudly.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{"Runs audio files through the Velostra density effect, as the plug-ins would."};
    app.footer(
        "Parameters are given as a host shows them, within the ranges above. The output's extension chooses its\n"
        "type. An output that exists (audio, picture or preset) is replaced, whole or not at all.");
    // The options added below hold references to these fields, which app.parse fills in, so this
    // object has to outlive the parsing.
    Options o;
    app.add_option("inputs", o.inputs, "Audio files of any number of channels (- for standard input)");
    app.add_option("-o", o.output,
                   "The output file (one input; default: beside the input, '-velostra' added; - for standard output)")
        ->type_name("FILE");
    app.add_option("-d,--dir", o.folder,
                   "A folder for the outputs, each under its input's name (made if missing; -t changes the extension)");
    app.add_flag("--demo", o.demo, "Render the built-in demo (to velostra-demo.wav unless -o or -d says)");
    // Adds one option per entry of the parameter table, so a new parameter gets its option and
    // help here by itself. The values are taken as text and judged later by parseShown, which
    // knows each parameter's range. A help text longer than the buffer is cut.
    for (int i = 0; i < velostra::kNumParameters; ++i) {
        const velostra::ParameterInfo& p = velostra::kParameters[i];
        char help[200];
        std::snprintf(help, sizeof help, "%s, %g..%g: %s%s", p.name, p.shownMinimum, p.shownMaximum, p.description,
                      i == velostra::kParamOutput ? " (the output file is -o)" : "");
        app.add_option(optionFor(i), o.shown[i], help)->type_name("VALUE");
    }
    app.add_option("--precision", o.precision,
                   "32: the plug-ins' single-precision path with its noise; 64: the double path")
        ->check(CLI::IsMember({32, 64}))
        ->capture_default_str();
    app.add_option("--encoding", o.encoding,
                   "Sample encoding: " + encodingNames() + " (default: the input's, if the output holds it)");
    app.add_flag("--no-dither", o.noDither, "No TPDF dither for integer outputs narrower than 24 bits");
    app.add_option("--block", o.block, "Frames per processing call")
        ->check(CLI::Range(1, 1 << 20))
        ->capture_default_str();
    app.add_option("--jobs", o.jobs, "Files rendered at once (default: the processors this process may use)")
        ->check(CLI::Range(1u, 1024u));
    app.add_flag("--raw", o.raw, "The inputs are headerless samples, described by -r, -c, -e, -b and --endian");
    app.add_option("-r,--input-rate", o.rawRate, "The sample rate of --raw input, in Hz")->check(CLI::Range(1, 768000));
    app.add_option("-c,--channels", o.rawChannels, "The channels of --raw input, interleaved")
        ->check(CLI::Range(1, 1024));
    app.add_option("-e,--input-encoding", o.rawEncoding, "The samples of --raw input: signed, unsigned or float")
        ->check(CLI::IsMember({"signed", "unsigned", "float"}));
    app.add_option("-b,--bits", o.rawBits,
                   "The bits of a --raw sample: 8, 16, 24 or 32 (signed), 8 (unsigned), 32 or 64 (float)")
        ->check(CLI::IsMember({8, 16, 24, 32, 64}));
    app.add_option("--endian", o.rawEndian, "The byte order of --raw input: little (default) or big")
        ->check(CLI::IsMember({"little", "big"}));
    app.add_option("--shard", o.shard,
                   "Render only the K-th of N slices of the inputs sorted by name (K/N, K from 1), for job arrays")
        ->type_name("K/N");
    CLI::Option* preset =
        app.add_option("--preset", o.preset,
                       "Take the parameters from a preset of Velostra: VST 2 (.fxp, .fxb) or VST 3 (.vstpreset)");
    app.add_option("--program", o.program, "The program of a bank to take, from 1 (default: its current one)")
        ->check(CLI::Range(1, 1 << 20))
        ->needs(preset);
    app.add_option("--save-preset", o.savePreset,
                   "Write the parameters as a preset: VST 3 if the name ends in .vstpreset, else VST 2 (.fxp)");
    app.add_option("--plot", o.plot, "Draw the transfer curve, highpass response and a sine's spectrum (.png or .svg)");
    app.add_option("-t,--type", o.type,
                   "The container of every output, named with its extension (wav, flac, aiff, caf, ogg, mp3, ...); "
                   "of standard output (-o -): wav (a streaming header, sizes unknown) or au")
        ->type_name("TYPE");
    // Numbers as a user types them; CLI11 would also take "nan", "inf" and hexadecimal.
    const CLI::Validator decimal(
        [](const std::string& text) {
            // A validator of CLI11 answers with an empty string for a good value and with the
            // message for a bad one.
            return velostra::isDecimalNumber(text) ? std::string() : "'" + text + "' is not a number";
        },
        "", "DECIMAL");
    app.add_option("--gain", o.gain, "Gain in dB after the effect, before the output's encoding and dither")
        ->check(decimal)
        ->check(CLI::Range(-120.0, 60.0))
        ->type_name("DB");
    CLI::Option* peak = app.add_option("--normalize-peak", o.normalizePeak,
                                       "Bring each output's sample peak to DB dBFS (a second pass), after --gain")
                            ->check(decimal)
                            ->check(CLI::Range(-60.0, 0.0))
                            ->type_name("DB");
    app.add_option("--normalize-loudness", o.normalizeLoudness,
                   "Bring each output's integrated loudness to LUFS (a second pass), after --gain")
        ->check(decimal)
        ->check(CLI::Range(-60.0, 0.0))
        ->type_name("LUFS")
        ->excludes(peak);
    app.add_option("--max-true-peak", o.maxTruePeak,
                   "The most true peak, in dBTP, that a normalization's gain may bring: the lower gain is taken")
        ->check(decimal)
        ->check(CLI::Range(-60.0, 0.0))
        ->type_name("DBTP");
    // The option itself is kept, not just its value, because the value is 48000 both when nothing
    // was given and when that was typed; its count tells the two apart further down.
    o.rateOption = app.add_option("--rate", o.rate, "Sample rate of the --plot, in Hz")
                       ->check(CLI::Range(8000, 768000))
                       ->capture_default_str();
    app.add_option("--meter", o.meter,
                   "What each output is measured for: full (peaks and loudness), peak (sample and true peak) or off "
                   "(no levels; the fastest)")
        ->check(CLI::IsMember({"full", "peak", "off"}))
        ->capture_default_str();
    app.add_flag("--dual-mono", o.dualMono,
                 "Measure a mono file's loudness as heard from two speakers (3 dB more), not as one channel");
    app.add_flag("-q,--quiet", o.quiet, "No report after each file");
    app.add_flag("--json", o.json, "Report each file as a line of JSON");
    app.set_version_flag("--version", std::string("velostra-render ") + VELOSTRA_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);  // --help, --version
        std::string hint;
        // An ExtrasError means arguments were left over that no option took. The search stops at
        // the first unknown long option that has a close match, and cuts off "=VALUE" first, since
        // the value would count towards the distance.
        if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
            for (int i = 1; i < argc && hint.empty(); ++i) {
                const std::string given = argv[i];
                if (given.rfind("--", 0) == 0 && !app.get_option_no_throw(given.substr(0, given.find('=')))) {
                    const std::string closest = closestOption(app, given.substr(0, given.find('=')));
                    if (!closest.empty()) hint = "; did you mean " + closest + "?";
                }
            }
        }
        std::cerr << "velostra-render: " << e.what() << hint << "\n(velostra-render --help lists the options)\n";
        return 2;
    }

    // A preset or a picture alone is enough to do, so a run without inputs is accepted when one of
    // them is asked for.
    if (o.inputs.empty() && !o.demo && o.plot.empty() && o.savePreset.empty()) {
        std::cerr << app.help() << "\nvelostra-render: nothing to do: name input files, or --demo\n";
        return 2;
    }
    // Counts the inputs as named, before any slicing, so -o with several inputs is refused even if
    // --shard would leave one.
    if (!o.output.empty() && o.inputs.size() + (o.demo ? 1 : 0) > 1) {
        std::cerr << "velostra-render: -o names one output; for several inputs name a folder with -d\n";
        return 2;
    }
    // Must come before the checks on "-" below and before run, which look for that one spelling of
    // standard output.
    if (o.output == "/dev/stdout") o.output = "-";
    // With no file name there is no extension to choose the container from, so the type has to be
    // given.
    if (o.output == "-" && o.type != "wav" && o.type != "au") {
        std::cerr << "velostra-render: -o - (standard output) needs --type wav or --type au\n";
        return 2;
    }
    // Tries the type as the extension of a made-up name, so that the same rule decides here as for
    // real outputs. An output named with -o must then carry that extension: "x.wav" with --type
    // flac is refused.
    if (!o.type.empty() && o.output != "-") {
        try {
            containerForPath("output." + o.type, 0);
        } catch (const std::runtime_error&) {
            std::cerr << "velostra-render: --type " << o.type << " names no audio file type this can write\n";
            return 2;
        }
        if (!o.output.empty() && !hasExtension(o.output, {("." + o.type).c_str()})) {
            std::cerr << "velostra-render: -o " << o.output << " and --type " << o.type
                      << " name two types; give one (--type names a batch's)\n";
            return 2;
        }
    }
    if (o.rateOption->count() > 0 && o.plot.empty()) {
        std::cerr << "velostra-render: --rate sets the rate of the --plot; a render keeps its input's rate\n";
        return 2;
    }
    // The numbers and the encoding count as given when they are not 0 or empty. --endian has a
    // default, so its value tells nothing and its count is used; for the same reason it is missing
    // from the list of what --raw needs.
    const bool rawDescribed =
        o.rawRate || o.rawChannels || o.rawBits || !o.rawEncoding.empty() || app.get_option("--endian")->count() > 0;
    if (rawDescribed && !o.raw) {
        std::cerr << "velostra-render: -r, -c, -e, -b and --endian describe --raw input; add --raw\n";
        return 2;
    }
    if (o.raw && (!o.rawRate || !o.rawChannels || !o.rawBits || o.rawEncoding.empty())) {
        std::cerr << "velostra-render: --raw needs -r RATE, -c CHANNELS, -e signed|unsigned|float and -b BITS\n";
        return 2;
    }
    // The parser has checked the encoding and the bits one by one; this checks them as a pair. The
    // choice of the subtype in run depends on it.
    if (o.raw && ((o.rawEncoding == "signed" && o.rawBits == 64) || (o.rawEncoding == "unsigned" && o.rawBits != 8) ||
                  (o.rawEncoding == "float" && o.rawBits != 32 && o.rawBits != 64))) {
        std::cerr << "velostra-render: -e " << o.rawEncoding << " -b " << o.rawBits
                  << " is no raw format this reads: signed takes 8, 16, 24 or 32 bits, unsigned 8, float 32 or 64\n";
        return 2;
    }
    if (o.maxTruePeak && !o.normalizePeak && !o.normalizeLoudness) {
        std::cerr << "velostra-render: --max-true-peak caps the gain of --normalize-peak or --normalize-loudness; "
                     "give one of them\n";
        return 2;
    }
    if (!o.output.empty() && !o.folder.empty()) {
        std::cerr << "velostra-render: give -o or -d, not both\n";
        return 2;
    }
    try {
        return run(o);
    } catch (const std::invalid_argument& e) {
        std::cerr << "velostra-render: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "velostra-render: " << e.what() << "\n";
        return 1;
    }
}
