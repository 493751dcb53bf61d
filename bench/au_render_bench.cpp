// ns per frame and per channel-sample of an Audio Unit render through the host calls: stereo, one
// buffer per channel, 512 frames at 48 kHz, in place, with the kernels' extended-precision noise.
// The VST's 32-bit path costs half its ns per stereo frame per channel-sample (velostra_bench).
#include <benchmark/benchmark.h>

#include <cmath>

#include "au_host.h"

namespace {

void auRender(benchmark::State& state) {
    constexpr UInt32 kFrames = 512;
    auhost::Unit unit;
    unit.setFormats(2, false, 48000.0);
    unit.initialize();
    unit.setParameter(0, static_cast<float>(state.range(0)) / 10.0f * 5.0f - 1.0f);  // Density as the VST's 0..1
    unit.setParameter(1, static_cast<float>(state.range(1)) / 10.0f);
    auhost::Planar in(2, std::vector<float>(kFrames * 1024)), out;
    for (size_t i = 0; i < in[0].size(); ++i) {
        in[0][i] = static_cast<float>(0.6 * std::sin(i * 0.05));
        in[1][i] = static_cast<float>(0.5 * std::sin(i * 0.031 + 1.0));
    }
    unit.setInput(in);
    size_t rendered = 0;
    for (auto _ : state) {
        if (rendered + kFrames > in[0].size()) {
            state.PauseTiming();
            unit.setInput(in);
            rendered = 0;
            state.ResumeTiming();
        }
        unit.render(kFrames, out);
        rendered += kFrames;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_channel_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFrames * 2),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(auRender)
    ->ArgNames({"density_x10", "highpass_x10"})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({7, 0})
    ->Args({7, 3})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
