// Compiled with -mavx2; called only where the processor has it.
#include <immintrin.h>

namespace bench {

double divideBackToBackAvx2(long count) {
    __m256d a[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm256_set1_pd(1.0 + k);
    const __m256d d = _mm256_set1_pd(1.0000001);
    // A pass makes 8 x 4 = 32 divisions, so count rounds up to a multiple of 32: 100 runs 128.
    for (long i = 0; i < count; i += 32) {
        for (int k = 0; k < 8; ++k) a[k] = _mm256_div_pd(a[k], d);
        __asm__ volatile(""
                         : "+x"(a[0]), "+x"(a[1]), "+x"(a[2]), "+x"(a[3]), "+x"(a[4]), "+x"(a[5]), "+x"(a[6]),
                           "+x"(a[7]));
    }
    __m256d sum = a[0];
    for (int k = 1; k < 8; ++k) sum = _mm256_add_pd(sum, a[k]);
    // The low lane is enough for a result, as the asm above already forces the divisions in all
    // four.
    return _mm_cvtsd_f64(_mm256_castpd256_pd128(sum));
}

}  // namespace bench
