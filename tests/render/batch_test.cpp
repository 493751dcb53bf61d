// --jobs' default: the processors this process may use, by its affinity mask, not the machine's.
#include <gtest/gtest.h>
#include <sched.h>

#include "batch.h"

TEST(Batch, UsableProcessorsFollowTheAffinityMask) {
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = velostra::render::usableProcessors();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(velostra::render::usableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));
}
