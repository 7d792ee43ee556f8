// Soak: many plug-in calls in one process on valid and invalid arguments picked at random; every call
// answers as the first one of its kind did, and the live blocks and resident memory stay flat.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "argument_sets.h"
#include "mexhost/host.h"

#ifndef BRELLIS_SOAK_CALLS
#define BRELLIS_SOAK_CALLS 1000000
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The address sanitizer holds freed blocks in a quarantine of up to 256 MB before reusing them, which
// would read as resident growth; a small quarantine fills during the warm-up and then stays flat.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:thread_local_quarantine_size_kb=64"; }
#endif
#endif

namespace {

using bl_reliability::ArgumentSet;

long resident_bytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// What a call gave, down to the bytes of its result, so that any drift from the first call shows.
struct Answer {
    bool ok = false;
    std::string error;
    std::vector<unsigned char> result;
    bool operator==(const Answer& other) const {
        return ok == other.ok && error == other.error && result == other.result;
    }
};

Answer call_once(mexhost::MexFunction entry, const ArgumentSet& set) {
    mexhost::CallResult result = mexhost::call(entry, set.nargout, set.input_pointers());
    Answer answer{result.ok, result.error, {}};
    if (result.ok && !result.outputs.empty()) answer.result = mexhost::array_bytes(result.outputs[0]);
    mexhost::destroy_arrays(result.outputs);
    return answer;
}

TEST(PluginSoak, ManyCallsKeepLiveBlocksAndResidentMemoryFlat) {
    const long calls = BRELLIS_SOAK_CALLS;
    const long warm_up = calls / 50 > 10000 ? calls / 50 : 10000;
    // Some slack for the C++ runtime and the allocator's own bookkeeping; a leak of even one small
    // block per call would pass it within the first few thousand calls.
    const long resident_slack = 2L << 20;

    const std::vector<ArgumentSet> sets = bl_reliability::argument_sets();
    std::vector<mexhost::MexFunction> entries;
    std::vector<Answer> first;
    for (const ArgumentSet& set : sets) {
        std::string error;
        entries.push_back(mexhost::find_function(set.plugin, {BRELLIS_PLUGIN_DIR}, &error));
        ASSERT_NE(entries.back(), nullptr) << error;
        first.push_back(call_once(entries.back(), set));
        ASSERT_EQ(first.back().error, set.error) << set.name;
    }

    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, sets.size() - 1);
    long live_start = 0, resident_start = 0, mismatches = 0;
    for (long call = 0; call < warm_up + calls; ++call) {
        if (call == warm_up) {
            live_start = mexhost::live_blocks();
            resident_start = resident_bytes();
        }
        const size_t k = pick(random);
        if (!(call_once(entries[k], sets[k]) == first[k]) && mismatches++ == 0)
            ADD_FAILURE() << sets[k].name << " answered differently at call " << call;
    }
    const long live_end = mexhost::live_blocks();
    const long resident_end = resident_bytes();

    std::printf("soak: %ld calls after %ld warm-up calls; live blocks %ld -> %ld; resident %ld -> %ld KiB\n", calls,
                warm_up, live_start, live_end, resident_start >> 10, resident_end >> 10);
    testing::Test::RecordProperty("calls", static_cast<int>(calls));
    testing::Test::RecordProperty("live_blocks_start", static_cast<int>(live_start));
    testing::Test::RecordProperty("live_blocks_end", static_cast<int>(live_end));
    testing::Test::RecordProperty("resident_kib_start", static_cast<int>(resident_start >> 10));
    testing::Test::RecordProperty("resident_kib_end", static_cast<int>(resident_end >> 10));
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(live_end, live_start);
    ASSERT_GT(resident_start, 0);
    EXPECT_LE(resident_end - resident_start, resident_slack);
}

}  // namespace
