/*
 * Measures the processor itself, as a yardstick for the benchmarks: its division throughput and
 * its clock. divideBackToBack only does the work and leaves the timing to its caller, while
 * cyclesPerNanosecond times its own loop.
 */
#include "division_floor.h"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "simd_path.h"

namespace bench {

double divideBackToBackAvx2(long count);  // division_floor_avx2.cpp

double divideBackToBack(long count, bool sse2) {
    if (!sse2 && velostra::simdPathAvailable(velostra::SimdPath::kAvx2)) return divideBackToBackAvx2(count);
    // Eight independent chains keep the divider busy whatever its latency.
    __m128d a[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm_set1_pd(1.0 + k);
    const __m128d d = _mm_set1_pd(1.0000001);
    // A pass makes 8 x 2 = 16 divisions, so count rounds up to a multiple of 16: 20 runs 32.
    for (long i = 0; i < count; i += 16) {
        for (int k = 0; k < 8; ++k) a[k] = _mm_div_pd(a[k], d);
        // Emits no instruction, but claims to change all eight vectors, so the compiler must
        // perform each division.
        __asm__ volatile(""
                         : "+x"(a[0]), "+x"(a[1]), "+x"(a[2]), "+x"(a[3]), "+x"(a[4]), "+x"(a[5]), "+x"(a[6]),
                           "+x"(a[7]));
    }
    __m128d sum = a[0];
    for (int k = 1; k < 8; ++k) sum = _mm_add_pd(sum, a[k]);
    return _mm_cvtsd_f64(sum);
}

}  // namespace bench

double bench::cyclesPerNanosecond() {
    constexpr uint64_t kAdditions = 200'000'000;
    double best = 0.0;
    for (int run = 0; run < 6; ++run) {
        uint64_t x = 0;
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t k = 0; k < kAdditions / 8; ++k) {
            __asm__ volatile(
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                : "+r"(x));
        }
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        // 200,000,000 additions in 50,000,000 ns give 4 cycles per ns.
        if (run > 0) best = std::max(best, static_cast<double>(kAdditions) / ns);
    }
    return best;
}
