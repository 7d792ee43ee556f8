// Claimed tasks: every task runs once, on a share below the thread count, whatever the counts.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "threads/threads.h"

namespace {

// The counts cover no tasks at all, fewer tasks than threads, and far more tasks than threads.
TEST(ClaimedTasks, EveryTaskRunsOnceOnAShareBelowTheThreadCount) {
    struct Case {
        int threads, count;
    };
    const Case cases[] = {{1, 0}, {4, 0}, {1, 7}, {4, 1}, {4, 3}, {3, 1000}, {8, 5}};
    for (const Case& c : cases) {
        // One counter for each task, so a task run twice cannot make up for one that was skipped.
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<bool> share_in_range{true};
        auto task = [&](int t, int share) {
            runs[t].fetch_add(1);
            // Only records the fault; the expectation waits until all shares are done.
            if (share < 0 || share >= c.threads) share_in_range = false;
        };
        bl_run_claimed_tasks(c.threads, c.count, task);
        for (int t = 0; t < c.count; ++t)
            EXPECT_EQ(runs[t].load(), 1) << "threads " << c.threads << ", task " << t << " of " << c.count;
        EXPECT_TRUE(share_in_range) << "threads " << c.threads << ", count " << c.count;
    }
}

}  // namespace
