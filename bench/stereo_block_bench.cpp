// ns per stereo frame of one processing call: 512-frame blocks at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "stereo_block.h"

namespace {

template <typename Sample>
void stereoBlock(benchmark::State& state) {
    constexpr int kFrames = 512;
    const float density = static_cast<float>(state.range(0)) / 10.0f;
    const float highpass = static_cast<float>(state.range(1)) / 10.0f;
    const velostra::ParameterSet parameters(density, highpass, 1.0f, 1.0f);
    std::vector<Sample> l(kFrames), r(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        l[i] = static_cast<Sample>(0.6 * std::sin(i * 0.05));
        r[i] = static_cast<Sample>(0.5 * std::sin(i * 0.031 + 1.0));
    }
    velostra::ChannelState left{0.0, 4000000000u}, right{0.0, 3000000000u};
    const Sample* in[] = {l.data(), r.data()};
    Sample* out[] = {outL.data(), outR.data()};
    for (auto _ : state) {
        velostra::processStereoBlock(parameters, 48000.0f, {left, right}, in, out, kFrames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kFrames),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void densitiesAndHighpass(benchmark::internal::Benchmark* b) {
    b->ArgNames({"density_x10", "highpass_x10"});
    for (int density : {0, 1, 2, 7})
        for (int highpass : {0, 3}) b->Args({density, highpass});
}

}  // namespace

BENCHMARK_TEMPLATE(stereoBlock, float)->Apply(densitiesAndHighpass);
BENCHMARK_TEMPLATE(stereoBlock, double)->Apply(densitiesAndHighpass);

BENCHMARK_MAIN();
