#pragma once

#include <functional>
#include <string>

#include "parameter_set.h"

namespace velostra::render {

enum class SampleFormat { kFloat32, kFloat64 };

struct RenderSettings {
    float density = 0.0f, highpass = 0.0f, output = 1.0f, dryWet = 1.0f;  // a new instance's
    SampleFormat format = SampleFormat::kFloat32;
    int blockFrames = 512;
};

// Called now and then with the share of the input done so far, 0..1.
using Progress = std::function<void(double)>;

// Renders `inputPath` (or the built-in demo when it is empty) into `outputPath` through the effect.
// Writes to a temporary file beside the output and renames it, so a failure leaves no partial
// file. Throws std::runtime_error with a message for the user.
void renderFile(const std::string& inputPath, const std::string& outputPath, const RenderSettings& settings,
                const Progress& progress);

}  // namespace velostra::render
