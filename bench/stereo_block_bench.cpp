// ns per stereo frame of a VST processing call, 512-frame blocks at 48 kHz: every compiled path
// and the frame-by-frame formulation, for Density 0, 0.1, 0.2, 0.22 and 0.7 and Highpass 0 and
// 0.3, in both precisions; beside them the division floor of each setting, measured in the same
// run: only the divisions the setting's drive curve needs, back to back in the widest vector the
// processor has. Then the cost per frame against the block size, in the default floating-point
// mode and under the flush-to-zero a host may leave, and on music, music with quiet passages and
// silence. A table of the ratios closes the run. Every call takes the next window of a programme
// (programme.h). Figures vary between runs on a shared machine: compare those of one run, and pin it to one
// core (taskset -c 2 ...).
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "division_floor.h"
#include "programme.h"
#include "stereo_block.h"

namespace {

using velostra::SimdPath;

constexpr int kDensities[] = {0, 10, 20, 22, 70};  // hundredths
constexpr int kHighpasses[] = {0, 30};
constexpr int kBlock = 512;

enum Implementation { kFrameByFrame, kSse2, kAvx2 };
const char* const kImplementationNames[] = {"frame-by-frame", "sse2", "avx2"};

float densityOf(int hundredths) { return static_cast<float>(hundredths) / 100.0f; }

// The divisions per sample of a setting: the saturator's five above neutral drive (Density 0.2 as
// a float is a little above it), the expander's four below.
int divisionsPerSample(int densityHundredths) {
    const double drive = static_cast<double>(densityOf(densityHundredths)) * 5.0;
    return drive > 1.0 ? 5 : drive < 1.0 ? 4 : 0;
}

using bench::Material;

// A programme's calls of `block` frames into a host's output buffers.
template <typename Sample>
struct Signal {
    bench::Programme<Sample> programme;
    std::vector<Sample> outL, outR;
    Signal(Material material, int block) : programme(material, block), outL(block), outR(block) {}
};

void perFrame(benchmark::State& state, int64_t frames) {
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Sample>
void stereoBlock(benchmark::State& state) {
    const auto implementation = static_cast<Implementation>(state.range(0));
    const float density = densityOf(static_cast<int>(state.range(1))),
                highpass = static_cast<float>(state.range(2)) / 100.0f;
    const velostra::ParameterSet parameters(density, highpass, 1.0f, 1.0f);
    Signal<Sample> s(Material::kMusic, kBlock);
    velostra::ChannelState left{0.0, 4000000000u}, right{0.0, 3000000000u};
    Sample* out[] = {s.outL.data(), s.outR.data()};
    for (auto _ : state) {
        s.programme.next(kBlock);
        const Sample* in[] = {s.programme.left(), s.programme.right()};
        if (implementation == kFrameByFrame) {
            velostra::processStereoBlockFrameByFrame(parameters, 48000.0f, {left, right}, in, out, kBlock);
        } else {
            const SimdPath path = implementation == kAvx2 ? SimdPath::kAvx2 : SimdPath::kSse2;
            velostra::processStereoBlock(path, parameters, 48000.0f, {left, right}, in, out, kBlock);
        }
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
    perFrame(state, kBlock);
}

// The floor of a setting's divisions in the widest vector (sse2 0) or in SSE2's (sse2 1), whose
// path is measured against it.
void divisionFloor(benchmark::State& state) {
    const int divisions = static_cast<int>(state.range(0));
    const bool sse2 = state.range(1) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(bench::divideBackToBack(divisions * 2 * kBlock, sse2));
    perFrame(state, kBlock);
}

// The best path in calls of `block` frames, 65536 frames per iteration, on a material, with the
// thread in the default floating-point mode or, as many hosts leave it, with flush-to-zero and
// denormals-are-zero on (which each call then sets aside and restores).
void blockSize(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const auto material = static_cast<Material>(state.range(2));
    const unsigned saved = _mm_getcsr();
    if (state.range(1)) _mm_setcsr(saved | 0x8040u);
    constexpr int kFrames = 65536;
    const velostra::ParameterSet parameters(0.7f, 0.3f, 1.0f, 1.0f);
    Signal<float> s(material, block);
    velostra::ChannelState left{0.0, 4000000000u}, right{0.0, 3000000000u};
    float* out[] = {s.outL.data(), s.outR.data()};
    for (auto _ : state) {
        for (int first = 0; first < kFrames; first += block) {
            s.programme.next(block);
            const float* in[] = {s.programme.left(), s.programme.right()};
            velostra::processStereoBlock(parameters, 48000.0f, {left, right}, in, out, block);
        }
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
    _mm_setcsr(saved);
    perFrame(state, kFrames);
}

// Keeps each benchmark's median and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            const auto counter = run.counters.find("ns_per_frame");
            if (counter != run.counters.end()) {  // seconds per frame
                medians_[run.run_name.function_name + "/" + run.run_name.args] = counter->second * 1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Table() const {
        const double ghz = bench::cyclesPerNanosecond();
        std::printf(
            "\nns per stereo frame (median), ratio to the division floor of the path's vector width, speed-up over "
            "frame by frame;\n"
            "cycles per frame at the clock a dependent chain of additions measures: %.2f GHz\n",
            ghz);
        for (const char* precision : {"float", "double"}) {
            for (int density : kDensities) {
                for (int highpass : kHighpasses) {
                    const std::string divisions = "divisions_per_sample:" + std::to_string(divisionsPerSample(density));
                    const double floor = find("divisionFloor", divisions + "/sse2:0");
                    const double sse2Floor = find("divisionFloor", divisions + "/sse2:1");
                    const double plain =
                        find(std::string("stereoBlock<") + precision + ">", args(kFrameByFrame, density, highpass));
                    std::printf("%-6s density %.2f highpass %.1f  floor %5.2f (SSE2 %5.2f)  frame-by-frame %6.2f",
                                precision, density / 100.0, highpass / 100.0, floor, sse2Floor, plain);
                    for (Implementation i : {kSse2, kAvx2}) {
                        const double ns =
                            find(std::string("stereoBlock<") + precision + ">", args(i, density, highpass));
                        // Each path against the floor of its own vector width.
                        const double own = i == kSse2 ? sse2Floor : floor;
                        if (ns > 0)
                            std::printf("  %s %5.2f = %5.1f cycles (%.2fx floor, %.1fx)", kImplementationNames[i], ns,
                                        ns * ghz, ns / own, plain / ns);
                    }
                    std::printf("\n");
                }
            }
        }
        std::printf(
            "\nns per stereo frame of the best path (median), 32-bit, Density 0.7, Highpass 0.3, by material\n");
        for (int block : {16, 64, 512, 4096}) {
            const double music = find("blockSize", material(block, Material::kMusic));
            std::printf("%5d frames  music %5.2f", block, music);
            for (Material m : {Material::kQuietPassages, Material::kSilence}) {
                const double ns = find("blockSize", material(block, m));
                std::printf("  %s %5.2f (%.2fx music)", bench::materialName(m), ns, ns / music);
            }
            std::printf("\n");
        }
    }

private:
    static std::string args(int implementation, int density, int highpass) {
        return "implementation:" + std::to_string(implementation) + "/density_x100:" + std::to_string(density) +
               "/highpass_x100:" + std::to_string(highpass);
    }
    static std::string material(int block, Material m) {
        return "frames:" + std::to_string(block) + "/host_ftz_daz:0/material:" + std::to_string(static_cast<int>(m));
    }
    double find(const std::string& function, const std::string& arguments) const {
        const auto it = medians_.find(function + "/" + arguments);
        return it == medians_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> medians_;
};

void settings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"implementation", "density_x100", "highpass_x100"});
    for (int implementation : {kFrameByFrame, kSse2, kAvx2}) {
        if (implementation == kAvx2 && !velostra::simdPathAvailable(SimdPath::kAvx2)) continue;
        for (int density : kDensities)
            for (int highpass : kHighpasses) b->Args({implementation, density, highpass});
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("stereoBlock<float>", stereoBlock<float>)
        ->Apply(settings)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("stereoBlock<double>", stereoBlock<double>)
        ->Apply(settings)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("divisionFloor", divisionFloor)
        ->ArgNames({"divisions_per_sample", "sse2"})
        ->ArgsProduct({{4, 5}, {0, 1}})
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("blockSize", blockSize)
        ->ArgNames({"frames", "host_ftz_daz", "material"})
        ->ArgsProduct({{1, 16, 64, 512, 4096, 65536}, {0, 1}, {static_cast<int>(Material::kMusic)}})
        ->ArgsProduct({{16, 64, 512, 4096},
                       {0},
                       {static_cast<int>(Material::kQuietPassages), static_cast<int>(Material::kSilence)}})
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Table();
    benchmark::Shutdown();
}
