// Allocation failures at every point of a plug-in call: a host error each time, never a crash or a leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mexhost/host.h"
#include "plugin_descriptors.h"
#include "plugin_support.h"

namespace {

using bl_plugin_test::Array;
using bl_plugin_test::call_plugin;
using bl_plugin_test::dense_array;
using bl_test::random_triangular;
using bl_plugin_test::sparse_array;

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

TEST(PluginFailures, EveryFailedAllocationOfADenseSolveEndsInOutOfMemory) {
    for (const bl_test::PluginDescriptor& plugin : bl_test::kPluginDescriptors) {
        const bl_test::Matrix G = random_triangular(20, 0.1, 4, plugin.lower);
        const Array G_array = sparse_array(G.get());
        const Array b_array = dense_array(20, 1, std::vector<double>(20, 1.0));
        sweep_call(plugin.name, 1, {G_array.get(), b_array.get()});
    }
}

TEST(PluginFailures, EveryFailedAllocationOfASparseSolveEndsInOutOfMemory) {
    for (const bl_test::PluginDescriptor& plugin : bl_test::kPluginDescriptors) {
        if (!plugin.sparse_rhs) continue;
        const bl_test::Matrix G = random_triangular(20, 0.1, 4, plugin.lower);
        const bl_test::Matrix B = bl_test::make_matrix(20, 1, {{3, 0, 1.0}, {15, 0, 2.0}});
        const Array G_array = sparse_array(G.get());
        const Array b_array = sparse_array(B.get());
        sweep_call(plugin.name, 0, {G_array.get(), b_array.get()});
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
