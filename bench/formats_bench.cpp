// ns per stereo frame through each plug-in format's binary interface, in one run: the VST 2 in
// calls of 16, 64, 512 and 4096 frames in both precisions at two settings (Density 0.7 / Highpass
// 0.3, saturating, and Density 0 / Highpass 0, expanding) on music, and at the first setting on
// music with quiet passages and on silence, beside the division floor of each (x_floor: the
// ratio) and in cycles at the clock a chain of additions measures; and of one process call of 512
// frames: the VST 2 library, the VST 3 without parameter changes and with 8 changes a block (which
// split the block into 9 calls of the core), and the CLAP. 32-bit, Density 0.7, Highpass 0.3, 48
// kHz. Every call takes the next window of a programme (programme.h).
//   velostra_formats_bench [--vst2=LIBRARY ...] [benchmark flags]
// Each --vst2 library (a build's Velostra.so, for a before and after in one run) gets the table
// of blocks, named #1, #2, ... in the order given; without one, this build's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "clap_host.h"
#include "division_floor.h"
#include "programme.h"
#include "vst3_host.h"
#include "vst_host.h"

namespace {

constexpr int kFrames = 512;

using bench::Material;

// A host's buffers for calls of kFrames: its inputs filled from the next window of music before
// each call, as a host copies its tracks in, and its outputs.
struct Buffers {
    bench::Programme<float> programme{Material::kMusic, kFrames};
    std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    void next() {
        programme.next(kFrames);
        std::copy_n(programme.left(), kFrames, in[0].begin());
        std::copy_n(programme.right(), kFrames, in[1].begin());
    }
    std::vector<float*> ins() { return {in[0].data(), in[1].data()}; }
    std::vector<float*> outs() { return {out[0].data(), out[1].data()}; }
};

void perFrame(benchmark::State& state) {
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The division floor of a setting in the same run, ns per stereo frame: its divisions for each of
// the two samples (five saturating, four expanding), back to back in the widest vector; the best
// of ten tries.
double floorPerFrame(int divisionsPerSample) {
    constexpr long kFrames = 65536;
    double best = 1e300;
    for (int run = 0; run < 10; ++run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench::divideBackToBack(static_cast<long>(divisionsPerSample) * 2 * kFrames));
        best =
            std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    return best / kFrames;
}

const double kCyclesPerNs = bench::cyclesPerNanosecond();

// The VST 2 library in calls of `block` frames, 32- or 64-bit, at setting 0 (Density 0.7,
// Highpass 0.3) or 1 (Density 0, Highpass 0), on a material, and its ratio to the floor: the
// table the engine's speed is judged by. The calls read the programme in place, as a host
// passes its own buffers.
template <typename Sample>
void vst2Blocks(benchmark::State& state, const std::string& libraryPath) {
    const int block = static_cast<int>(state.range(0));
    const bool saturating = state.range(1) == 0;
    bench::Programme<Sample> programme(static_cast<Material>(state.range(2)), block);
    vsthost::PluginLibrary library(libraryPath);
    vsthost::Effect effect(library);
    effect.setSampleRate(48000.0f);
    effect.setParameter(0, saturating ? 0.7f : 0.0f);
    effect.setParameter(1, saturating ? 0.3f : 0.0f);
    effect.resume();
    std::vector<std::vector<Sample>> out(2, std::vector<Sample>(block));
    Sample* outs[] = {out[0].data(), out[1].data()};
    AEffect* e = effect.record();
    const double floor = floorPerFrame(saturating ? 5 : 4);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        programme.next(block);
        Sample* ins[] = {const_cast<Sample*>(programme.left()), const_cast<Sample*>(programme.right())};
        if constexpr (sizeof(Sample) == 4) {
            e->processReplacing(e, ins, outs, block);
        } else {
            e->processDoubleReplacing(e, ins, outs, block);
        }
        benchmark::DoNotOptimize(out[0].data());
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations() * block);
    state.counters["ns_per_frame"] = ns;
    state.counters["floor_ns"] = floor;
    state.counters["x_floor"] = ns / floor;
    state.counters["cycles_per_frame"] = ns * kCyclesPerNs;
}

void vst2(benchmark::State& state) {
    vsthost::PluginLibrary library(VELOSTRA_VST_PLUGIN);
    vsthost::Effect effect(library);
    effect.setSampleRate(48000.0f);
    effect.setParameter(0, 0.7f);
    effect.setParameter(1, 0.3f);
    effect.resume();
    Buffers b;
    std::vector<float*> ins = b.ins(), outs = b.outs();
    AEffect* e = effect.record();
    for (auto _ : state) {
        b.next();
        e->processReplacing(e, ins.data(), outs.data(), kFrames);
        benchmark::DoNotOptimize(b.out[0].data());
    }
    perFrame(state);
}

void vst3(benchmark::State& state) {
    using namespace Steinberg::Vst;
    vst3host::Module module(VELOSTRA_VST3_BINARY);
    vst3host::Plugin plugin(module);
    plugin.start(48000.0, kSample32);
    vst3host::ParamChanges start;
    start.add(0, {{0, 0.7}});
    start.add(1, {{0, 0.3}});
    Buffers b;
    const std::vector<float*> ins = b.ins(), outs = b.outs();
    vst3host::process<float>(plugin.processor, ins, outs, kFrames, &start);
    // Changes that keep the setting: the cost is the splitting alone.
    vst3host::ParamChanges eight;
    std::vector<vst3host::Point> points;
    for (int k = 1; k <= 4; ++k) points.push_back({k * kFrames / 5, 0.3});
    eight.add(1, points);
    points.clear();
    for (int k = 1; k <= 4; ++k) points.push_back({k * kFrames / 5 + 7, 0.7});
    eight.add(0, points);
    vst3host::ParamChanges* changes = state.range(0) ? &eight : nullptr;
    for (auto _ : state) {
        b.next();
        vst3host::process<float>(plugin.processor, ins, outs, kFrames, changes);
        benchmark::DoNotOptimize(b.out[0].data());
    }
    perFrame(state);
}

void clap(benchmark::State& state) {
    claphost::Module module(VELOSTRA_CLAP_BINARY);
    claphost::Host host;
    claphost::Plugin plugin(module, host);
    plugin.activate(48000.0, 1, kFrames);
    Buffers b;
    const std::vector<float*> ins = b.ins(), outs = b.outs();
    const claphost::Events start({{0, 0, 0.7}, {1, 0, 0.3}});
    claphost::process<float>(plugin.plugin, ins, outs, kFrames, &start);
    for (auto _ : state) {
        b.next();
        claphost::process<float>(plugin.plugin, ins, outs, kFrames);
        benchmark::DoNotOptimize(b.out[0].data());
    }
    perFrame(state);
}

}  // namespace

BENCHMARK(vst2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(vst3)->ArgName("changes_per_block")->Arg(0)->Arg(8)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(clap)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    std::vector<std::string> libraries;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--vst2=", 0) == 0) {
            libraries.push_back(a.substr(7));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (libraries.empty()) libraries.push_back(VELOSTRA_VST_PLUGIN);
    benchmark::Initialize(&argc, argv);
    for (size_t k = 0; k < libraries.size(); ++k) {
        const std::string& library = libraries[k];
        const std::string label = libraries.size() > 1 ? "#" + std::to_string(k + 1) : "";
        for (auto* b :
             {benchmark::RegisterBenchmark(("vst2Blocks<float>" + label).c_str(), vst2Blocks<float>, library),
              benchmark::RegisterBenchmark(("vst2Blocks<double>" + label).c_str(), vst2Blocks<double>, library)}) {
            b->ArgNames({"block", "setting", "material"})
                ->ArgsProduct({{16, 64, 512, 4096}, {0, 1}, {static_cast<int>(Material::kMusic)}})
                ->ArgsProduct({{16, 64, 512, 4096},
                               {0},
                               {static_cast<int>(Material::kQuietPassages), static_cast<int>(Material::kSilence)}});
            b->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
