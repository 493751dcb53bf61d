#pragma once

// Every sample of a stereo processing call is specified in IEEE 754 arithmetic, rounded to
// nearest, with subnormal numbers kept. Hosts and plug-in frameworks often leave their audio
// thread with flush-to-zero and denormals-are-zero on, and some with another rounding or with
// exceptions unmasked; any of these changes the bits (or traps). So a call puts the SSE unit into
// the specified mode for its length and gives the host its own mode back on return. The single
// channel path is the Audio Unit's, which runs under the modes its kit sets.
#include <xmmintrin.h>

namespace velostra {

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

}  // namespace velostra
