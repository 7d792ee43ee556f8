// Every allocation request of every plug-in call failing in turn: a host error each time, never a
// crash, the inputs as they were, and nothing live once the outputs are destroyed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "argument_sets.h"
#include "mexhost/host.h"

namespace {

using bl_reliability::ArgumentSet;

mexhost::MexFunction entry_of(const std::string& plugin) {
    std::string error;
    const mexhost::MexFunction entry = mexhost::find_function(plugin, {BRELLIS_PLUGIN_DIR}, &error);
    EXPECT_NE(entry, nullptr) << plugin << ": " << error;
    return entry;
}

// The call's outcome with its outputs already destroyed: whether it solved, and the error text.
struct Result {
    bool ok;
    std::string error;
};

Result call_once(mexhost::MexFunction entry, const ArgumentSet& set) {
    mexhost::CallResult result = mexhost::call(entry, set.nargout, set.input_pointers());
    mexhost::destroy_arrays(result.outputs);
    return {result.ok, result.error};
}

TEST(PluginSweep, EveryFailedRequestOfEveryCallEndsInAHostErrorWithInputsKeptAndNothingLive) {
    long calls = 0, failure_points = 0;
    for (const ArgumentSet& set : bl_reliability::argument_sets()) {
        SCOPED_TRACE(set.name);
        const mexhost::MexFunction entry = entry_of(set.plugin);
        ASSERT_NE(entry, nullptr);
        std::vector<std::vector<unsigned char>> before;
        for (const auto& input : set.inputs) before.push_back(mexhost::array_bytes(input.get()));
        auto inputs_kept = [&] {
            for (size_t i = 0; i < set.inputs.size(); ++i)
                if (mexhost::array_bytes(set.inputs[i].get()) != before[i]) return false;
            return true;
        };
        const long live_before = mexhost::live_blocks();

        mexhost::reset_allocations();
        const Result unfailed = call_once(entry, set);
        const long requests = mexhost::allocations();
        EXPECT_EQ(unfailed.ok, set.error.empty()) << unfailed.error;
        EXPECT_EQ(unfailed.error, set.error);
        EXPECT_TRUE(inputs_kept());
        EXPECT_EQ(mexhost::live_blocks(), live_before);

        for (long k = 1; k <= requests; ++k) {
            mexhost::fail_allocation(k);
            const Result failed = call_once(entry, set);
            const bool served = mexhost::failure_injected();
            mexhost::reset_allocations();
            EXPECT_TRUE(served) << "request " << k << " of " << requests << " was never made";
            EXPECT_FALSE(failed.ok) << "solved with request " << k << " failing";
            // A refused call may meet the failure before it reaches the argument it refuses.
            EXPECT_TRUE(failed.error == "out of memory" || (!set.error.empty() && failed.error == set.error))
                << "request " << k << ": " << failed.error;
            EXPECT_TRUE(inputs_kept()) << "request " << k;
            EXPECT_EQ(mexhost::live_blocks(), live_before) << "request " << k;
            if (testing::Test::HasFailure()) return;
            ++failure_points;
        }
        ++calls;
    }
    std::printf("swept %ld plug-in calls over %ld failure points\n", calls, failure_points);
    testing::Test::RecordProperty("calls", static_cast<int>(calls));
    testing::Test::RecordProperty("failure_points", static_cast<int>(failure_points));
}

}  // namespace
