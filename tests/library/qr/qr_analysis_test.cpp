// QR and LU symbolic analysis: tree of A'A, leftmost columns, row permutation with fictitious rows,
// entry counts, LU capacity estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "index_arrays.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// Expected results of one analysis. The vectors parent and counts have one entry per column and
// leftmost one per row, while perm_inv has rows_ext entries, because fictitious rows get a
// position too. A parent of -1 marks a root of the tree.
struct WorkedExample {
    std::string name;
    bl_index m, n;
    std::vector<Entry> entries;
    std::vector<bl_index> parent, counts, leftmost, perm_inv;
    bl_index rows_ext;
    double nnz_l, nnz_u;
};

}  // namespace

TEST(QrAnalysis, ReproducesTheWorkedExamplesInNaturalOrder) {
    // In "empty middle column", column 1 has no entry and so no real pivot row. Fictitious row 3
    // takes position 1, which pushes rows 1 and 2 to positions 2 and 3. V then has 2 + 1 + 2 = 5
    // entries and R has 2 + 1 + 1 = 4.
    const std::vector<WorkedExample> examples = {
        {"diagonal", 3, 3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}}, {-1, -1, -1}, {1, 1, 1}, {0, 1, 2}, {0, 1, 2}, 3, 3, 3},
        {"full 3-by-2",
         3,
         2,
         {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {0, 1, 4}, {1, 1, 5}, {2, 1, 6}},
         {1, -1},
         {2, 1},
         {0, 0, 0},
         {0, 1, 2},
         3,
         5,
         3},
        {"empty middle column",
         3,
         3,
         {{0, 0, 1}, {1, 0, 1}, {1, 2, 1}, {2, 2, 1}},
         {2, -1, -1},
         {2, 1, 1},
         {0, 0, 2},
         {0, 2, 3, 1},
         4,
         5,
         4},
        {"full 5-by-2: the rows left in the root's queue come last in row order",
         5,
         2,
         {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}},
         {1, -1},
         {2, 1},
         {0, 0, 0, 0, 0},
         {0, 1, 2, 3, 4},
         5,
         9,
         3},
    };
    for (const WorkedExample& e : examples) {
        SCOPED_TRACE(e.name);
        Matrix A = make_matrix(e.m, e.n, e.entries, false);

        Analysis S(bl_qr_analyze(0, A.get(), 1));

        ASSERT_TRUE(S);
        EXPECT_EQ(S->col_order, nullptr);
        EXPECT_EQ(as_vector(S->tree_parent, e.n), e.parent);
        // After a QR analysis col_starts holds the entry count of each row of R, not offsets: the
        // full 3-by-2 case gives 2 for row 0 and 1 for row 1.
        EXPECT_EQ(as_vector(S->col_starts, e.n), e.counts);
        EXPECT_EQ(as_vector(S->leftmost_col, e.m), e.leftmost);
        EXPECT_EQ(S->rows_ext, e.rows_ext);
        EXPECT_EQ(as_vector(S->perm_inv, S->rows_ext), e.perm_inv);
        EXPECT_EQ(S->nnz_l, e.nnz_l);
        EXPECT_EQ(S->nnz_u, e.nnz_u);
    }
}

TEST(QrAnalysis, GivesEveryColumnAPivotRowAndKeepsTheRowPermutationWhole) {
    const char* fixtures[] = {"ani1_nonsymm.mtx", "amgx12.mtx",     "nist_ex1.mtx",
                              "bp1400.mtx",       "fmm_row3x4.mtx", "jl_test11x12.mtx"};
    for (const char* name : fixtures) {
        Matrix A = read_fixture(name);
        const bl_index m = A->rows, n = A->cols;
        for (bl_index order = 0; order <= 3; ++order) {
            SCOPED_TRACE(std::string(name) + ", order " + std::to_string(order));
            // The copy is taken for every order, so a change to A is pinned to the call that made
            // it.
            Matrix before = copy_matrix(A.get());

            Analysis S(bl_qr_analyze(order, A.get(), 1));

            ASSERT_TRUE(S);
            EXPECT_SAME_MATRIX(A.get(), before.get());
            if (order != 0) {
                EXPECT_TRUE(is_permutation(S->col_order, n));
            }
            // Each of the n columns needs a pivot row and no real row is dropped, hence the lower
            // bound; a column adds at most one fictitious row, hence the upper one. These are
            // assertions because the loops below index perm_inv up to rows_ext.
            ASSERT_GE(S->rows_ext, std::max(m, n));
            ASSERT_LE(S->rows_ext, m + n);
            EXPECT_TRUE(is_permutation(S->perm_inv, S->rows_ext));
            // The leftmost column of each row of A Q, from its dense twin.
            const Dense D = to_dense(A.get());
            for (bl_index i = 0; i < m; ++i) {
                bl_index leftmost = -1;
                // Scanning the columns backwards lets the last hit be the smallest k; a row
                // without nonzeros keeps -1. Columns are taken in the analysed order, so the
                // result is a position in A Q and not a column number of A.
                for (bl_index k = n - 1; k >= 0; --k)
                    if (D.at(i, S->col_order ? S->col_order[k] : k) != 0) leftmost = k;
                EXPECT_EQ(S->leftmost_col[i], leftmost) << "row " << i;
            }
            // A real pivot row of column k has its leftmost entry at or before k; every row beyond
            // the pivots of fictitious rows stands for a column.
            for (bl_index i = 0; i < S->rows_ext; ++i) {
                // Here i is a row and k its position after the permutation. Positions below n are
                // pivots; a real row at n or beyond is nobody's pivot and needs no check.
                const bl_index k = S->perm_inv[i];
                if (i >= m) {
                    EXPECT_LT(k, n) << "fictitious row " << i;
                } else if (k < n) {
                    EXPECT_GE(S->leftmost_col[i], 0) << "row " << i;
                    EXPECT_LE(S->leftmost_col[i], k) << "row " << i;
                }
            }
            double sum = 0;
            // The row counts must add up to the predicted size of R, which is kept as a double, so
            // the sum is one too.
            for (bl_index k = 0; k < n; ++k) sum += S->col_starts[k];
            EXPECT_EQ(S->nnz_u, sum);
        }
    }
}

