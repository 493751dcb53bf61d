#pragma once

// The floating-point unit's mode as a host's audio thread may leave it, for the tests that process
// under each: SSE's MXCSR on x86, the FPCR on aarch64.
#include <cstdint>
#include <utility>
#include <vector>
#if !defined(__aarch64__)
#include <xmmintrin.h>
#endif

namespace hostmode {

using Mode = uint64_t;

#if defined(__aarch64__)
inline Mode current() {
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
}
inline void set(Mode m) { asm volatile("msr fpcr, %0" : : "r"(m)); }
constexpr Mode kModeBits = 0x07C89F00u;  // traps, FZ16, rounding, FZ, DN, AHP
constexpr Mode kStandard = 0;            // to nearest, no flushing, no traps, NaNs propagated
// Flush-to-zero, default NaN, both; up, down, to zero; the invalid, divide-by-zero and overflow
// traps enabled (where the processor has them: many ignore the enables).
inline std::vector<Mode> hostModes() { return {1u << 24, 1u << 25, 3u << 24, 1u << 22, 2u << 22, 3u << 22, 0x7u << 8}; }
#else
inline Mode current() { return _mm_getcsr(); }
inline void set(Mode m) { _mm_setcsr(static_cast<unsigned>(m)); }
constexpr Mode kModeBits = 0xFFC0u;  // DAZ, the exception masks, rounding, FTZ
constexpr Mode kStandard = 0x1F80u;  // every exception masked, to nearest, no flushing
// FTZ, DAZ, both; down, up, to zero; invalid, divide-by-zero and overflow unmasked.
inline std::vector<Mode> hostModes() {
    return {kStandard | 0x8000u, kStandard | 0x0040u, kStandard | 0x8040u, kStandard | 0x2000u,
            kStandard | 0x4000u, kStandard | 0x6000u, kStandard & ~0x0580u};
}
#endif

// Runs `call` with the unit in `mode` (other bits as they are) and returns the mode it held as the
// call began and the one it holds on return, both within kModeBits; the two are the same when the
// call gave the host its mode back.
template <typename Call>
std::pair<Mode, Mode> under(Mode mode, Call&& call) {
    const Mode saved = current();
    set((saved & ~kModeBits) | (mode & kModeBits));
    const Mode before = current() & kModeBits;  // what the processor took of it
    call();
    const Mode after = current() & kModeBits;
    set(saved);
    return {before, after};
}

}  // namespace hostmode
