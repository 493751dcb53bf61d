// Runs FRAMES stereo frames through one implementation in calls of BLOCK frames (512 unless given)
// of a programme's music, music with quiet passages or silence (programme.h), keeping what the
// calls work out for the next as the bindings do (StereoAhead), for an instruction count:
//   velostra_frames frame-by-frame|sse2|avx2|neon 32|64 DENSITY HIGHPASS FRAMES [BLOCK [MATERIAL]]
// MATERIAL is music (the default), quiet or silence.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "programme.h"
#include "stereo_block.h"

namespace {

// Returns the process's exit code: 0 after a run, 1 when the processor lacks the chosen path. main
// keeps 2 for bad arguments.
template <typename Sample>
int run(const char* implementation, float density, float highpass, long frames, int block, bench::Material material) {
    const velostra::ParameterSet parameters(density, highpass, 1.0f, 1.0f);
    bench::Programme<Sample> programme(material, block);
    std::vector<Sample> outL(block), outR(block);
    Sample* out[] = {outL.data(), outR.data()};
    // Declared outside the loop, with fixed starting values, so that every run with the same
    // arguments begins from the same state.
    velostra::ChannelState left{0.0, 4000000000u}, right{0.0, 3000000000u};
    velostra::StereoAhead ahead;
    const bool plain = std::strcmp(implementation, "frame-by-frame") == 0;
    // Any name other than avx2 or neon gives the SSE2 path. For frame-by-frame the value is a
    // placeholder, which is why the availability test skips that case.
    const velostra::SimdPath path = std::strcmp(implementation, "avx2") == 0   ? velostra::SimdPath::kAvx2
                                    : std::strcmp(implementation, "neon") == 0 ? velostra::SimdPath::kNeon
                                                                               : velostra::SimdPath::kSse2;
    if (!plain && !velostra::simdPathAvailable(path)) {
        std::fprintf(stderr, "this processor has no %s\n", implementation);
        return 1;
    }
    double sum = 0;
    // Whole blocks only: FRAMES 1000 with BLOCK 512 makes two calls, 1024 frames, though the line
    // printed at the end still says 1000. With FRAMES 0 or less no call is made and the checksum
    // is 0.
    for (long done = 0; done < frames; done += block) {
        programme.next(block);
        const Sample* in[] = {programme.left(), programme.right()};
        if (plain) {
            velostra::processStereoBlockFrameByFrame(parameters, 48000.0f, {left, right}, in, out, block);
        } else {
            velostra::processStereoBlock(path, parameters, 48000.0f, {left, right, &ahead}, in, out, block);
        }
        // One left sample per call is enough to make the printed result depend on the processing,
        // and adds next to nothing to the instruction count.
        sum += outL[0];
    }
    std::printf("%ld frames, checksum %g\n", frames, sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || argc > 8) {
        std::fprintf(stderr,
                     "usage: velostra_frames frame-by-frame|sse2|avx2|neon 32|64 DENSITY HIGHPASS FRAMES "
                     "[BLOCK [music|quiet|silence]]\n");
        return 2;
    }
    // Text that is not a number gives 0 here, which the test for BLOCK below turns away.
    const int block = argc >= 7 ? std::atoi(argv[6]) : 512;
    const char* materialName = argc == 8 ? argv[7] : "music";
    const bench::Material material = std::strcmp(materialName, "silence") == 0 ? bench::Material::kSilence
                                     : std::strcmp(materialName, "quiet") == 0 ? bench::Material::kQuietPassages
                                                                               : bench::Material::kMusic;
    // An unknown name has also ended up as kMusic above, so the name itself tells it from a real
    // request for music.
    if (material == bench::Material::kMusic && std::strcmp(materialName, "music") != 0) {
        std::fprintf(stderr, "velostra_frames: MATERIAL is music, quiet or silence\n");
        return 2;
    }
    // A block of 0 would never advance the loop in run.
    if (block < 1) {
        std::fprintf(stderr, "velostra_frames: BLOCK is a number of frames, 1 or more\n");
        return 2;
    }
    const float density = std::strtof(argv[3], nullptr), highpass = std::strtof(argv[4], nullptr);
    const long frames = std::strtol(argv[5], nullptr, 10);
    // Any second argument other than 64 selects 32-bit samples.
    return std::strcmp(argv[2], "64") == 0 ? run<double>(argv[1], density, highpass, frames, block, material)
                                           : run<float>(argv[1], density, highpass, frames, block, material);
}
