// Runs FRAMES stereo frames through one implementation in 512-frame calls over the same input, for
// an instruction count: velostra_frames frame-by-frame|sse2|avx2 32|64 DENSITY HIGHPASS FRAMES
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stereo_block.h"

namespace {

template <typename Sample>
int run(const char* implementation, float density, float highpass, long frames) {
    constexpr int kBlock = 512;
    const velostra::ParameterSet parameters(density, highpass, 1.0f, 1.0f);
    std::vector<Sample> l(kBlock), r(kBlock), outL(kBlock), outR(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        l[i] = static_cast<Sample>(0.6 * std::sin(i * 0.05));
        r[i] = static_cast<Sample>(0.5 * std::sin(i * 0.031 + 1.0));
    }
    const Sample* in[] = {l.data(), r.data()};
    Sample* out[] = {outL.data(), outR.data()};
    velostra::ChannelState left{0.0, 4000000000u}, right{0.0, 3000000000u};
    const bool plain = std::strcmp(implementation, "frame-by-frame") == 0;
    const velostra::SimdPath path =
        std::strcmp(implementation, "avx2") == 0 ? velostra::SimdPath::kAvx2 : velostra::SimdPath::kSse2;
    if (!plain && !velostra::simdPathAvailable(path)) {
        std::fprintf(stderr, "this processor has no %s\n", implementation);
        return 1;
    }
    double sum = 0;
    for (long done = 0; done < frames; done += kBlock) {
        if (plain) {
            velostra::processStereoBlockFrameByFrame(parameters, 48000.0f, {left, right}, in, out, kBlock);
        } else {
            velostra::processStereoBlock(path, parameters, 48000.0f, {left, right}, in, out, kBlock);
        }
        sum += outL[0];
    }
    std::printf("%ld frames, checksum %g\n", frames, sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: velostra_frames frame-by-frame|sse2|avx2 32|64 DENSITY HIGHPASS FRAMES\n");
        return 2;
    }
    const float density = std::strtof(argv[3], nullptr), highpass = std::strtof(argv[4], nullptr);
    const long frames = std::strtol(argv[5], nullptr, 10);
    return std::strcmp(argv[2], "64") == 0 ? run<double>(argv[1], density, highpass, frames)
                                           : run<float>(argv[1], density, highpass, frames);
}
