/*
 * Computes each stereo frame from its time, except for the noise, whose state runs on from frame
 * to frame and starts from a constant, so repeated calls give the same signal.
 */
#include "demo_signal.h"

#include <cmath>
#include <cstdint>

namespace velostra::render {

std::vector<double> makeDemoSignal() {
    constexpr double kSeconds = 4.0;
    constexpr double kTwoPi = 6.283185307179586;
    const int frames = static_cast<int>(kSeconds * kDemoSampleRate);
    std::vector<double> out(2 * static_cast<size_t>(frames));
    uint32_t noise = 0x1234567u;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kDemoSampleRate;
        // Sustained tone: A3 and E4 with a slow swell, slightly detuned between the channels.
        const double swell = 0.25 * (1.0 - std::cos(kTwoPi * t / kSeconds));
        // The swell climbs from 0 to 0.5 at two seconds and falls back, which keeps the tone
        // within 0.5 * 1.5 = 0.75.
        double left = swell * (std::sin(kTwoPi * 220.0 * t) + 0.5 * std::sin(kTwoPi * 329.63 * t));
        double right = swell * (std::sin(kTwoPi * 220.6 * t) + 0.5 * std::sin(kTwoPi * 329.1 * t));
        // Transients: a noisy pluck every half second, alternating in the stereo field.
        const double sinceHit = std::fmod(t, 0.5);
        // A xorshift step maps only zero to zero, so the nonzero start keeps the noise going.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double click = (static_cast<double>(noise) / 4294967295.0 * 2.0 - 1.0) * std::exp(-sinceHit * 60.0);
        const double body = std::sin(kTwoPi * 110.0 * sinceHit) * std::exp(-sinceHit * 8.0);
        const double hit = 0.6 * (0.5 * click + body);
        // At t = 0.7 the quotient 1.4 truncates to 1, which is odd: the right channel gets the
        // full hit.
        const bool leftHit = static_cast<int>(t / 0.5) % 2 == 0;
        left += hit * (leftHit ? 1.0 : 0.4);
        right += hit * (leftHit ? 0.4 : 1.0);
        out[2 * static_cast<size_t>(i)] = left;
        out[2 * static_cast<size_t>(i) + 1] = right;
    }
    return out;
}

}  // namespace velostra::render
