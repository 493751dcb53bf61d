#pragma once

// Density as hosts show it: the VST displays its 0..1 value on a -1..4 scale, and the bindings and
// tools that take a shown value (the LV2 control, the renderer's option) convert it back the same
// way, so that a value read off one can be typed into another.

namespace velostra {

// What the VST displays for a Density value, in single precision as it hands it to the host.
inline float shownDensity(float value) { return static_cast<float>(static_cast<double>(value) * 5.0 - 1.0); }

// The plug-in's value of a shown Density: (shown + 1) / 5 in double, rounded to single precision.
// The VST shows that value again as the same number.
inline float densityFromShown(double shown) { return static_cast<float>((shown + 1.0) / 5.0); }

}  // namespace velostra
