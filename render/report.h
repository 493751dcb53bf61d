#pragma once

// The line a run prints after each file: what was done, as a host would show the settings, how
// loud it came out, and how long it took; as text, or as a JSON line for scripts.
#include <string>

#include "render_job.h"

namespace velostra::render {

std::string reportText(const FileReport& report, const RenderSettings& settings);
std::string reportJson(const FileReport& report, const RenderSettings& settings);
// The warning for metadata the output could not hold; empty when all came along.
std::string droppedWarning(const FileReport& report);
// The warning for samples clipped at full scale; empty when none were.
std::string clippedWarning(const FileReport& report);
// The warning for an input cut short; empty when it held what its header promised.
std::string truncatedWarning(const FileReport& report);

}  // namespace velostra::render
