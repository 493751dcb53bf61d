// The extension under the velostra package: the core's stereo block over NumPy arrays, and the
// renderer's job for files. What a Python caller sees (names, checks, documentation) is the
// package's own Python (velostra/__init__.py); this only translates.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel_state.h"
#include "glibc_rand.h"
#include "output_format.h"
#include "parameter_set.h"
#include "parameters.h"
#include "render_job.h"
#include "report.h"
#include "stereo_block.h"

namespace py = pybind11;

namespace velostra::python {
namespace {

using Values = ParameterSet::Values;

// Where an instance's noise states come from: the runtime's rand(), as a new plug-in instance
// draws them; glibc's sequence after srand(seed); or the two states given.
struct Seed {
    int kind = 0;  // 0: the runtime's draws, 1: a seed of glibc's generator, 2: the two states
    uint32_t first = 0, second = 0;

    // The states of a new instance per pair, in order, without allocating.
    void start(std::vector<ChannelState>& states) const {
        std::optional<GlibcRand> generator;
        if (kind == 1) generator.emplace(first);
        for (size_t k = 0; k < states.size(); ++k) {
            states[k].highpassMemory = 0.0;
            states[k].noiseState = kind == 2   ? (k % 2 ? second : first)
                                   : generator ? drawNoiseSeed([&] { return generator->next(); })
                                               : drawNoiseSeed([] { return std::rand(); });
        }
    }

    render::NoiseSeeds seeds() const {
        if (kind == 1) {
            auto generator = std::make_shared<GlibcRand>(first);
            return render::drawnSeeds([generator] { return generator->next(); });
        }
        if (kind == 2) {
            const uint32_t l = first, r = second;
            return [l, r](size_t k) { return k % 2 ? r : l; };
        }
        return render::runtimeSeeds();
    }
};

// One instance per pair of channels, as the renderer runs them, serialised by a lock of its own:
// the interpreter's lock is released while the samples are processed.
class Engine {
public:
    explicit Engine(Seed seed) : seed_(seed) {}

    template <typename Sample>
    py::array_t<Sample> process(const py::array_t<Sample, py::array::c_style>& audio, double rate, const Values& values,
                                bool reset) {
        if (audio.ndim() != 2) throw std::invalid_argument("the audio is not (channels, frames)");
        if (!(std::isfinite(static_cast<float>(rate)) && static_cast<float>(rate) > 0.0f)) {
            throw std::invalid_argument("sample_rate must be a positive, finite number of Hz, not " +
                                        std::string(py::repr(py::float_(rate))));
        }
        const auto channels = static_cast<size_t>(audio.shape(0));
        const auto frames = static_cast<size_t>(audio.shape(1));
        py::array_t<Sample> out({audio.shape(0), audio.shape(1)});
        const Sample* in = audio.data();
        Sample* written = out.mutable_data();
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(mutex_);
            const size_t states = 2 * ((channels + 1) / 2);
            if (!reset && started_ && channels_ != channels) {
                throw std::invalid_argument("reset=False continues the last call's " + std::to_string(channels_) +
                                            " channels; this one has " + std::to_string(channels));
            }
            if (reset || !started_) {
                // Each reset starts anew, as a new instance: drawn afresh from the runtime, or
                // from the seed's first draws again.
                states_.resize(states);
                seed_.start(states_);
                started_ = true;
                channels_ = channels;
            }
            const ParameterSet parameters(values);
            for (size_t first = 0; first < channels; first += 2) {
                const bool pair = first + 1 < channels;
                run(parameters, static_cast<float>(rate), states_[first], states_[first + 1], in + first * frames,
                    pair ? in + (first + 1) * frames : nullptr, written + first * frames,
                    pair ? written + (first + 1) * frames : nullptr, frames);
            }
        }
        return out;
    }

private:
    // A pair's frames through the stereo block; a channel alone feeds both inputs, its second
    // output going to scratch that is never read.
    template <typename Sample>
    void run(const ParameterSet& parameters, float rate, ChannelState& l, ChannelState& r, const Sample* inL,
             const Sample* inR, Sample* outL, Sample* outR, size_t frames) {
        std::vector<Sample>& scratch = scratchFor<Sample>();
        const size_t most = outR ? size_t{1} << 24 : scratch.size();
        for (size_t start = 0; start < frames; start += most) {
            const auto n = static_cast<int32_t>(std::min(most, frames - start));
            const Sample* in[] = {inL + start, (inR ? inR : inL) + start};
            Sample* out[] = {outL + start, outR ? outR + start : scratch.data()};
            processStereoBlock(parameters, rate, {l, r}, in, out, n);
        }
    }

    template <typename Sample>
    std::vector<Sample>& scratchFor() {
        if constexpr (std::is_same_v<Sample, float>) {
            return scratch32_;
        } else {
            return scratch64_;
        }
    }

    Seed seed_;
    std::mutex mutex_;
    bool started_ = false;
    size_t channels_ = 0;
    std::vector<ChannelState> states_;
    std::vector<float> scratch32_ = std::vector<float>(4096);
    std::vector<double> scratch64_ = std::vector<double>(4096);
};

// The renderer's job for one file, with velostra-render's settings; its JSON report.
std::string renderFile(const std::string& input, const std::string& output, const Values& values, int precision,
                       const std::string& encoding, bool dither, int block, double gainDb,
                       std::optional<double> normalizeTo, bool normalizeLoudness, std::optional<double> maxTruePeak,
                       bool dualMono, const std::string& meter, Seed seed) {
    render::RenderSettings settings;
    settings.parameters = values;
    settings.precision = precision;
    settings.encoding = encoding;
    settings.dither = dither;
    settings.blockFrames = block;
    settings.gainDb = gainDb;
    settings.normalizeTo = normalizeTo;
    settings.normalizeLoudness = normalizeLoudness;
    settings.maxTruePeakDb = maxTruePeak;
    settings.dualMono = dualMono;
    settings.meter = render::meterNamed(meter);  // the Python layer has checked the name
    settings.seeds = seed.seeds();
    render::FileReport report;
    {
        const py::gil_scoped_release unlocked;
        report = render::renderFile(input, output, settings);
    }
    return render::reportJson(report, settings);
}

}  // namespace
}  // namespace velostra::python

PYBIND11_MODULE(_velostra, m) {
    using namespace velostra;
    using namespace velostra::python;
    m.attr("VERSION") = VELOSTRA_VERSION;
    m.def("parameters", [] {
        py::list rows;
        for (int i = 0; i < kNumParameters; ++i) {
            const ParameterInfo& p = kParameters[i];
            rows.append(py::make_tuple(p.symbol, p.name, p.description, shownInDouble(i, p.defaultValue),
                                       p.shownMinimum, p.shownMaximum));
        }
        return rows;
    });
    m.def("is_encoding_name", &render::isEncodingName);
    m.def("encoding_names", &render::encodingNames);
    m.def("stored_value", [](int index, double shown) { return storedValue(index, shown); });
    m.def("glibc_draws", [](uint32_t seed, int count) {
        GlibcRand generator(seed);
        std::vector<int> draws(static_cast<size_t>(count));
        for (int& d : draws) d = generator.next();
        return draws;
    });
    py::class_<Seed>(m, "Seed").def(py::init<int, uint32_t, uint32_t>());
    py::class_<Engine>(m, "Engine")
        .def(py::init<Seed>())
        .def("process", &Engine::process<float>)
        .def("process", &Engine::process<double>);
    m.def("render_file", &renderFile);
}
