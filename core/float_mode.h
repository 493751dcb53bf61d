#pragma once

// Every sample of a stereo processing call is specified in IEEE 754 arithmetic, rounded to
// nearest, with subnormal numbers kept. Hosts and plug-in frameworks often leave their audio
// thread with flush-to-zero and denormals-are-zero on, and some with another rounding or with
// exceptions unmasked; any of these changes the bits (or traps). So a call puts the floating-point
// unit (SSE's MXCSR, aarch64's FPCR) into the specified mode for its length and gives the host its
// own mode back on return. The single channel path is the Audio Unit's, which runs under the modes
// its kit sets.
#if defined(__aarch64__)
#include <cstdint>
#else
#include <xmmintrin.h>
#endif

namespace velostra {

#if defined(__aarch64__)

class SpecifiedFloatMode {
public:
    SpecifiedFloatMode() : host_(read()) {
        if (changed()) write(specified());
    }
    ~SpecifiedFloatMode() {
        if (changed()) write(host_);
    }
    SpecifiedFloatMode(const SpecifiedFloatMode&) = delete;
    SpecifiedFloatMode& operator=(const SpecifiedFloatMode&) = delete;

    // The FPCR's mode bits: the trap enables (8-12, 15), half-precision flushing (19), rounding
    // (22-23), flush-to-zero (24), default NaN (25) and alternative half precision (26). Specified:
    // all clear — no traps, to nearest, no flushing, and NaNs propagated with their payloads, as
    // SSE does; the bits outside these are left as the host has them.
    static constexpr uint64_t kModeBits = 0x07C89F00u;

private:
    static uint64_t read() {
        uint64_t fpcr;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr));
        return fpcr;
    }
    static void write(uint64_t fpcr) { asm volatile("msr fpcr, %0" : : "r"(fpcr)); }
    uint64_t specified() const { return host_ & ~kModeBits; }
    bool changed() const { return (host_ & kModeBits) != 0; }

    const uint64_t host_;
};

#else

class SpecifiedFloatMode {
public:
    SpecifiedFloatMode() : host_(_mm_getcsr()) {
        if (changed()) _mm_setcsr(kSpecified);
    }
    ~SpecifiedFloatMode() {
        if (changed()) _mm_setcsr(host_);
    }
    SpecifiedFloatMode(const SpecifiedFloatMode&) = delete;
    SpecifiedFloatMode& operator=(const SpecifiedFloatMode&) = delete;

private:
    // Denormals-are-zero (bit 6), the exception masks (7-12), rounding (13-14), flush-to-zero (15);
    // the low six bits are the sticky exception flags, which are no mode.
    static constexpr unsigned kModeBits = 0xFFC0u;
    static constexpr unsigned kSpecified = 0x1F80u;  // every exception masked, to nearest, no flushing

    bool changed() const { return (host_ & kModeBits) != kSpecified; }

    const unsigned host_;
};

#endif

}  // namespace velostra
