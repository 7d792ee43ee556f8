// The four plug-ins' solutions: residuals for dense and sparse right-hand sides, the sparse result's
// pattern and order, outputs, untouched inputs, and columns without a diagonal.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "matrix_assertions.h"
#include "mexhost/host.h"
#include "plugin_descriptors.h"
#include "plugin_support.h"

namespace {

using bl_plugin_test::Array;
using bl_plugin_test::call_plugin;
using bl_plugin_test::dense_array;
using bl_plugin_test::matrix_of;
using bl_test::random_triangular;
using bl_plugin_test::sparse_array;
using bl_plugin_test::values_of;
using bl_test::Entry;
using bl_test::make_matrix;

using bl_test::kPluginDescriptors;
using bl_test::PluginDescriptor;

// Every block the runtime hands out during a test (inputs, calls, results) is gone by its end.
class PluginTest : public testing::Test {
protected:
    // The count is compared after the test body has returned. Its local arrays and outcomes are
    // destroyed by then, also when an ASSERT ended the body early, so they do not count as leaks.
    void SetUp() override { live_before_ = mexhost::live_blocks(); }
    void TearDown() override { EXPECT_EQ(mexhost::live_blocks(), live_before_) << "blocks left live"; }

private:
    long live_before_ = 0;
};

// Repeatable values between -4 and 4 with mixed signs, the same on every run. With seed 1 the
// first is 4 sin(2), about 3.64.
std::vector<double> pseudo_random_vector(bl_index n, unsigned seed) {
    std::vector<double> b(static_cast<size_t>(n));
    for (bl_index k = 0; k < n; ++k) b[k] = std::sin(1.0 + seed + 0.37 * k) * 4.0;
    return b;
}

// The nodes reachable from start in the graph with an edge j -> i for every entry (i, j), i != j.
std::set<bl_index> reach(const bl_matrix* G, const std::vector<bl_index>& start) {
    // A depth-first walk with its own stack. insert reports true only for a node not seen before,
    // so a node is pushed at most once after the start and the walk ends even if paths meet again.
    // The diagonal entry leads back to j, which is already in the set, and so needs no special
    // case.
    std::set<bl_index> seen(start.begin(), start.end());
    std::vector<bl_index> stack(start);
    while (!stack.empty()) {
        const bl_index j = stack.back();
        stack.pop_back();
        for (bl_index p = G->colptr[j]; p < G->colptr[j + 1]; ++p)
            if (seen.insert(G->rowind[p]).second) stack.push_back(G->rowind[p]);
    }
    return seen;
}

TEST_F(PluginTest, DenseRightHandSidesAreSolvedByAllFourPlugins) {
    for (const PluginDescriptor& kind : kPluginDescriptors) {
        // Each plug-in solves with a generated matrix of order 80 and with one read from a
        // fixture, both in the triangle it expects. The number beside the matrix selects b and
        // labels the trace.
        for (const auto& [G, seed] : {std::pair{random_triangular(80, 0.05, 11, kind.lower), 1u},
                                      std::pair{bl_test::read_fixture(kind.lower ? "isai_l.mtx" : "isai_u.mtx"), 2u}}) {
            SCOPED_TRACE(std::string(kind.name) + " seed " + std::to_string(seed));
            const bl_index n = G->cols;
            const std::vector<double> b = pseudo_random_vector(n, seed);
            const Array G_array = sparse_array(G.get());
            const Array b_array = dense_array(n, 1, b);

            const auto outcome = call_plugin(kind.name, 1, {G_array.get(), b_array.get()});

            ASSERT_TRUE(outcome.ok) << outcome.error;
            // These shape checks are fatal because the residual below indexes x by the rows and
            // columns of G.
            ASSERT_FALSE(mxIsSparse(outcome.x()));
            ASSERT_EQ(mxGetM(outcome.x()), static_cast<size_t>(n));
            ASSERT_EQ(mxGetN(outcome.x()), 1u);
            const std::vector<double> x = values_of(outcome.x());
            EXPECT_LT(bl_plugin_test::backward_error(G.get(), x, b, kind.transposed), 1e-14);
            // Exact comparison is right here: the solution has to be built in an array of its own,
            // and b must not change by a single bit.
            EXPECT_EQ(values_of(b_array.get()), b) << "the host's b was written";
        }
    }
}

TEST_F(PluginTest, SparseRightHandSideIsSolvedOnItsReachInTopologicalOrder) {
    for (const PluginDescriptor& kind : kPluginDescriptors) {
        if (!kind.sparse_rhs) continue;
        SCOPED_TRACE(kind.name);
        const bl_index n = 300;
        const bl_test::Matrix G = random_triangular(n, 0.004, 5, kind.lower);
        // The rows are deliberately out of order and spread from near the top to the last row, so
        // that lower and upper matrices both get starting points with room to reach others.
        const std::vector<bl_index> b_rows = {17, 150, 151, 299, 3};
        std::vector<Entry> b_entries;
        for (size_t k = 0; k < b_rows.size(); ++k) b_entries.push_back({b_rows[k], 0, 1.0 + k});
        const bl_test::Matrix B = make_matrix(n, 1, b_entries);
        const Array G_array = sparse_array(G.get());
        const Array b_array = sparse_array(B.get());

        const auto outcome = call_plugin(kind.name, 1, {G_array.get(), b_array.get()});

        ASSERT_TRUE(outcome.ok) << outcome.error;
        ASSERT_TRUE(mxIsSparse(outcome.x()));
        const bl_test::Matrix X = matrix_of(outcome.x());
        ASSERT_EQ(X->rows, n);
        ASSERT_EQ(X->cols, 1);
        // The result has a single column, so its second column pointer is the entry count.
        const bl_index nnz = X->colptr[1];
        EXPECT_EQ(X->nzmax, std::max(nnz, 1)) << "capacity is the entry count";
        // The inverse of the row list: position[r] is the place of row r in the result, or -1
        // while it is unlisted. Testing for -1 before writing is what exposes a duplicate.
        std::vector<bl_index> position(n, -1);
        for (bl_index p = 0; p < nnz; ++p) {
            ASSERT_EQ(position[X->rowind[p]], -1) << "row listed twice";
            position[X->rowind[p]] = p;
        }
        const std::set<bl_index> pattern(X->rowind, X->rowind + nnz);
        // Equality of the sets rules out both missing rows and extra ones. Order is ignored here
        // and checked next.
        EXPECT_EQ(pattern, reach(G.get(), b_rows));
        for (bl_index j : pattern) {
            for (bl_index p = G->colptr[j]; p < G->colptr[j + 1]; ++p) {
                const bl_index i = G->rowind[p];
                if (i != j) {
                    // x[j] must be final before it updates row i, so j has to be listed first. If
                    // a reached row were missing, its position would still be -1 and this check
                    // would fail too.
                    EXPECT_LT(position[j], position[i]) << "edge " << j << " -> " << i;
                }
            }
        }
        EXPECT_LT(bl_plugin_test::backward_error(G.get(), bl_plugin_test::dense_column(X.get()),
                                                 bl_plugin_test::dense_column(B.get())),
                  1e-14);
    }
}

// The only edge is 0 -> 2, so the order 0, 1, 2 would be topological as well. This test therefore
// pins the order more tightly than the general one: row 1, the later entry of b, comes before row
// 0 and the row reached from it.
TEST_F(PluginTest, SparseResultListsTheRowReachedFromTheLaterEntryFirst) {
    // L(3,1) is the only off-diagonal entry; b has entries in rows 1 and 2 (1-based).
    const bl_test::Matrix L = make_matrix(3, 3, {{0, 0, 2}, {2, 0, 1}, {1, 1, 4}, {2, 2, 5}});
    const bl_test::Matrix B = make_matrix(3, 1, {{0, 0, 2}, {1, 0, 8}});
    const Array L_array = sparse_array(L.get());
    const Array b_array = sparse_array(B.get());

    const auto outcome = call_plugin("bl_lsolve", 1, {L_array.get(), b_array.get()});

    ASSERT_TRUE(outcome.ok) << outcome.error;
    const bl_test::Matrix X = matrix_of(outcome.x());
    ASSERT_EQ(X->colptr[1], 3);
    EXPECT_EQ(std::vector<bl_index>(X->rowind, X->rowind + 3), (std::vector<bl_index>{1, 0, 2}));
    // By hand: x0 = 2/2 = 1, x1 = 8/4 = 2 and x2 = (0 - 1*1)/5 = -0.2, listed in the order 1, 0,
    // 2. Exact comparison works because -1/5 rounds to the same double as the literal.
    EXPECT_EQ(std::vector<double>(X->values, X->values + 3), (std::vector<double>{2.0, 1.0, -0.2}));
}

TEST_F(PluginTest, SparseRightHandSideWithoutEntriesGivesAnEmptyResultOfCapacityOne) {
    for (const PluginDescriptor& kind : kPluginDescriptors) {
        if (!kind.sparse_rhs) continue;
        const bl_test::Matrix G = random_triangular(6, 0.3, 2, kind.lower);
        const bl_test::Matrix B = make_matrix(6, 1, {});
        const Array G_array = sparse_array(G.get());
        const Array b_array = sparse_array(B.get());

        const auto outcome = call_plugin(kind.name, 1, {G_array.get(), b_array.get()});

        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(mxGetM(outcome.x()), 6u);
        EXPECT_EQ(mxGetN(outcome.x()), 1u);
        // No entries, yet the capacity below is 1 and not 0, the same lower bound that the reach
        // test applies with std::max.
        EXPECT_EQ(mxGetJc_700(outcome.x())[1], 0);
        EXPECT_EQ(mxGetNzmax_700(outcome.x()), 1);
    }
}

// A host may call with nargout 0 and still take the first output, as for a statement without an
// assignment. Both calls must therefore deliver one array, and the same one.
TEST_F(PluginTest, ResultFillsTheFirstSlotWhetherZeroOrOneOutputIsRequested) {
    const bl_test::Matrix L = random_triangular(5, 0.3, 3, true);
    const bl_test::Matrix B = make_matrix(5, 1, {{0, 0, 1.0}});
    const Array L_array = sparse_array(L.get());
    const Array b_sparse = sparse_array(B.get());
    const Array b_dense = dense_array(5, 1, {1, 0, 0, 0, 0});
    for (const PluginDescriptor& kind : kPluginDescriptors) {
        const bl_test::Matrix G = random_triangular(5, 0.3, 3, kind.lower);
        const Array G_array = sparse_array(G.get());
        // Both forms of b hold the first unit vector. The transposed plug-ins take only a full b,
        // so the sparse one is skipped for them.
        for (const mxArray* b : {b_dense.get(), b_sparse.get()}) {
            if (mxIsSparse(b) && kind.transposed) continue;
            std::vector<std::vector<double>> results;
            for (int nargout : {0, 1}) {
                SCOPED_TRACE(std::string(kind.name) + " nargout " + std::to_string(nargout));
                const auto outcome = call_plugin(kind.name, nargout, {G_array.get(), b});
                ASSERT_TRUE(outcome.ok) << outcome.error;
                ASSERT_EQ(outcome.outputs.size(), 1u);
                ASSERT_NE(outcome.x(), nullptr);
                results.push_back(mxIsSparse(b) ? bl_plugin_test::dense_column(matrix_of(outcome.x()).get())
                                                : values_of(outcome.x()));
            }
            // Two runs on identical input must agree bit for bit, so no tolerance is allowed.
            EXPECT_EQ(results[0], results[1]);
        }
    }
}

// A solver that marks visited columns inside G's own arrays would have to restore them before
// returning. Copying both host arrays back and comparing them with their sources would show a mark
// left behind.
TEST_F(PluginTest, SparsePathLeavesBothInputsExactlyAsTheyWere) {
    for (const PluginDescriptor& kind : kPluginDescriptors) {
        if (!kind.sparse_rhs) continue;
        const bl_test::Matrix G = random_triangular(120, 0.03, 9, kind.lower);
        const bl_test::Matrix B = make_matrix(120, 1, {{40, 0, 1.0}, {7, 0, -2.0}});
        const Array G_array = sparse_array(G.get());
        const Array b_array = sparse_array(B.get());

        const auto outcome = call_plugin(kind.name, 1, {G_array.get(), b_array.get()});

        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_SAME_MATRIX(matrix_of(G_array.get()).get(), G.get()) << kind.name;
        EXPECT_SAME_MATRIX(matrix_of(b_array.get()).get(), B.get()) << kind.name;
    }
}

TEST_F(PluginTest, EmptyColumnActsAsZeroDiagonalWithoutAnError) {
    // Columns 1 and 2 (0-based, the last one included) hold nothing: they are read as singular, and
    // never past the stored entries.
    const bl_test::Matrix L = make_matrix(3, 3, {{0, 0, 1}, {2, 0, 1}});
    const bl_test::Matrix U = make_matrix(3, 3, {{0, 0, 1}});
    for (const PluginDescriptor& kind : kPluginDescriptors) {
        SCOPED_TRACE(kind.name);
        const Array G_array = sparse_array(kind.lower ? L.get() : U.get());
        const Array b_array = dense_array(3, 1, {1, 1, 1});

        const auto outcome = call_plugin(kind.name, 1, {G_array.get(), b_array.get()});

        // A singular matrix must not raise a host error; it shows only in the values of x.
        ASSERT_TRUE(outcome.ok) << outcome.error;
        // For bl_lsolve, x0 = 1, x1 = 1/0 is infinite and x2 = (1 - 1*1)/0 is NaN, hence a test
        // for not finite and not for infinity. x0 is left out because it depends on the plug-in:
        // it stays 1 here but becomes infinite when L is transposed.
        EXPECT_FALSE(std::isfinite(values_of(outcome.x())[1]));
        EXPECT_FALSE(std::isfinite(values_of(outcome.x())[2]));
    }
    for (const PluginDescriptor& kind : kPluginDescriptors) {
        if (!kind.sparse_rhs) continue;
        SCOPED_TRACE(kind.name);
        const Array G_array = sparse_array(kind.lower ? L.get() : U.get());
        // b needs entries in both empty columns. No edge leaves them, so neither is reached from
        // the other, and a row outside the pattern would read as a finite 0 in the dense copy.
        const bl_test::Matrix B = make_matrix(3, 1, {{1, 0, 1.0}, {2, 0, 1.0}});
        const Array b_array = sparse_array(B.get());

        const auto outcome = call_plugin(kind.name, 1, {G_array.get(), b_array.get()});

        ASSERT_TRUE(outcome.ok) << outcome.error;
        const std::vector<double> x = bl_plugin_test::dense_column(matrix_of(outcome.x()).get());
        EXPECT_FALSE(std::isfinite(x[1]));
        EXPECT_FALSE(std::isfinite(x[2]));
    }
}

}  // namespace
