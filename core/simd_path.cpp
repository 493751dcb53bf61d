#include "simd_path.h"

namespace velostra {

#if defined(__aarch64__)

bool simdPathAvailable(SimdPath path) { return path == SimdPath::kNeon; }

SimdPath bestSimdPath() { return SimdPath::kNeon; }

#else

namespace {

bool avx2Usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");  // only where the system saves the wide registers
}

// Decided while the library loads, so that no processing call waits on a first-use guard.
const bool kAvx2 = avx2Usable();

}  // namespace

bool simdPathAvailable(SimdPath path) { return path == SimdPath::kSse2 || (path == SimdPath::kAvx2 && kAvx2); }

SimdPath bestSimdPath() { return kAvx2 ? SimdPath::kAvx2 : SimdPath::kSse2; }

#endif

const char* simdPathName(SimdPath path) {
    switch (path) {
        case SimdPath::kSse2: return "SSE2";
        case SimdPath::kAvx2: return "AVX2";
        default: return "NEON";
    }
}

}  // namespace velostra
