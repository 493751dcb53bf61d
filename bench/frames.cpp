// Runs FRAMES stereo frames through one implementation in calls of BLOCK frames (512 unless given)
// over the same input, for an instruction count:
//   velostra_frames frame-by-frame|sse2|avx2|neon 32|64 DENSITY HIGHPASS FRAMES [BLOCK]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stereo_block.h"

namespace {

template <typename Sample>
int run(const char* implementation, float density, float highpass, long frames, int block) {
    const velostra::ParameterSet parameters(density, highpass, 1.0f, 1.0f);
    std::vector<Sample> l(block), r(block), outL(block), outR(block);
    for (int i = 0; i < block; ++i) {
        l[i] = static_cast<Sample>(0.6 * std::sin(i * 0.05));
        r[i] = static_cast<Sample>(0.5 * std::sin(i * 0.031 + 1.0));
    }
    const Sample* in[] = {l.data(), r.data()};
    Sample* out[] = {outL.data(), outR.data()};
    velostra::ChannelState left{0.0, 4000000000u}, right{0.0, 3000000000u};
    const bool plain = std::strcmp(implementation, "frame-by-frame") == 0;
    const velostra::SimdPath path = std::strcmp(implementation, "avx2") == 0   ? velostra::SimdPath::kAvx2
                                    : std::strcmp(implementation, "neon") == 0 ? velostra::SimdPath::kNeon
                                                                               : velostra::SimdPath::kSse2;
    if (!plain && !velostra::simdPathAvailable(path)) {
        std::fprintf(stderr, "this processor has no %s\n", implementation);
        return 1;
    }
    double sum = 0;
    for (long done = 0; done < frames; done += block) {
        if (plain) {
            velostra::processStereoBlockFrameByFrame(parameters, 48000.0f, {left, right}, in, out, block);
        } else {
            velostra::processStereoBlock(path, parameters, 48000.0f, {left, right}, in, out, block);
        }
        sum += outL[0];
    }
    std::printf("%ld frames, checksum %g\n", frames, sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr,
                     "usage: velostra_frames frame-by-frame|sse2|avx2|neon 32|64 DENSITY HIGHPASS FRAMES [BLOCK]\n");
        return 2;
    }
    const int block = argc == 7 ? std::atoi(argv[6]) : 512;
    if (block < 1) {
        std::fprintf(stderr, "velostra_frames: BLOCK is a number of frames, 1 or more\n");
        return 2;
    }
    const float density = std::strtof(argv[3], nullptr), highpass = std::strtof(argv[4], nullptr);
    const long frames = std::strtol(argv[5], nullptr, 10);
    return std::strcmp(argv[2], "64") == 0 ? run<double>(argv[1], density, highpass, frames, block)
                                           : run<float>(argv[1], density, highpass, frames, block);
}
