#pragma once

#include <vector>

namespace velostra::render {

constexpr int kDemoSampleRate = 48000;

// A few seconds of stereo, interleaved: plucked transients over a sustained two-note chord, so
// both the expansion of the attacks and the saturation of the sustain are heard.
std::vector<double> makeDemoSignal();

}  // namespace velostra::render
