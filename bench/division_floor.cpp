#include "division_floor.h"

#include <emmintrin.h>

#include "simd_path.h"

namespace bench {

double divideBackToBackAvx2(long count);  // division_floor_avx2.cpp

double divideBackToBack(long count) {
    if (velostra::simdPathAvailable(velostra::SimdPath::kAvx2)) return divideBackToBackAvx2(count);
    // Eight independent chains keep the divider busy whatever its latency.
    __m128d a[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm_set1_pd(1.0 + k);
    const __m128d d = _mm_set1_pd(1.0000001);
    for (long i = 0; i < count; i += 16) {
        for (int k = 0; k < 8; ++k) a[k] = _mm_div_pd(a[k], d);
        __asm__ volatile(""
                         : "+x"(a[0]), "+x"(a[1]), "+x"(a[2]), "+x"(a[3]), "+x"(a[4]), "+x"(a[5]), "+x"(a[6]),
                           "+x"(a[7]));
    }
    __m128d sum = a[0];
    for (int k = 1; k < 8; ++k) sum = _mm_add_pd(sum, a[k]);
    return _mm_cvtsd_f64(sum);
}

}  // namespace bench
