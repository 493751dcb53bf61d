#pragma once

// The picture --plot draws for a set of parameters and a sample rate: the transfer curve, the
// highpass's magnitude response and the spectrum of a 1 kHz sine through the effect. Every point
// comes from the effect's own processing call, as the plug-ins make it.
#include <string>
#include <vector>

#include "parameter_set.h"

namespace velostra::render {

struct Curve {
    std::vector<double> x, y;
};

// Output against input amplitude, -1.5 to 1.5: the drive curve, the blend, the output level and
// the mix, with the highpass off (its own response is the next curve); the double path, which
// adds no noise.
Curve transferCurve(const ParameterSet& parameters, int sampleRate);

// The same in dBFS, -60 to +3 dBFS, for positive inputs; outputs below -60 dBFS read -60.
Curve transferCurveInDb(const ParameterSet& parameters, int sampleRate);

// Gain in dB against frequency, 10 Hz to just below Nyquist, measured with a small sine through
// the effect at the parameters' Highpass and the drive nearest neutral (Density 0), Output and
// Dry/Wet 1, where the rest of the effect is a straight line.
Curve highpassResponse(const ParameterSet& parameters, int sampleRate);

// Level in dBFS against frequency of a 1 kHz sine at -6 dBFS through the effect, the 32-bit path
// as a host runs it; a Blackman-Harris window, so that a full-scale sine reads 0 dBFS.
Curve sineSpectrum(const ParameterSet& parameters, int sampleRate);

// The total harmonic distortion of the spectrum's 1 kHz tone: the root sum of the harmonics' powers
// below Nyquist over the fundamental's amplitude, as a ratio.
double harmonicDistortion(const Curve& spectrum, int sampleRate);

// Where a highpass response crosses -3 dB, in Hz, interpolated between its points on a log scale;
// NaN when it never falls that far (the highpass is off).
double highpassCorner(const Curve& response);

// Draws the three, and the transfer curve again in dB, into a .png or .svg file (an SVG keeps its
// text as text); throws
// std::runtime_error saying why it cannot.
void drawPicture(const std::string& path, const ParameterSet& parameters, int sampleRate);

}  // namespace velostra::render
