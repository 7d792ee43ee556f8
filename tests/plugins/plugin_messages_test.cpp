// Argument errors of the four plug-ins: each message, and which one wins when several apply.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mexhost/host.h"
#include "plugin_descriptors.h"
#include "plugin_support.h"

namespace {

using bl_plugin_test::Array;
using bl_plugin_test::complex_dense_array;
using bl_plugin_test::complex_sparse_array;
using bl_plugin_test::dense_array;
using bl_plugin_test::logical_sparse_array;
using bl_plugin_test::single_array;
using bl_plugin_test::sparse_array;
using bl_test::make_matrix;

// Runs a table of argument lists through every described plug-in and compares the host error text
// exactly. The table refers to arguments by name, and a map built afresh for each plug-in turns
// those names into host arrays. Each row carries two expected messages, and the plug-in's
// descriptor decides which one applies. Rows that break several rules at once fix the order in
// which the plug-ins test their arguments. The live block count is taken before the first array is
// made and compared after the last one is gone.
const std::string kComplex = "matrix must be real; try Tarvik instead";
const std::string kSparse = "matrix must be sparse";
const std::string kFull = "matrix must be full";
const std::string kDouble = "matrix must be double";
const std::string kDimension = "wrong dimension";
const std::string kSquare = "matrix must be square";
const std::string kUsage = "usage";  // stands for the plug-in's own usage message

// The arguments the cases draw from, by name; n = 3. "G" is the plug-in's own triangular matrix.
std::map<std::string, Array> make_arguments(bool lower) {
    // L and U are mirror images, with the same diagonal 2, 4, 5 and one off-diagonal 1. Only "G"
    // follows the plug-in's triangle. The other variants can be built from L throughout, because
    // each case that uses them expects an error and no solution.
    const bl_test::Matrix L = make_matrix(3, 3, {{0, 0, 2}, {2, 0, 1}, {1, 1, 4}, {2, 2, 5}});
    const bl_test::Matrix U = make_matrix(3, 3, {{0, 0, 2}, {0, 2, 1}, {1, 1, 4}, {2, 2, 5}});
    const bl_test::Matrix rect = make_matrix(3, 4, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {2, 3, 1}});
    const bl_test::Matrix column = make_matrix(3, 1, {{1, 0, 1}});
    const bl_test::Matrix two_columns = make_matrix(3, 2, {{1, 0, 1}, {2, 1, 1}});
    const bl_test::Matrix row = make_matrix(1, 3, {{0, 1, 1}});
    std::map<std::string, Array> a;
    a["G"] = sparse_array(lower ? L.get() : U.get());
    a["G complex"] = complex_sparse_array(L.get());
    a["G logical"] = logical_sparse_array(L.get());
    a["G rectangular"] = sparse_array(rect.get());
    // Column-major, so the first three numbers are column 0 of L. The values equal those of the
    // sparse G and only the storage differs.
    a["G full"] = dense_array(3, 3, {2, 0, 1, 0, 4, 0, 0, 0, 5});
    a["G full complex"] = complex_dense_array(3, 3);
    a["b"] = dense_array(3, 1, {1, 2, 3});
    a["b row"] = dense_array(1, 3, {1, 2, 3});
    a["b long"] = dense_array(4, 1, {1, 2, 3, 4});
    a["b empty"] = dense_array(0, 1, {});
    a["b single"] = single_array(3, 1);
    // Wrong in class and in shape at once, which lets a case show that the class message wins.
    a["b single row"] = single_array(1, 3);
    a["b complex"] = complex_dense_array(3, 1);
    a["b sparse"] = sparse_array(column.get());
    a["b sparse n-by-2"] = sparse_array(two_columns.get());
    a["b sparse row"] = sparse_array(row.get());
    a["b sparse complex"] = complex_sparse_array(column.get());
    a["b sparse logical"] = logical_sparse_array(column.get());
    return a;
}

// An empty expected message means that the call must succeed, so it cannot stand for an error with
// empty text.
struct Case {
    int nargout;
    std::vector<std::string> inputs;
    std::string sparse_path;  // the message of bl_lsolve and bl_usolve ("" for none)
    std::string dense_only;   // the message of bl_ltsolve and bl_utsolve
};

