// The block engine against the frame-by-frame formulation, bit for bit, on calls decoded from the
// fuzzer's bytes: any parameter values and sample rate, both precisions, the Audio Unit's single
// channel at strides 1 and 2, calls of any length up to a few tiles, in place or not, and samples of
// every kind (subnormal, tiny, huge, infinite, NaN with any payload). The outputs and the states
// after each call must be the same on every compiled path the processor has; the first difference
// aborts. Natively under libFuzzer; on aarch64 under random_driver.cpp, run in qemu.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "single_channel_block.h"
#include "stereo_block.h"

using namespace velostra;

namespace {

// A quarter of the samples are edge values, a quarter raw bit patterns and half lie in -2..2. The
// edges are cast to Sample, so one entry can test different things: 1e-40 is subnormal as a float
// but normal as a double, and 5e-324 turns into 0 as a float. When the bytes run out, the choice
// falls to 0 and picks the first edge, so the rest of a block is 0.0.
template <typename Sample>
Sample anySample(FuzzedDataProvider& in) {
    static constexpr double kEdges[] = {0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        1.18e-23,
                                        -1.17e-23,
                                        1e-40,
                                        5e-324,
                                        1e200,
                                        -1e200,
                                        1.5,
                                        0.7,
                                        __builtin_inf(),
                                        -__builtin_inf(),
                                        __builtin_nan(""),
                                        -__builtin_nan("")};
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return static_cast<Sample>(in.PickValueInArray(kEdges));
        case 1: {  // any bits, NaN payloads among them
            Sample x;
            if constexpr (sizeof(Sample) == 4) {
                const uint32_t bits = in.ConsumeIntegral<uint32_t>();
                // Copying the bits, rather than converting a number, is what lets any NaN payload
                // through.
                std::memcpy(&x, &bits, sizeof x);
            } else {
                const uint64_t bits = in.ConsumeIntegral<uint64_t>();
                std::memcpy(&x, &bits, sizeof x);
            }
            return x;
        }
        default: return static_cast<Sample>(in.ConsumeFloatingPointInRange<double>(-2.0, 2.0));
    }
}

// The list holds 0.2f with the floats directly below and above it, a subnormal, and two values
// outside 0..1. The other half of the draws are finite, so no setting is infinite or NaN.
float anySetting(FuzzedDataProvider& in) {
    static constexpr float kEdges[] = {0.0f, 0.2f, 0.19999999f, 0.20000002f, 1.0f, 0.5f, 1e-39f, -0.5f, 7.0f};
    return in.ConsumeBool() ? in.PickValueInArray(kEdges) : in.ConsumeFloatingPoint<float>();
}

// Comparing bytes tells 0.0 from -0.0 and accepts a NaN that matches in every bit; == would do the
// opposite in both cases. The test for empty keeps null pointers away from memcmp when a call has
// 0 frames.
template <typename Sample>
bool sameBits(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0);
}

// Compared field by field so that any padding in the struct plays no part. The memory is compared
// as bits, for the same reasons as the samples.
bool sameState(const ChannelState& a, const ChannelState& b) {
    return std::memcmp(&a.highpassMemory, &b.highpassMemory, sizeof(double)) == 0 && a.noiseState == b.noiseState;
}

[[noreturn]] void differs(const char* what, SimdPath path) {
    std::fprintf(stderr, "%s differ on the %s path from the frame-by-frame formulation\n", what, simdPathName(path));
    std::abort();
}

// The channel states that last through all calls of one input: one pair for the frame-by-frame
// reference and one pair for each compiled path, all starting equal. Every path advances its own
// pair, so a state that drifts is carried into the next call. The two channels start with
// different noise states, so code that mixes them up gives different results.
struct Run {
    ChannelState reference[2] = {{0.0, 4000000000u}, {0.0, 123456789u}};
    ChannelState paths[std::size(kCompiledSimdPaths)][2];
    Run() {
        for (auto& p : paths) std::copy(std::begin(reference), std::end(reference), p);
    }
};

