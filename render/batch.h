#pragma once

#include <functional>
#include <string>
#include <vector>

#include "render_job.h"

namespace velostra::render {

// The processors this process may run on (its affinity mask), not all the machine has.
unsigned usableProcessors();

struct Job {
    std::string input, output;
};

// Renders every job, `threads` of them at a time, each as one independent instance from the same
// settings, so that a batch gives the bits of rendering the files one by one. `done` is called
// with each report as its file finishes, one call at a time. Returns the reports in job order.
std::vector<FileReport> renderBatch(const std::vector<Job>& jobs, const RenderSettings& settings, int threads,
                                    const std::function<void(const FileReport&)>& done);

}  // namespace velostra::render
