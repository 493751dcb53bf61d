#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "noise_seeds.h"
#include "parameter_set.h"

namespace velostra::render {

// Headerless input: what a header would have said.
struct RawInput {
    int sampleRate = 0, channels = 0;
    int format = 0;  // libsndfile's SF_FORMAT_RAW with the subtype and byte order
};

// What the output's samples are measured for: the sample and true peak with the loudness (EBU R
// 128), the two peaks alone, or nothing (the fastest render; the report then gives no levels).
enum class Meter { kFull, kPeak, kOff };

// The meter's name as --meter and the reports give it: "full", "peak" or "off".
const char* meterName(Meter meter);
// The meter of one of those names; kFull for any other (the callers have checked the name).
Meter meterNamed(const std::string& name);

struct RenderSettings {
    ParameterSet::Values parameters = ParameterSet::defaults();  // the plug-in's 0..1 values
    int precision = 32;      // 32: the plug-ins' single-precision path with its noise; 64: the double path
    std::string encoding;    // empty: the input's where the output holds it, else the output's best
    bool dither = true;      // TPDF dither for integer outputs narrower than 24 bits
    int blockFrames = 512;   // frames per processing call
    std::string streamType;  // the container for standard output: "wav" or "au"
    double gainDb = 0.0;     // after the effect, before the output's encoding: its bits stay the plug-in's at 0
    std::optional<double> normalizeTo;  // a sample peak in dBFS, or with normalizeLoudness a loudness in LUFS
    bool normalizeLoudness = false;
    std::optional<double> maxTruePeakDb;  // the most true peak a normalization's gain may bring, in dBTP
    bool measureOnly = false;             // the figures without a file: the first pass of a normalization
    std::optional<RawInput> raw;          // every input headerless samples of this form
    bool dualMono = false;                // a mono file's loudness as of two speakers (3 dB more), not one channel
    Meter meter = Meter::kFull;           // the output's; a normalization's first pass measures what it needs
    NoiseSeeds seeds = runtimeSeeds();    // every file starts from these, as new instances would
};

// The most gain a normalization may apply, --gain included: past it the output is silence or its
// noise floor, which normalizing would raise into a loud hiss.
constexpr double kMostNormalizingGainDb = 60.0;

// What became of one file.
struct FileReport {
    std::string input, output;  // an empty input is the built-in demo
    bool ok = false;
    std::string error;
    int sampleRate = 0;
    int64_t frames = 0;          // as read and rendered
    bool truncated = false;      // the input's header promised more frames than it held
    int64_t promisedFrames = 0;  // as many as its header promised
    std::string encoding;
    bool dithered = false;
    double peak = 0.0;             // the largest magnitude the file holds, full scale being 1
    int64_t atFullScale = 0;       // samples at or beyond full scale
    int64_t clipped = 0;           // samples an integer output had to clip
    Meter meter = Meter::kFull;    // what the output was measured for; with kOff none of the levels below
    bool loudnessMeasured = true;  // false at rates too low for the meter, or with a meter that leaves it out
    double loudnessLufs = 0.0;     // integrated, EBU R 128; -inf for silence or less than 400 ms
    double loudnessRangeLu = 0.0;
    double truePeak = 0.0;                     // linear, full scale being 1
    double gainDb = 0.0;                       // the gain applied, --gain and a normalization's together
    bool gainCappedByTruePeak = false;         // the normalization's gain was lowered to keep the true peak
    std::vector<std::string> droppedMetadata;  // what of the input's metadata the output could not hold
    double seconds = 0.0;
};

// Called now and then with the share of the input done so far, 0..1.
using Progress = std::function<void(double)>;

// Renders `inputPath` (or the built-in demo when it is empty; "-" is standard input) into
// `outputPath` ("-": standard output, in settings.streamType) through the effect
// as one fresh instance. Writes to a temporary file beside the output, reads it back, and renames
// it, so a failure leaves no partial file and an old file as it was. Never throws: what went
// wrong is in the report, said for the user.
FileReport renderFile(const std::string& inputPath, const std::string& outputPath, const RenderSettings& settings,
                      const Progress& progress = {});

}  // namespace velostra::render
