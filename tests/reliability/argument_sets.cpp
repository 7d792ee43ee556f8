// Plug-in calls for the reliability suites: named argument sets, valid and invalid.
#include "argument_sets.h"

#include <utility>

#include "plugin_descriptors.h"

namespace bl_reliability {

using bl_plugin_test::Array;
using bl_plugin_test::dense_array;
using bl_test::random_triangular;
using bl_plugin_test::sparse_array;

// Builds a table of plug-in calls, one group per plug-in descriptor, each paired with the exact
// error text it must give, or an empty text when it must solve. The anonymous helpers make the
// matrix and right-hand sides, and argument_sets combines them and moves the arrays into the sets.
// Each ArgumentSet owns its arrays, while input_pointers hands out borrowed pointers in argument
// order, so the set must outlive their use.
std::vector<const mxArray*> ArgumentSet::input_pointers() const {
    std::vector<const mxArray*> pointers;
    for (const Array& A : inputs) pointers.push_back(A.get());
    return pointers;
}

namespace {

constexpr int n = 24;

// Cycles through 1, 1.25, 1.5, 1.75 and 2 (b[7] is 1.5), so no entry is zero and the values differ
// between neighbours.
std::vector<double> right_hand_side() {
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.25 * (i % 5);
    return b;
}

Array triangle(bool lower, uint32_t seed) { return sparse_array(random_triangular(n, 0.12, seed, lower).get()); }

Array sparse_rhs(int columns) {
    // The third entry goes in the last column: with one column all three share column 0, with two
    // it moves to column 1, so neither column is empty. columns must be at least 1.
    const bl_test::Matrix B = bl_test::make_matrix(n, columns, {{2, 0, 1.0}, {17, 0, -2.0}, {9, columns - 1, 0.5}});
    return sparse_array(B.get());
}

}  // namespace

std::vector<ArgumentSet> argument_sets() {
    std::vector<ArgumentSet> sets;
    auto add = [&sets](std::string name, const bl_test::PluginDescriptor& p, int nargout, std::vector<Array> inputs,
                       std::string error) {
        ArgumentSet set;
        // The plug-in's name goes in front because the same call names recur for every descriptor,
        // and failures are reported by this name.
        set.name = std::string(p.name) + ": " + name;
        set.plugin = p.name;
        set.nargout = nargout;
        set.inputs = std::move(inputs);
        set.error = std::move(error);
        sets.push_back(std::move(set));
    };
    const std::vector<double> b = right_hand_side();
    for (const bl_test::PluginDescriptor& p : bl_test::kPluginDescriptors) {
        // Makes a fresh triangle for each call, since each set takes ownership of its arrays. The
        // triangle's side follows the descriptor, and the fixed seed 3 repeats the same request
        // every time.
        auto args = [&](Array second) {
            std::vector<Array> inputs;
            inputs.push_back(triangle(p.lower, 3));
            inputs.push_back(std::move(second));
            return inputs;
        };
        add("dense b", p, 1, args(dense_array(n, 1, b)), "");
        add("dense b, no output asked", p, 0, args(dense_array(n, 1, b)), "");
        if (p.sparse_rhs) {
            add("sparse b", p, 1, args(sparse_rhs(1)), "");
            add("sparse b, no output asked", p, 0, args(sparse_rhs(1)), "");
            // A right-hand side with no stored entries is still valid and must solve.
            add("sparse b without entries", p, 1, args(sparse_array(bl_test::make_matrix(n, 1, {}).get())), "");
            add("sparse b of two columns", p, 1, args(sparse_rhs(2)), "wrong dimension");
        } else {
            // The same array that solves above must be refused here for its sparsity alone.
            add("sparse b", p, 1, args(sparse_rhs(1)), "matrix must be full");
        }
        add("two outputs", p, 2, args(dense_array(n, 1, b)), p.usage);
        {
            std::vector<Array> one;
            one.push_back(triangle(p.lower, 5));
            add("one input", p, 1, std::move(one), p.usage);
        }
        {
            std::vector<Array> complex;
            complex.push_back(bl_plugin_test::complex_sparse_array(random_triangular(n, 0.12, 7, p.lower).get()));
            complex.push_back(dense_array(n, 1, b));
            add("complex matrix", p, 1, std::move(complex), "matrix must be real; try Tarvik instead");
        }
        {
            std::vector<Array> full;
            full.push_back(dense_array(n, n, std::vector<double>(n * n, 1.0)));
            full.push_back(dense_array(n, 1, b));
            add("full matrix", p, 1, std::move(full), "matrix must be sparse");
        }
        {
            std::vector<Array> rectangular;
            // The matrix is 24 by 27 and b has 24 rows, so b fits the row count and only the
            // matrix's shape is at fault.
            rectangular.push_back(sparse_array(bl_test::random_sparse(n, n + 3, 0.1, 9).get()));
            rectangular.push_back(dense_array(n, 1, b));
            add("rectangular matrix", p, 1, std::move(rectangular), "matrix must be square");
        }
        // The same 24 values as the valid b, laid out 1 by 24, so only the orientation is wrong.
        add("b as a row", p, 1, args(dense_array(1, n, b)), "wrong dimension");
        add("single b", p, 1, args(bl_plugin_test::single_array(n, 1)), "matrix must be double");
        add("complex b", p, 1, args(bl_plugin_test::complex_dense_array(n, 1)),
            "matrix must be real; try Tarvik instead");
        // This b is both sparse and logical. A plug-in that takes sparse right-hand sides must
        // object to the class, the others to the sparsity.
        add("logical sparse b", p, 1,
            args(bl_plugin_test::logical_sparse_array(bl_test::make_matrix(n, 1, {{4, 0, 1}}, false).get())),
            p.sparse_rhs ? "matrix must be double" : "matrix must be full");
    }
    return sets;
}

}  // namespace bl_reliability
