// ns per channel-sample of an Audio Unit render, through a lean host of the bench's own: buffer
// lists made once, the input copied in from the next window of music (programme.h) as a host
// copies its track in, nothing else done per call. Stereo, one buffer per channel (planar) and
// interleaved, 512 frames at 48 kHz, the kernels' extended-precision noise; beside it the VST 2
// library's 32-bit call on the same music in the same run, and the ratio (the Audio Unit's ns per
// channel-sample over the VST's, half its ns per stereo frame).
//   velostra_au_bench [benchmark flags]
#include <AudioUnit/AudioUnit.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <vector>

#include "au_host.h"
#include "programme.h"
#include "vst_host.h"

namespace {

constexpr UInt32 kFrames = 512;
constexpr UInt32 kChannels = 2;

// What the unit's input callback reads: the programme's current window.
struct Input {
    bench::Programme<float> programme{bench::Material::kMusic, kFrames};
};

OSStatus pull(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
              AudioBufferList* data) {
    const auto& p = static_cast<Input*>(refCon)->programme;
    const float* channels[kChannels] = {p.left(), p.right()};
    if (data->mNumberBuffers == kChannels) {
        for (UInt32 c = 0; c < kChannels; ++c) std::memcpy(data->mBuffers[c].mData, channels[c], frames * 4);
    } else {
        auto* out = static_cast<float*>(data->mBuffers[0].mData);
        for (UInt32 i = 0; i < frames; ++i) {
            out[2 * i] = channels[0][i];
            out[2 * i + 1] = channels[1][i];
        }
    }
    return noErr;
}

// A buffer list made once, as a host keeps its own.
class Buffers {
public:
    explicit Buffers(bool interleaved)
        : buffers_(interleaved ? 1 : kChannels),
          storage_(static_cast<size_t>(kFrames) * kChannels),
          memory_(offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * buffers_) {}
    // Ready for a render: what the unit may have changed put back.
    AudioBufferList* list() {
        auto* l = reinterpret_cast<AudioBufferList*>(memory_.data());
        l->mNumberBuffers = buffers_;
        for (UInt32 b = 0; b < buffers_; ++b) {
            l->mBuffers[b].mNumberChannels = kChannels / buffers_;
            l->mBuffers[b].mDataByteSize = kFrames * 4 * (kChannels / buffers_);
            l->mBuffers[b].mData = storage_.data() + static_cast<size_t>(b) * kFrames;
        }
        return l;
    }
    const float* data() const { return storage_.data(); }

private:
    UInt32 buffers_;
    std::vector<float> storage_;
    std::vector<unsigned char> memory_;
};

double vstNsPerChannelSample = 0.0;  // this run's, from vst2 below

// The VST 2's 32-bit call of kFrames on the same music, at Density 0.7, Highpass 0.3.
void vst2(benchmark::State& state) {
    vsthost::PluginLibrary library(VELOSTRA_VST_PLUGIN);
    vsthost::Effect effect(library);
    effect.setSampleRate(48000.0f);
    effect.setParameter(0, 0.7f);
    effect.setParameter(1, 0.3f);
    effect.resume();
    Input input;
    std::vector<float> out(kFrames * kChannels);
    float* outs[] = {out.data(), out.data() + kFrames};
    AEffect* e = effect.record();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        input.programme.next(kFrames);
        float* ins[] = {const_cast<float*>(input.programme.left()), const_cast<float*>(input.programme.right())};
        e->processReplacing(e, ins, outs, kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations() * kFrames * kChannels);
    state.counters["ns_per_channel_sample"] = ns;
    vstNsPerChannelSample = std::min(vstNsPerChannelSample > 0 ? vstNsPerChannelSample : ns, ns);
}

// The unit at Density (as the VST's 0..1) and Highpass of range(0) and range(1) tenths, planar
// (range(2) 0) or interleaved (1).
void auRender(benchmark::State& state) {
    auhost::Unit unit;
    const bool interleaved = state.range(2) != 0;
    unit.setFormats(kChannels, interleaved, 48000.0);
    unit.initialize();
    unit.setParameter(0, static_cast<float>(state.range(0)) / 10.0f * 5.0f - 1.0f);
    unit.setParameter(1, static_cast<float>(state.range(1)) / 10.0f);
    Input input;
    AURenderCallbackStruct callback{pull, &input};
    AudioUnitSetProperty(unit.get(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                         sizeof callback);
    Buffers buffers(interleaved);
    AudioTimeStamp ts{};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        input.programme.next(kFrames);
        AudioUnitRenderActionFlags flags = 0;
        if (AudioUnitRender(unit.get(), &flags, &ts, 0, kFrames, buffers.list()) != noErr) {
            state.SkipWithError("the render failed");
            break;
        }
        ts.mSampleTime += kFrames;
        benchmark::DoNotOptimize(buffers.data());
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations() * kFrames * kChannels);
    state.counters["ns_per_channel_sample"] = ns;
    if (vstNsPerChannelSample > 0) state.counters["x_vst"] = ns / vstNsPerChannelSample;
}

}  // namespace

BENCHMARK(vst2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(auRender)
    ->ArgNames({"density_x10", "highpass_x10", "interleaved"})
    ->Args({0, 0, 0})
    ->Args({2, 0, 0})
    ->Args({7, 0, 0})
    ->Args({7, 3, 0})
    ->Args({7, 3, 1})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
