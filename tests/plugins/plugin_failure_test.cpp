// Allocation failures at every point of the host layer's conversions, through its probe: a host error each
// time, never a crash or a leak (the plug-ins' own calls are swept in tests/reliability).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mexhost/host.h"
#include "plugin_support.h"

namespace {

using bl_plugin_test::Array;
using bl_plugin_test::call_plugin;
using bl_plugin_test::dense_array;

// Counts the runtime's allocation requests K of an unfailed call, then makes the call again with the
// k-th request failing for every k = 1..K.
void sweep_call(const std::string& name, int nargout, const std::vector<const mxArray*>& inputs) {
    const long live_before = mexhost::live_blocks();
    mexhost::reset_allocations();
    {
        const auto outcome = call_plugin(name, nargout, inputs);
        ASSERT_TRUE(outcome.ok) << outcome.error;
    }
    const long total = mexhost::allocations();
    ASSERT_GT(total, 0);
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE(name + ": request " + std::to_string(k) + " of " + std::to_string(total) + " fails");
        mexhost::fail_allocation(k);
        bool served = false;
        {
            const auto outcome = call_plugin(name, nargout, inputs);
            served = mexhost::failure_injected();
            mexhost::reset_allocations();
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.error, "out of memory");
        }
        EXPECT_TRUE(served);
        EXPECT_EQ(mexhost::live_blocks(), live_before);
        if (testing::Test::HasFailure()) return;
    }
}

TEST(PluginFailures, EveryFailedAllocationOfTheIndexAndSparseConversionsEndsInOutOfMemory) {
    const Array get_index = dense_array(1, 1, {2}), put_index = dense_array(1, 1, {3});
    const Array put_sparse = dense_array(1, 1, {4}), three = dense_array(1, 1, {3});
    const Array one = dense_array(1, 1, {1}), indices = dense_array(3, 1, {3, 1, 2});
    sweep_call("bl_host_probe", 2, {get_index.get(), three.get(), indices.get(), one.get()});
    sweep_call("bl_host_probe", 1, {put_index.get(), three.get(), one.get(), one.get()});
    sweep_call("bl_host_probe", 1, {put_sparse.get(), three.get(), three.get(), three.get()});
}

}  // namespace
