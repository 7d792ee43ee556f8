// Transpose, row and column permutations, symmetric permutation and permuted vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// Equal neighbours count as sorted, so columns with duplicate rows pass.
bool columns_sorted(const bl_matrix* A) {
    for (bl_index j = 0; j < A->cols; ++j) {
        const std::vector<bl_index> rows = column_rows(A, j);
        if (!std::is_sorted(rows.begin(), rows.end())) return false;
    }
    return true;
}

// A random matrix whose columns store their rows in reverse (unsorted) order.
Matrix unsorted_random(bl_index m, bl_index n, double density, uint32_t seed) {
    Matrix R = random_sparse(m, n, density, seed);
    std::vector<Entry> entries;
    // Walks each column from its last entry to its first. In column 0 the index ends at -1, so
    // this relies on bl_index being signed.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = R->colptr[j + 1] - 1; p >= R->colptr[j]; --p)
            entries.push_back({R->rowind[p], j, R->values[p]});
    return make_matrix(m, n, entries);
}

}  // namespace

// Transposing visits the source columns in ascending order and so appends ascending row indices to
// each result column. That is why one transpose sorts, and why a second one returns the original
// matrix with its columns sorted.
TEST(Transpose, SortsEveryColumnAndTwiceGivesBackTheMatrix) {
    Matrix A = unsorted_random(23, 17, 0.2, 7);
    Matrix before = copy_matrix(A.get());

    Matrix T(bl_matrix_transpose(A.get(), 1));
    ASSERT_TRUE(T);
    Matrix TT(bl_matrix_transpose(T.get(), 1));
    ASSERT_TRUE(TT);

    EXPECT_SAME_MATRIX(A.get(), before.get());
    EXPECT_EQ(T->rows, 17);
    EXPECT_EQ(T->cols, 23);
    EXPECT_TRUE(columns_sorted(T.get()));
    EXPECT_EQ(max_abs_difference(to_dense(T.get()), dense_transpose(to_dense(A.get()))), 0.0);
    EXPECT_TRUE(columns_sorted(TT.get()));
    EXPECT_EQ(max_abs_difference(to_dense(TT.get()), to_dense(A.get())), 0.0);
    // Equal dense forms would hide split or dropped zero entries; the entry count rules that out.
    EXPECT_EQ(TT->colptr[TT->cols], A->colptr[A->cols]);
    EXPECT_EQ(T->nzmax, A->colptr[A->cols]);
}

// Row 2 of A becomes column 2 of the result. It collects 1 and 3 from column 0 and then 4 from
// column 1, so the two entries at the same position stay apart and in their stored order.
TEST(Transpose, KeepsDuplicatesAsSeparateEntries) {
    Matrix A = make_matrix(3, 2, {{2, 0, 1}, {0, 0, 2}, {2, 0, 3}, {2, 1, 4}});

    Matrix T(bl_matrix_transpose(A.get(), 1));

    ASSERT_TRUE(T);
    EXPECT_EQ(column_rows(T.get(), 2), (std::vector<bl_index>{0, 0, 1}));
    EXPECT_EQ(column_values(T.get(), 2), (std::vector<double>{1, 3, 4}));
    EXPECT_EQ(column_rows(T.get(), 0), std::vector<bl_index>{0});
}

// Values appear only if they are asked for and the source has them; a missing half of that
// condition is enough to get a pattern.
TEST(Transpose, GivesAPatternWithoutTheValuesFlagOrFromAPattern) {
    Matrix A = make_matrix(2, 3, {{0, 0, 1}, {1, 2, 2}});
    Matrix P = make_matrix(2, 3, {{0, 0, 1}, {1, 2, 2}}, false);

    Matrix T0(bl_matrix_transpose(A.get(), 0));
    Matrix T1(bl_matrix_transpose(P.get(), 1));

    ASSERT_TRUE(T0);
    ASSERT_TRUE(T1);
    EXPECT_EQ(T0->values, nullptr);
    EXPECT_EQ(T1->values, nullptr);
    // The entry at row 1, column 2 turns up as row 2 of column 1.
    EXPECT_EQ(column_rows(T0.get(), 1), std::vector<bl_index>{2});
}

// A 4 by 0 matrix turns into a 0 by 4 one, which still needs five column pointers, all 0.
TEST(Transpose, OfAMatrixWithNoColumnsHasNoEntries) {
    Matrix A = make_matrix(4, 0, {});

    Matrix T(bl_matrix_transpose(A.get(), 1));

    ASSERT_TRUE(T);
    EXPECT_EQ(T->rows, 0);
    EXPECT_EQ(T->cols, 4);
    EXPECT_EQ(std::vector<bl_index>(T->colptr, T->colptr + 5), std::vector<bl_index>(5, 0));
}

