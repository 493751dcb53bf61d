#pragma once

// The values glibc's rand() gives after srand(seed): its additive feedback generator of degree 31,
// seeded by the Park-Miller recurrence and run 310 steps before its first value. Computed here, so
// that a seed gives the same noise on every machine and C runtime, and the seed 1 the noise of a
// velostra-render run on Linux, whose rand() is never seeded.
#include <cstdint>

namespace velostra::python {

class GlibcRand {
public:
    explicit GlibcRand(uint32_t seed) {
        if (seed == 0) seed = 1;
        int64_t word = static_cast<int32_t>(seed);  // glibc keeps the seed in a signed 32-bit word
        state_[0] = seed;
        for (int i = 1; i < kDegree; ++i) {
            const int64_t hi = word / 127773, lo = word % 127773;
            word = 16807 * lo - 2836 * hi;
            if (word < 0) word += 2147483647;
            state_[i] = static_cast<uint32_t>(word);
        }
        for (int i = 0; i < 10 * kDegree; ++i) next();
    }

    int next() {
        const uint32_t value = state_[front_] += state_[rear_];
        front_ = (front_ + 1) % kDegree;
        rear_ = (rear_ + 1) % kDegree;
        return static_cast<int>(value >> 1);
    }

private:
    static constexpr int kDegree = 31;
    uint32_t state_[kDegree];
    int front_ = 3, rear_ = 0;
};

}  // namespace velostra::python