template <typename Sample>
void stereoCall(FuzzedDataProvider& in, Run& run, const ParameterSet& p, float rate, int32_t frames) {
    const bool inPlace = in.ConsumeBool();
    std::vector<Sample> input[2];
    for (auto& channel : input) {
        channel.resize(static_cast<size_t>(frames));
        for (auto& x : channel) x = anySample<Sample>(in);
    }
    std::vector<Sample> want[2] = {std::vector<Sample>(input[0].size()), std::vector<Sample>(input[1].size())};
    const Sample* ins[] = {input[0].data(), input[1].data()};
    Sample* wants[] = {want[0].data(), want[1].data()};
    // Runs once, ahead of the loop, because it advances the reference states. Inside the loop they
    // would move on once per path and no longer match.
    processStereoBlockFrameByFrame(p, rate, {run.reference[0], run.reference[1]}, ins, wants, frames);
    for (size_t k = 0; k < std::size(kCompiledSimdPaths); ++k) {
        const SimdPath path = kCompiledSimdPaths[k];
        // A path can be compiled in and still not run on this processor.
        if (!simdPathAvailable(path)) continue;
        std::vector<Sample> got[2] = {input[0], input[1]};  // in place, the outputs are the inputs
        if (!inPlace) {
            // The reference outputs start at 0 and these at -7, so a frame that neither side
            // writes shows up as a difference. In place there is no such fill, since the outputs
            // have to hold the input.
            for (auto& g : got) std::fill(g.begin(), g.end(), Sample(-7));
        }
        Sample* gots[] = {got[0].data(), got[1].data()};
        processStereoBlock(path, p, rate, {run.paths[k][0], run.paths[k][1]}, inPlace ? gots : ins, gots, frames);
        if (!sameBits(got[0], want[0]) || !sameBits(got[1], want[1])) differs("stereo outputs", path);
        // Checked after each call, so a wrong state is reported in the call that caused it and not
        // by some later output.
        if (!sameState(run.paths[k][0], run.reference[0]) || !sameState(run.paths[k][1], run.reference[1]))
            differs("stereo states", path);
    }
}

// Works on channel 0 of the same states as the stereo calls, so an input can switch between both
// kinds of call and each picks up where the other left off. The coefficients are computed once and
// shared, so only the processing itself is compared.
void singleCall(FuzzedDataProvider& in, Run& run, float rate, int32_t frames) {
    float published[kNumParameters];
    for (float& v : published) v = anySetting(in);
    const BlockCoefficients c = computeAudioUnitBlockCoefficients(published, rate);
    const uint32_t stride = in.ConsumeBool() ? 2 : 1;
    // With 3 frames at stride 2 the buffer has 6 samples, and the channel's own are at 0, 2 and 4.
    // want and got both start as copies of the whole input and are compared in full, so a path
    // that writes to a sample in between is caught.
    std::vector<float> input(static_cast<size_t>(frames) * stride);
    for (auto& x : input) x = anySample<float>(in);
    std::vector<float> want = input;
    // The block has to be begun on each state separately, here for the reference and in the loop
    // for every path, with the same coefficients.
    beginBlock(run.reference[0], c);
    processSingleChannelFrameByFrame(c, run.reference[0], input.data(), want.data(), frames, stride);
    for (size_t k = 0; k < std::size(kCompiledSimdPaths); ++k) {
        const SimdPath path = kCompiledSimdPaths[k];
        if (!simdPathAvailable(path)) continue;
        std::vector<float> got = input;
        beginBlock(run.paths[k][0], c);
        // The paths run in place, while the reference reads input and writes to a separate copy.
        processSingleChannel(path, c, run.paths[k][0], got.data(), got.data(), frames, stride);
        if (!sameBits(got, want)) differs("single-channel outputs", path);
        if (!sameState(run.paths[k][0], run.reference[0])) differs("single-channel states", path);
    }
}

}  // namespace

// The rate is drawn once and holds for the whole input, while settings, length, precision and kind
// of call are drawn anew in every round. Lengths go from 0 to 200 frames, so empty calls occur
// between others and must leave the states equal as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Run run;
    static constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f, 192000.0f, 22050.0f};
    const float rate = in.ConsumeBool() ? in.PickValueInArray(kRates) : in.ConsumeFloatingPointInRange(1.0f, 1e6f);
    while (in.remaining_bytes() > 0) {
        const int32_t frames = in.ConsumeIntegralInRange<int32_t>(0, 200);
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: {
                const ParameterSet p(anySetting(in), anySetting(in), anySetting(in), anySetting(in));
                stereoCall<float>(in, run, p, rate, frames);
                break;
            }
            case 1: {
                const ParameterSet p(anySetting(in), anySetting(in), anySetting(in), anySetting(in));
                stereoCall<double>(in, run, p, rate, frames);
                break;
            }
            default: singleCall(in, run, rate, frames);
        }
    }
    return 0;
}
