// Loading plug-ins by name from a search path and calling them across the library boundary.
#include <gtest/gtest.h>

#include <filesystem>

#include "mexhost/host.h"
#include "temp_directory.h"

namespace {

// Exercises plug-in lookup and calling from end to end: find_function turns a name and a list of
// directories into an entry point, or into null with an error text, and call runs that entry point
// with a chosen number of outputs. The 1-by-1 inputs built here pick the mode of the probe
// plug-in. Live-block counts taken around the calls show whether the host released what each call
// allocated.
mxArray* scalar(double value) {
    mxArray* array = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    mxGetPr(array)[0] = value;
    return array;
}

// A failed lookup is recorded with the loader's own message, but EXPECT lets the function go on
// and return null, so the caller has to test the result before calling through it.
mexhost::MexFunction probe() {
    std::string error;
    mexhost::MexFunction function = mexhost::find_function("mexhost_probe", {MEXHOST_PROBE_DIR}, &error);
    EXPECT_NE(function, nullptr) << error;
    return function;
}

TEST(Loader, SearchesTheDirectoriesInOrderAndFindsTheSameEntryPointEachTime) {
    TempDirectory empty;
    std::string error;

    // The empty directory comes first, so the search has to get past a miss before it reaches the
    // directory that holds the plug-in.
    mexhost::MexFunction first = mexhost::find_function("mexhost_probe", {empty.path(), MEXHOST_PROBE_DIR}, &error);
    mexhost::MexFunction again = mexhost::find_function("mexhost_probe", {MEXHOST_PROBE_DIR}, &error);

    EXPECT_NE(first, nullptr) << error;
    EXPECT_EQ(first, again);
}

TEST(Loader, ReportsMissingInvalidAndUnloadableFunctions) {
    TempDirectory directory;
    directory.write("garbage.mexa64", "not a shared library");
    // This copy gets past loading and fails at the entry-point check, while the text file above
    // already fails to load.
    std::filesystem::copy_file(MEXHOST_RUNTIME_FILE, directory.path() + "/noentry.mexa64");
    const std::string path = directory.path();
    struct Case {
        const char* name;
        std::string message;
    } cases[] = {
        {"absent", "Undefined function 'absent'"},
        {"../garbage", "'../garbage' is not a valid function name"},
        {"", "'' is not a valid function name"},
        {"garbage", path + "/garbage.mexa64: cannot load: "},
        {"noentry", path + "/noentry.mexa64: no mexFunction entry point"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(mexhost::find_function(c.name, {path}, &error), nullptr) << c.name;
        // Comparing only the prefix leaves room for the reason that follows "cannot load: ", which
        // the table does not spell out.
        EXPECT_EQ(error.compare(0, c.message.size(), c.message), 0) << c.name << ": " << error;
    }
}

TEST(LoadedPlugins, ReturnOutputsAndErrorsAndLeaveNothingBehind) {
    const mexhost::MexFunction function = probe();
    ASSERT_NE(function, nullptr);
    mxArray* fill = scalar(4);
    mxArray* fail = scalar(2);
    mxArray* none = scalar(3);
    // The three inputs already exist here and so belong to the baseline; destroying them before
    // the final comparison would make the count fall below start.
    const long start = mexhost::live_blocks();
    mexhost::capture_console(true);

    mexhost::CallResult filled = mexhost::call(function, 3, {fill});
    mexhost::CallResult failed = mexhost::call(function, 1, {fail});
    mexhost::CallResult unassigned = mexhost::call(function, 1, {none});
    const std::string printed = mexhost::take_console();
    mexhost::capture_console(false);

    ASSERT_TRUE(filled.ok) << filled.error;
    ASSERT_EQ(filled.outputs.size(), 3u);
    EXPECT_EQ(mxGetPr(filled.outputs[2])[0], 3);
    EXPECT_EQ(printed, "probe filled 3 slots\n");
    EXPECT_EQ(failed.error, "probe failed");
    EXPECT_EQ(unassigned.error, "One or more output arguments not assigned during call");
    mexhost::destroy_arrays(filled.outputs);
    // Mode 2 fails while it still holds a 64-byte block and a sparse array, so the counts agree
    // only if the host frees what a failed call leaves.
    EXPECT_EQ(mexhost::live_blocks(), start);
    mxDestroyArray(fill);
    mxDestroyArray(fail);
    mxDestroyArray(none);
}

}  // namespace
