#include "simd_path.h"

#if !defined(__aarch64__)
#include <cpuid.h>

#include <cstdlib>
#include <cstring>
#endif

namespace velostra {

#if defined(__aarch64__)

bool simdPathAvailable(SimdPath path) { return path == SimdPath::kNeon; }

SimdPath bestSimdPath() { return SimdPath::kNeon; }

#else

namespace {

// AVX2, where the system also saves the wide registers: the processor's AVX and OSXSAVE bits, then
// XCR0's SSE and AVX state bits, then AVX2 itself. Asked of the processor directly, not through
// __builtin_cpu_supports, whose runtime (libgcc's, compiler-rt's) a Mac build does not link.
bool avx2Usable() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned xcr0, high;
    asm volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    if ((xcr0 & 6u) != 6u) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

// The path calls take: the widest the processor has, unless VELOSTRA_SIMD names another it has
// ("sse2", "avx2"), for tests and benches that run the libraries as hosts load them. Decided
// while the library loads, so that no processing call waits on a first-use guard.
SimdPath chosenPath(bool avx2) {
    const char* forced = std::getenv("VELOSTRA_SIMD");
    if (forced && std::strcmp(forced, "sse2") == 0) return SimdPath::kSse2;
    return avx2 ? SimdPath::kAvx2 : SimdPath::kSse2;
}

const bool kAvx2 = avx2Usable();
const SimdPath kChosen = chosenPath(kAvx2);

}  // namespace

bool simdPathAvailable(SimdPath path) { return path == SimdPath::kSse2 || (path == SimdPath::kAvx2 && kAvx2); }

SimdPath bestSimdPath() { return kChosen; }

#endif

const char* simdPathName(SimdPath path) {
    switch (path) {
        case SimdPath::kSse2: return "SSE2";
        case SimdPath::kAvx2: return "AVX2";
        default: return "NEON";
    }
}

}  // namespace velostra