TEST(LuAnalysis, EstimatesFourTimesTheEntriesPlusTheOrderAndFillsNothingElse) {
    // A cyclic pattern: two entries in each of the 5 columns, the diagonal and the one below it,
    // with column 4 wrapping round to row 0.
    std::vector<Entry> entries;
    for (bl_index j = 0; j < 5; ++j) {
        entries.push_back({j, j, 1.0});
        entries.push_back({(j + 1) % 5, j, 2.0});
    }
    Matrix A = make_matrix(5, 5, entries);

    // The LU analysis under its own name and through the QR analysis' flag.
    for (bl_index order : {0, 1, 3}) {
        for (bool own_name : {true, false}) {
            SCOPED_TRACE(std::to_string(order) + (own_name ? " bl_lu_analyze" : " bl_qr_analyze"));
            Analysis S(own_name ? bl_lu_analyze(order, A.get()) : bl_qr_analyze(order, A.get(), 0));

            ASSERT_TRUE(S);
            // Four times the 10 entries plus the order 5 is 45, the same guess for L and U under
            // every ordering.
            EXPECT_EQ(S->nnz_l, 45);
            EXPECT_EQ(S->nnz_u, 45);
            EXPECT_EQ(S->col_order == nullptr, order == 0);
            if (order != 0) {
                EXPECT_TRUE(is_permutation(S->col_order, 5));
            }
            EXPECT_EQ(S->tree_parent, nullptr);
            EXPECT_EQ(S->col_starts, nullptr);
            EXPECT_EQ(S->leftmost_col, nullptr);
            EXPECT_EQ(S->perm_inv, nullptr);
            EXPECT_EQ(S->rows_ext, 0);
        }
    }
}

TEST(LuAnalysis, ClampsAnEstimateBeyondTheIndexRange) {
    // Only the entry count is read for the natural order, so a record claiming 600 million entries
    // needs no arrays of that size.
    bl_index colptr[2] = {0, 600000000};
    bl_index rowind[1] = {0};
    double values[1] = {1};
    // The record is built by hand over local arrays, so it is passed by address and not given to
    // an owning Matrix, which would try to release them.
    bl_matrix huge{1, 1, 1, colptr, rowind, values, -1};

    Analysis S(bl_qr_analyze(0, &huge, 0));

    ASSERT_TRUE(S);
    // The unclamped estimate would be 4 * 600000000 + 1 = 2400000001.
    EXPECT_EQ(S->nnz_l, static_cast<double>(BL_INDEX_MAX));
    EXPECT_EQ(S->nnz_u, static_cast<double>(BL_INDEX_MAX));
}

TEST(QrAnalysis, RefusesInvalidArgumentsAndUnknownOrderCodes) {
    Matrix A = read_fixture("amgx12.mtx");
    Matrix T(bl_matrix_new(3, 3, 4, 1, 1));
    // Counted once A and T exist, so that a difference at the end can come only from the refused
    // calls.
    const long live = live_blocks();

    for (int qr : {0, 1}) {
        EXPECT_EQ(bl_qr_analyze(0, nullptr, qr), nullptr);
        EXPECT_EQ(bl_qr_analyze(0, T.get(), qr), nullptr);
        // The valid codes are 0 to 3; 4 and -1 are their nearest neighbours on either side.
        EXPECT_EQ(bl_qr_analyze(4, A.get(), qr), nullptr);
        EXPECT_EQ(bl_qr_analyze(-1, A.get(), qr), nullptr);
    }
    EXPECT_EQ(bl_lu_analyze(0, nullptr), nullptr);
    EXPECT_EQ(bl_lu_analyze(0, T.get()), nullptr);
    EXPECT_EQ(bl_lu_analyze(4, A.get()), nullptr);
    // A zeroed analysis has a null tree_parent, and the row counts cannot be found without the
    // tree.
    bl_analysis empty{};
    EXPECT_EQ(bl_qr_row_counts(nullptr, &empty), 0);
    EXPECT_EQ(bl_qr_row_counts(A.get(), nullptr), 0);
    EXPECT_EQ(bl_qr_row_counts(A.get(), &empty), 0);  // no tree
    EXPECT_EQ(live_blocks(), live);
}
