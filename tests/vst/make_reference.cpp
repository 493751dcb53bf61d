// Writes what the cross-target scenario must give, computed by this machine's build of the core:
// the outputs of every call, left then right, as doubles, for an instance seeded from the given
// first two rand() values.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cross_target_scenario.h"
#include "stereo_block.h"

namespace {

template <typename Sample>
void call(const velostra::ParameterSet& p, float rate, velostra::StereoChannels ch, const std::vector<double>& l,
          const std::vector<double>& r, int32_t frames, std::FILE* out) {
    // Float calls round the scenario's doubles here. Widening the outputs back to double is exact,
    // so both precisions share one file format without loss.
    std::vector<Sample> inL(l.begin(), l.end()), inR(r.begin(), r.end()), outL(frames), outR(frames);
    const Sample* in[] = {inL.data(), inR.data()};
    Sample* o[] = {outL.data(), outR.data()};
    velostra::processStereoBlock(p, rate, ch, in, o, frames);
    for (int32_t i = 0; i < frames; ++i) {
        const double pair[] = {static_cast<double>(outL[i]), static_cast<double>(outR[i])};
        // Each frame takes 16 bytes, left then right; a call of zero frames writes nothing.
        std::fwrite(pair, sizeof pair, 1, out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_reference OUTPUT FIRST_DRAW SECOND_DRAW\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    // The seed is the draw negated modulo 2^32: 1804289383 becomes 2490677913.
    velostra::ChannelState left{0.0, 0u - static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10))};
    velostra::ChannelState right{0.0, 0u - static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10))};
    velostra::ParameterSet parameters;
    float rate = 44100.0f;
    // One input stream runs through the whole sequence: input() advances this state two steps a
    // frame, so changing a call's length alters the input of the calls after it.
    uint32_t signal = 0x2545F491u;
    std::vector<double> l, r;
    for (const scenario::Call& c : scenario::calls()) {
        // A rate of 0 keeps the previous call's rate, so `rate` lives outside the loop.
        if (c.sampleRate != 0) rate = c.sampleRate;
        parameters.set(velostra::kParamDensity, c.density);
        parameters.set(velostra::kParamHighpass, c.highpass);
        parameters.set(velostra::kParamOutput, c.output);
        parameters.set(velostra::kParamDryWet, c.dryWet);
        scenario::input(l, r, c.frames, signal);
        if (c.precision == 32) {
            call<float>(parameters, rate, {left, right}, l, r, c.frames, out);
        } else {
            call<double>(parameters, rate, {left, right}, l, r, c.frames, out);
        }
    }
    // fclose flushes what is still buffered, so a failed last write, such as on a full disk, gives
    // status 1.
    return std::fclose(out) == 0 ? 0 : 1;
}