// The messages are copied into the table while the file's globals are initialised, in order of
// definition, so the constants must stay above it. A row that breaks two rules pins their order: a
// full G with a sparse b must give the sparse message even where a sparse b is refused, so G is
// judged before b.
const Case kCases[] = {
    // Argument counts come first, whatever the arguments.
    {2, {"G", "b"}, kUsage, kUsage},
    {1, {"G"}, kUsage, kUsage},
    {1, {"G", "b", "b"}, kUsage, kUsage},
    {0, {}, kUsage, kUsage},
    {2, {"G full complex", "b"}, kUsage, kUsage},
    // The matrix: complex before sparse, class before shape; and before anything about b.
    {1, {"G complex", "b"}, kComplex, kComplex},
    {1, {"G full complex", "b"}, kComplex, kComplex},
    {1, {"G full", "b"}, kSparse, kSparse},
    {1, {"G full", "b sparse"}, kSparse, kSparse},
    {1, {"G logical", "b"}, kDouble, kDouble},
    {1, {"G rectangular", "b"}, kSquare, kSquare},
    {1, {"G rectangular", "b complex"}, kSquare, kSquare},
    // A dense b: complex, then class, then dimensions.
    {1, {"G", "b complex"}, kComplex, kComplex},
    {1, {"G", "b single"}, kDouble, kDouble},
    {1, {"G", "b single row"}, kDouble, kDouble},
    {1, {"G", "b row"}, kDimension, kDimension},
    {1, {"G", "b long"}, kDimension, kDimension},
    {1, {"G", "b empty"}, kDimension, kDimension},
    // A sparse b: solved by two plug-ins, refused as not full by the other two (unless complex).
    {1, {"G", "b sparse"}, "", kFull},
    {1, {"G", "b sparse n-by-2"}, kDimension, kFull},
    {1, {"G", "b sparse row"}, kDimension, kFull},
    {1, {"G", "b sparse complex"}, kComplex, kComplex},
    {1, {"G", "b sparse logical"}, kDouble, kFull},
};

// The loop uses EXPECT and not ASSERT, so one wrong message does not hide the remaining rows; the
// trace names the plug-in, nargout and arguments of a failing row.
TEST(PluginMessages, EachArgumentErrorEndsTheCallWithTheFirstMessageThatApplies) {
    const long live_before = mexhost::live_blocks();
    for (const bl_test::PluginDescriptor& plugin : bl_test::kPluginDescriptors) {
        const std::map<std::string, Array> arguments = make_arguments(plugin.lower);
        for (const Case& c : kCases) {
            std::vector<const mxArray*> inputs;
            std::string trace = std::string(plugin.name) + " nargout " + std::to_string(c.nargout) + ":";
            for (const std::string& name : c.inputs) {
                // The pointers are borrowed from the map, which outlives the call. A name missing
                // from the map makes at() throw, so a typing error in the table cannot pass as a
                // null argument.
                inputs.push_back(arguments.at(name).get());
                trace += " [" + name + "]";
            }
            SCOPED_TRACE(trace);
            std::string expected = plugin.sparse_rhs ? c.sparse_path : c.dense_only;
            // Usage texts differ by plug-in, so the marker is replaced here, after the column has
            // been chosen.
            if (expected == kUsage) expected = plugin.usage;

            const auto outcome = bl_plugin_test::call_plugin(plugin.name, c.nargout, inputs);

            if (expected.empty()) {
                EXPECT_TRUE(outcome.ok) << outcome.error;
            } else {
                EXPECT_FALSE(outcome.ok);
                EXPECT_EQ(outcome.error, expected);
                EXPECT_TRUE(outcome.outputs.empty());
            }
        }
    }
    // By now the argument maps and outcomes of all iterations are destroyed, so any surplus was
    // left behind by a call.
    EXPECT_EQ(mexhost::live_blocks(), live_before) << "a failed call left blocks live";
}

}  // namespace