TEST(Permutations, RefuseNullAndTripletMatrices) {
    Matrix T(bl_matrix_new(2, 2, 2, 1, 1));
    // Counted after T exists, so the final comparison shows that the refused calls leave no block
    // behind.
    const long live = live_blocks();

    EXPECT_EQ(bl_matrix_transpose(nullptr, 1), nullptr);
    EXPECT_EQ(bl_matrix_transpose(T.get(), 1), nullptr);
    EXPECT_EQ(bl_matrix_permute(nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(bl_matrix_permute(T.get(), nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(bl_symmetric_permute(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(bl_symmetric_permute(T.get(), nullptr, 1), nullptr);
    EXPECT_EQ(bl_invert_perm(nullptr, 3), nullptr);

    EXPECT_EQ(live_blocks(), live);
}

TEST(Permute, MovesEveryEntryToItsPermutedRowAndColumn) {
    const bl_index m = 19, n = 13;
    Matrix A = unsorted_random(m, n, 0.25, 3);
    // The two permutations run in opposite directions: pinv[i] is the new place of old row i,
    // while q[k] is the old column that becomes new column k.
    const std::vector<bl_index> pinv = random_permutation(m, 11), q = random_permutation(n, 12);
    Matrix before = copy_matrix(A.get());

    Matrix C(bl_matrix_permute(A.get(), pinv.data(), q.data(), 1));

    ASSERT_TRUE(C);
    EXPECT_SAME_MATRIX(A.get(), before.get());
    // Dense copies check the positions whatever the storage order; the loop after this one checks
    // the order itself.
    const Dense a = to_dense(A.get()), c = to_dense(C.get());
    for (bl_index k = 0; k < n; ++k)
        for (bl_index i = 0; i < m; ++i) ASSERT_EQ(c.at(pinv[i], k), a.at(i, q[k])) << i << "," << k;
    // Column k is column q[k] of A in its storage order, rows renamed.
    for (bl_index k = 0; k < n; ++k) {
        std::vector<bl_index> renamed = column_rows(A.get(), q[k]);
        for (bl_index& i : renamed) i = pinv[i];
        EXPECT_EQ(column_rows(C.get(), k), renamed);
    }
}

// A null permutation stands for the identity, for rows and columns alike, so the result equals A
// down to the unsorted order inside its columns.
TEST(Permute, WithIdentityPermutationsCopiesTheStorageOrder) {
    Matrix A = unsorted_random(9, 8, 0.3, 5);

    Matrix C(bl_matrix_permute(A.get(), nullptr, nullptr, 1));
    Matrix P(bl_matrix_permute(A.get(), nullptr, nullptr, 0));

    ASSERT_TRUE(C);
    ASSERT_TRUE(P);
    EXPECT_SAME_MATRIX(C.get(), A.get());
    EXPECT_EQ(P->values, nullptr);
    // Compares just the slots in use, up to the closing column pointer.
    EXPECT_TRUE(std::equal(A->rowind, A->rowind + A->colptr[A->cols], P->rowind));
}

TEST(SymmetricPermute, GivesTheUpperTriangleOfTheSymmetricallyPermutedMatrix) {
    // A is not symmetric: only its upper triangle may count, standing for both triangles.
    const bl_index n = 15;
    Matrix A = unsorted_random(n, n, 0.3, 21);
    const std::vector<bl_index> pinv = random_permutation(n, 22);
    Matrix before = copy_matrix(A.get());
    const Dense a = to_dense(A.get());
    Dense expected(n, n);
    // Builds the expected result from the upper triangle alone, so a lower entry that slipped in
    // would show up as a difference.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = 0; i <= j; ++i) {
            const bl_index i2 = pinv[i], j2 = pinv[j];
            // A permuted entry can land below the diagonal; taking the smaller index as row folds
            // it back up. With four rows reversed, (0,3) moves to (3,0) and is stored at (0,3).
            // Distinct upper positions never meet, so assigning loses nothing.
            expected.at(std::min(i2, j2), std::max(i2, j2)) = a.at(i, j);
        }

    Matrix C(bl_symmetric_permute(A.get(), pinv.data(), 1));

    ASSERT_TRUE(C);
    EXPECT_SAME_MATRIX(A.get(), before.get());
    EXPECT_EQ(max_abs_difference(to_dense(C.get()), expected), 0.0);
    EXPECT_EQ(C->nzmax, A->colptr[n]) << "capacity counts every stored entry, lower ones included";
}

// Without a permutation the routine amounts to taking the upper triangle, which the helper
// computes separately for comparison.
TEST(SymmetricPermute, OfAFullSymmetricMatrixInNaturalOrderIsItsUpperTriangle) {
    Matrix A = random_spd(12, 0.3, 8);
    Matrix U = upper_triangle(A.get());

    Matrix C(bl_symmetric_permute(A.get(), nullptr, 1));

    ASSERT_TRUE(C);
    EXPECT_EQ(max_abs_difference(to_dense(C.get()), to_dense(U.get())), 0.0);
    EXPECT_EQ(C->colptr[C->cols], U->colptr[U->cols]);
    // The capacity follows the full matrix, so it exceeds the number of entries that were kept.
    EXPECT_EQ(C->nzmax, A->colptr[A->cols]);
}

TEST(SymmetricPermute, ReversalKeepsTheCornerAndMovesTheFirstDiagonalToTheLast) {
    const bl_index n = 4;
    Matrix A = make_matrix(n, n, {{0, 0, 1}, {0, 3, 2}, {2, 1, 9}}, true);  // (2,1) lies below
    // A reversal is its own inverse, so it can be passed as pinv as it stands.
    const std::vector<bl_index> reverse = {3, 2, 1, 0};

    Matrix C(bl_symmetric_permute(A.get(), reverse.data(), 1));
    Matrix P(bl_symmetric_permute(A.get(), reverse.data(), 0));

    ASSERT_TRUE(C);
    ASSERT_TRUE(P);
    // Entry (0,0) moves to (3,3). Entry (0,3) moves to (3,0) and folds back to (0,3). The 9 below
    // the diagonal is ignored, leaving two entries, both in column 3.
    EXPECT_EQ(C->colptr[n], 2);
    // Entries arrive by source column: (0,0) from column 0 before (0,3) from column 3.
    EXPECT_EQ(column_rows(C.get(), 3), (std::vector<bl_index>{3, 0}));
    EXPECT_EQ(column_values(C.get(), 3), (std::vector<double>{1, 2}));
    EXPECT_EQ(P->values, nullptr);
}

TEST(InvertPerm, MapsOldPositionsToNew) {
    // This permutation differs from its inverse, so a routine that merely copied it would be
    // caught: p[1] = 0, p[2] = 1 and p[0] = 2 give the inverse {1, 2, 0}.
    const bl_index p[3] = {2, 0, 1};
    IndexArray small(bl_invert_perm(p, 3));
    ASSERT_TRUE(small);
    EXPECT_EQ(std::vector<bl_index>(small.get(), small.get() + 3), (std::vector<bl_index>{1, 2, 0}));

    const std::vector<bl_index> q = random_permutation(50, 4);
    IndexArray qinv(bl_invert_perm(q.data(), 50));
    ASSERT_TRUE(qinv);
    // The defining property, checked through q alone: looking up the old position q[k] must lead
    // back to k.
    for (bl_index k = 0; k < 50; ++k) EXPECT_EQ(qinv.get()[q[k]], k);
}

// Permuting gathers, x[k] = b[p[k]], so x becomes {b[2], b[0], b[1]} = {30, 10, 20}. Unpermuting
// scatters, x[p[k]] = b[k], and with the same p restores the original order.
TEST(PermuteVector, GathersAndScattersInverseToEachOther) {
    const bl_index p[3] = {2, 0, 1};
    const double b[3] = {10, 20, 30};
    double x[3] = {0, 0, 0}, back[3] = {0, 0, 0};

    ASSERT_EQ(bl_permute_vector(p, b, x, 3), 1);
    ASSERT_EQ(bl_unpermute_vector(p, x, back, 3), 1);

    EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{30, 10, 20}));
    EXPECT_EQ(std::vector<double>(back, back + 3), (std::vector<double>{10, 20, 30}));

    double copy[3] = {0, 0, 0};
    // A null permutation copies the vector unchanged in either direction.
    ASSERT_EQ(bl_permute_vector(nullptr, b, copy, 3), 1);
    EXPECT_EQ(std::vector<double>(copy, copy + 3), (std::vector<double>{10, 20, 30}));
    // Copies x and not b, so the values left in copy by the previous call could not pass for a
    // result.
    ASSERT_EQ(bl_unpermute_vector(nullptr, x, copy, 3), 1);
    EXPECT_EQ(std::vector<double>(copy, copy + 3), (std::vector<double>{30, 10, 20}));
}

// Only the input and output vectors are required. The -1 values mark the output, so a write made
// before the refusal would be seen.
TEST(PermuteVector, RefusesMissingArraysAndWritesNothing) {
    const bl_index p[2] = {1, 0};
    const double b[2] = {1, 2};
    double x[2] = {-1, -1};

    EXPECT_EQ(bl_permute_vector(p, nullptr, x, 2), 0);
    EXPECT_EQ(bl_permute_vector(p, b, nullptr, 2), 0);
    EXPECT_EQ(bl_unpermute_vector(p, nullptr, x, 2), 0);
    EXPECT_EQ(bl_unpermute_vector(p, b, nullptr, 2), 0);

    EXPECT_EQ(x[0], -1);
    EXPECT_EQ(x[1], -1);
}
