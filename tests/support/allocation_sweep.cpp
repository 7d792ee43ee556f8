// The allocation-failure sweep: an operation run once with each of its allocation requests failing.
#include <gtest/gtest.h>

#include "counting_binding.h"

namespace bl_test {

void sweep_allocation_failures(const std::function<void(long k)>& op) {
    const long live_before = live_blocks();
    reset_allocations();
    op(0);
    const long total = allocations();
    EXPECT_EQ(live_blocks(), live_before) << "unfailed run left blocks live";
    EXPECT_GT(total, 0) << "the operation made no allocation request";
    for (long k = 1; k <= total; ++k) {
        fail_allocation(k);
        op(k);
        const bool served = failure_injected();
        reset_allocations();
        EXPECT_TRUE(served) << "request " << k << " of " << total << " was never made";
        EXPECT_EQ(live_blocks(), live_before) << "blocks left live when request " << k << " failed";
        if (testing::Test::HasFailure()) return;  // one failing k is enough to diagnose
    }
}

}  // namespace bl_test
