/*
 * Renders a batch by letting the worker threads and the calling thread draw job indices from one
 * atomic counter until the list runs out or an interrupt is seen.
 */
#include "batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "interrupt.h"

namespace velostra::render {

unsigned usableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<FileReport> renderBatch(const std::vector<Job>& jobs, const RenderSettings& settings, int threads,
                                    const std::function<void(const FileReport&)>& done) {
    std::vector<FileReport> reports(jobs.size());
    std::atomic<size_t> next{0};
    std::mutex reporting;
    auto work = [&] {
        // Each index is handed out once, so threads write different elements of the presized
        // vector without the lock. After an interrupt, jobs not yet started keep their
        // default-constructed reports.
        for (size_t i; (i = next++) < jobs.size() && !interrupted();) {
            reports[i] = renderFile(jobs[i].input, jobs[i].output, settings);
            std::lock_guard<std::mutex> lock(reporting);
            if (done && !interrupted()) done(reports[i]);
        }
    };
    std::vector<std::thread> workers;
    // The calling thread counts as one: 4 threads for 10 jobs start 3 workers.
    const size_t count = std::min<size_t>(std::max(threads, 1), jobs.size());
    for (size_t k = 1; k < count; ++k) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
    return reports;
}

}  // namespace velostra::render
