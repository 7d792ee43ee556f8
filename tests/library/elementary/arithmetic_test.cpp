// Marked scatter, sparse sums and products, the matrix-vector product and the 1-norm.
#include <gtest/gtest.h>

#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// Combines the stored elements one for one, so B must have A's shape: the loop runs over A's
// element count and indexes B with the same k.
Dense dense_combination(double alpha, const Dense& A, double beta, const Dense& B) {
    Dense C(A.rows, A.cols);
    for (size_t k = 0; k < C.a.size(); ++k) C.a[k] = alpha * A.a[k] + beta * B.a[k];
    return C;
}

// Every position stored, value i+j+1.
std::vector<double> times(const bl_matrix* A, const std::vector<double>& x) {
    // The product is added to what y holds, so y has to start at zero for the result to be plain A
    // x.
    std::vector<double> y(static_cast<size_t>(A->rows), 0.0);
    // GoogleTest's fatal assertions need a function returning void, so a refusal is thrown instead
    // and fails the calling test.
    if (!bl_matvec_accumulate(A, x.data(), y.data())) throw std::runtime_error("matvec refused");
    return y;
}

}  // namespace

// Two calls build one column of C, 0.5 A + 2 B: w records which rows the column already has, x
// gathers their values, and the returned count is where the next call appends.
TEST(ScatterColumn, AppendsNewRowsOnceAndAccumulatesScaledValues) {
    Matrix A = make_matrix(5, 1, {{3, 0, 1.0}, {1, 0, 2.0}, {3, 0, 4.0}});
    Matrix B = make_matrix(5, 1, {{1, 0, 8.0}, {0, 0, 16.0}});
    // Room for five entries: three from the column built first, and two more from the last call,
    // which appends at position 3.
    Matrix C(bl_matrix_new(5, 1, 5, 1, 0));
    std::vector<bl_index> w(5, 0);
    // The -7 fill shows whether a row's first value is assigned or added to leftovers, and whether
    // a row absent from both operands is written.
    std::vector<double> x(5, -7.0);

    bl_index nz = bl_scatter_column(A.get(), 0, 0.5, w.data(), x.data(), 1, C.get(), 0);
    // Row 1 already carries mark 1 from A, so it is only added to. Row 0 is new and is appended,
    // taking the count from 2 to 3.
    nz = bl_scatter_column(B.get(), 0, 2.0, w.data(), x.data(), 1, C.get(), nz);

    ASSERT_EQ(nz, 3);
    // Rows stand in order of first appearance, not sorted: 3 and 1 from A, then 0 from B.
    EXPECT_EQ(std::vector<bl_index>(C->rowind, C->rowind + 3), (std::vector<bl_index>{3, 1, 0}));
    EXPECT_EQ(x[3], 0.5 * 1.0 + 0.5 * 4.0);
    EXPECT_EQ(x[1], 0.5 * 2.0 + 2.0 * 8.0);
    EXPECT_EQ(x[0], 32.0);
    EXPECT_EQ(x[2], -7.0) << "rows outside the column are not touched";

    // A larger mark starts a new column without clearing w.
    EXPECT_EQ(bl_scatter_column(B.get(), 0, 1.0, w.data(), nullptr, 2, C.get(), 3), 5);
}

TEST(ScatterColumn, RefusesBadArgumentsIncludingValuesAskedOfAPattern) {
    Matrix A = make_matrix(3, 1, {{0, 0, 1}});
    Matrix P = make_matrix(3, 1, {{0, 0, 1}}, false);
    Matrix C(bl_matrix_new(3, 1, 3, 1, 0));
    // The last argument of 1 makes T a triplet matrix, which is refused both as the source and as
    // the destination.
    Matrix T(bl_matrix_new(3, 1, 3, 1, 1));
    std::vector<bl_index> w(3, 0);
    std::vector<double> x(3, 0.0);

    EXPECT_EQ(bl_scatter_column(nullptr, 0, 1, w.data(), x.data(), 1, C.get(), 0), -1);
    EXPECT_EQ(bl_scatter_column(T.get(), 0, 1, w.data(), x.data(), 1, C.get(), 0), -1);
    EXPECT_EQ(bl_scatter_column(A.get(), 0, 1, w.data(), x.data(), 1, nullptr, 0), -1);
    EXPECT_EQ(bl_scatter_column(A.get(), 0, 1, w.data(), x.data(), 1, T.get(), 0), -1);
    EXPECT_EQ(bl_scatter_column(A.get(), 0, 1, nullptr, x.data(), 1, C.get(), 0), -1);
    EXPECT_EQ(bl_scatter_column(P.get(), 0, 1, w.data(), x.data(), 1, C.get(), 0), -1);
    // The refused calls must leave no marks behind, or a later call with mark 1 would take those
    // rows as already present.
    EXPECT_EQ(w, std::vector<bl_index>(3, 0));

    // The same pattern is accepted once no values are asked for: with x null only its one row is
    // recorded.
    EXPECT_EQ(bl_scatter_column(P.get(), 0, 1, w.data(), nullptr, 1, C.get(), 0), 1);
}

TEST(MatrixAdd, EqualsTheDenseCombination) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        Matrix A = random_sparse(21, 16, 0.2, seed);
        Matrix B = random_sparse(21, 16, 0.2, seed + 100);
        // Copies taken before the call let the test detect any change to the operands, including a
        // reordering of entries.
        Matrix a0 = copy_matrix(A.get()), b0 = copy_matrix(B.get());

        Matrix C(bl_matrix_add(A.get(), B.get(), 1.5, -0.25));

        ASSERT_TRUE(C);
        EXPECT_SAME_MATRIX(A.get(), a0.get());
        EXPECT_SAME_MATRIX(B.get(), b0.get());
        EXPECT_FALSE(has_duplicates(C.get()));
        // The result's capacity must equal its entry count, although rows shared by A and B make
        // that count smaller than the two operands' total.
        EXPECT_EQ(C->nzmax, C->colptr[C->cols]);
        const Dense expected = dense_combination(1.5, to_dense(A.get()), -0.25, to_dense(B.get()));
        EXPECT_LE(max_abs_difference(to_dense(C.get()), expected), 1e-15);
    }
}

TEST(MatrixAdd, ListsTheFirstOperandsRowsFirstAndKeepsExplicitZeros) {
    Matrix A = make_matrix(5, 1, {{4, 0, 1.0}, {1, 0, 2.0}});
    Matrix B = make_matrix(5, 1, {{0, 0, 3.0}, {1, 0, 5.0}, {2, 0, 7.0}});

    Matrix C(bl_matrix_add(A.get(), B.get(), 2.0, 0.0));

    ASSERT_TRUE(C);
    EXPECT_EQ(column_rows(C.get(), 0), (std::vector<bl_index>{4, 1, 0, 2}));
    // Row 1 is 2*2 + 0*5 = 4. Rows 0 and 2 come only from B, and with beta 0 their values are
    // zero, yet they stay stored.
    EXPECT_EQ(column_values(C.get(), 0), (std::vector<double>{2.0, 4.0, 0.0, 0.0}));
}

TEST(MatrixAdd, SumsRepeatedRowsOfAnOperandIntoOneEntry) {
    const double a1 = 0.1, a2 = 0.7, b = 0.3, alpha = 3.0, beta = -1.0;
    Matrix A = make_matrix(4, 1, {{3, 0, a1}, {0, 0, 1.0}, {3, 0, a2}});
    Matrix B = make_matrix(4, 1, {{3, 0, b}});

    Matrix C(bl_matrix_add(A.get(), B.get(), alpha, beta));

    ASSERT_TRUE(C);
    EXPECT_EQ(column_rows(C.get(), 0), (std::vector<bl_index>{3, 0}));
    // Compared exactly, so each entry must be scaled before it is added, in storage order with A
    // before B. Summing a1 and a2 first could round differently.
    EXPECT_EQ(C->values[0], alpha * a1 + alpha * a2 + beta * b);
}

TEST(MatrixAdd, WithAPatternOperandGivesThePatternOfTheUnion) {
    Matrix A = make_matrix(3, 2, {{0, 0, 1.0}, {2, 1, 2.0}});
    Matrix P = make_matrix(3, 2, {{1, 0, 0}, {2, 1, 0}}, false);

    Matrix C(bl_matrix_add(A.get(), P.get(), 1, 1));

    ASSERT_TRUE(C);
    // One operand without values is enough to make the result a pattern, even though A has values.
    EXPECT_EQ(C->values, nullptr);
    EXPECT_EQ(column_rows(C.get(), 0), (std::vector<bl_index>{0, 1}));
    EXPECT_EQ(column_rows(C.get(), 1), std::vector<bl_index>{2});
}

TEST(MatrixMultiply, EqualsTheDenseProductAndAssociatesWithVectors) {
    for (uint32_t seed : {4u, 5u}) {
        Matrix A = random_sparse(14, 9, 0.3, seed);
        Matrix B = random_sparse(9, 12, 0.3, seed + 50);
        Matrix a0 = copy_matrix(A.get()), b0 = copy_matrix(B.get());

        Matrix C(bl_matrix_multiply(A.get(), B.get()));

        ASSERT_TRUE(C);
        EXPECT_SAME_MATRIX(A.get(), a0.get());
        EXPECT_SAME_MATRIX(B.get(), b0.get());
        EXPECT_FALSE(has_duplicates(C.get()));
        EXPECT_EQ(C->nzmax, C->colptr[C->cols]);
        EXPECT_LE(max_abs_difference(to_dense(C.get()), dense_multiply(to_dense(A.get()), to_dense(B.get()))), 1e-14);
        const std::vector<double> x = random_vector(12, seed);
        // (A B) x and A (B x) round differently, so they are compared within a tolerance. This
        // also checks the product through the matrix-vector path, without the dense helpers.
        const std::vector<double> abx = times(C.get(), x), a_bx = times(A.get(), times(B.get(), x));
        for (size_t i = 0; i < abx.size(); ++i) EXPECT_NEAR(abx[i], a_bx[i], 1e-14);
    }
}

TEST(MatrixMultiply, SquaresAGridLaplacian) {
    Matrix L = laplacian_2d(6, 5);

    Matrix C(bl_matrix_multiply(L.get(), L.get()));

    ASSERT_TRUE(C);
    const Dense l = to_dense(L.get());
    EXPECT_EQ(max_abs_difference(to_dense(C.get()), dense_multiply(l, l)), 0.0);
    EXPECT_FALSE(has_duplicates(C.get()));
}

TEST(MatrixMultiply, AnOuterProductGrowsAndIsTrimmedToItsEntries) {
    // 5 + 3 entries give a starting capacity of 8; the 15 entries of the result need growth.
    Matrix A = make_matrix(5, 1, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {4, 0, 5}});
    Matrix B = make_matrix(1, 3, {{0, 0, 1}, {0, 1, 10}, {0, 2, 100}});

    Matrix C(bl_matrix_multiply(A.get(), B.get()));

    ASSERT_TRUE(C);
    EXPECT_EQ(C->colptr[3], 15);
    // Growth may leave spare room, so the capacity is checked separately from the 15 entries, 5
    // rows times 3 columns.
    EXPECT_EQ(C->nzmax, 15);
    EXPECT_EQ(column_rows(C.get(), 2), (std::vector<bl_index>{0, 1, 2, 3, 4}));
    EXPECT_EQ(column_values(C.get(), 2), (std::vector<double>{100, 200, 300, 400, 500}));
}

TEST(MatrixMultiply, OfPatternsIsThePatternOfTheProduct) {
    Matrix A = random_sparse(10, 8, 0.3, 6, false);
    Matrix B = random_sparse(8, 7, 0.3, 7);

    Matrix C(bl_matrix_multiply(A.get(), B.get()));

    ASSERT_TRUE(C);
    EXPECT_EQ(C->values, nullptr);
    // All ones in A and |B| leave no cancellation: the pattern is exactly the nonzeros.
    Dense b = to_dense(B.get());
    // Replacing B's nonzeros by ones makes each element of the dense product a count of
    // contributing pairs, which is zero only where no pair meets.
    for (double& v : b.a) v = v != 0 ? 1.0 : 0.0;
    const Dense expected = dense_multiply(to_dense(A.get()), b), c = to_dense(C.get());
    for (size_t k = 0; k < c.a.size(); ++k) EXPECT_EQ(c.a[k] != 0, expected.a[k] != 0);
    EXPECT_FALSE(has_duplicates(C.get()));
}

TEST(SumAndProduct, RefuseMismatchedNullAndTripletOperands) {
    Matrix A = make_matrix(3, 2, {{0, 0, 1}});
    Matrix B = make_matrix(2, 3, {{1, 1, 1}});
    // T is 3 by 2, so it fits both the sum with A and the product with B. Its triplet form is the
    // only reason left to refuse it.
    Matrix T(bl_matrix_new(3, 2, 1, 1, 1));
    const long live = live_blocks();

    EXPECT_EQ(bl_matrix_add(A.get(), B.get(), 1, 1), nullptr);
    EXPECT_EQ(bl_matrix_add(A.get(), T.get(), 1, 1), nullptr);
    EXPECT_EQ(bl_matrix_add(nullptr, A.get(), 1, 1), nullptr);
    // A is 3 by 2, so A times A fails on the inner dimensions, 2 against 3.
    EXPECT_EQ(bl_matrix_multiply(A.get(), A.get()), nullptr);
    EXPECT_EQ(bl_matrix_multiply(T.get(), B.get()), nullptr);
    EXPECT_EQ(bl_matrix_multiply(A.get(), nullptr), nullptr);

    // The count matches the one taken before the calls, so no refusal may leave a block allocated.
    EXPECT_EQ(live_blocks(), live);
}

TEST(SumAndProduct, RefuseOperandsWhoseCombinedEntriesExceedTheIndexRange) {
    // Records that only claim many entries: the refusal must come before any entry is read.
    bl_index colptr[2] = {0, BL_INDEX_MAX / 2 + 1};
    bl_index rowind[1] = {0};
    double values[1] = {1};
    // The column pointers claim BL_INDEX_MAX / 2 + 1 entries while the arrays hold one. Two such
    // operands pass the limit: were the maximum 7, each would claim 4 and the total would be 8.
    bl_matrix big{1, 1, 1, colptr, rowind, values, -1};
    reset_allocations();

    EXPECT_EQ(bl_matrix_add(&big, &big, 1, 1), nullptr);
    EXPECT_EQ(bl_matrix_multiply(&big, &big), nullptr);

    // The counter was reset just before the calls, so zero means the size check comes ahead of any
    // allocation.
    EXPECT_EQ(allocations(), 0);
}

TEST(MatvecAccumulate, AddsTheProductToWhatYHolds) {
    Matrix A = random_sparse(8, 6, 0.4, 41);
    const std::vector<double> x = random_vector(6, 42);
    // y starts with random values, not zeros, so a kernel that overwrites y instead of adding to
    // it fails.
    std::vector<double> y = random_vector(8, 43), expected = y;
    const Dense a = to_dense(A.get());
    for (bl_index j = 0; j < 6; ++j)
        for (bl_index i = 0; i < 8; ++i) expected[i] += a.at(i, j) * x[j];

    ASSERT_EQ(bl_matvec_accumulate(A.get(), x.data(), y.data()), 1);

    for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], expected[i], 1e-15);
}

// Long columns with repeated rows: every update lands, in storage order, whatever the column length.
TEST(MatvecAccumulate, LongColumnsWithRepeatedRowsAddEveryEntry) {
    std::vector<Entry> entries;
    // Stepping by 3 modulo 5 visits all five rows before repeating, so 11 entries give one row
    // three entries and the others two. Column 0 meets row 0 at k = 0, 5 and 10. As 11 is odd,
    // handling entries in pairs or larger even groups leaves a remainder.
    for (bl_index j = 0; j < 3; ++j)
        for (bl_index k = 0; k < 11; ++k) entries.push_back({(k * 3 + j) % 5, j, 0.25 * (k + 1)});
    Matrix A = make_matrix(5, 3, entries);
    const std::vector<double> x = {1, -2, 4};
    std::vector<double> y = {1, 2, 3, 4, 5}, expected = y;
    for (const Entry& e : entries) expected[e.row] += e.value * x[e.col];  // exact: quarters and small sums

    ASSERT_EQ(bl_matvec_accumulate(A.get(), x.data(), y.data()), 1);

    // Every value and partial sum is a multiple of a quarter and small, so the sums are exact and
    // no tolerance is needed.
    EXPECT_EQ(y, expected);
}

// y and x in one array: an update of y[j] changes the x[j] that the rest of column j reads.
TEST(MatvecAccumulate, WithYAsXEachEntryReadsTheCurrentValue) {
    Matrix A = make_matrix(2, 2, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}});
    std::vector<double> xy = {1, 1};

    // Reading x[j] just once per column would give {2, 4} instead: column 0 would add the old 1 to
    // y1, making 2, and column 1 would then add 2 to it.
    ASSERT_EQ(bl_matvec_accumulate(A.get(), xy.data(), xy.data()), 1);

    // Column 0: y0 = 1 + 1*1 = 2, then y1 = 1 + 1*2 = 3; column 1: y1 = 3 + 1*3 = 6.
    EXPECT_EQ(xy, (std::vector<double>{2, 6}));
}

TEST(MatvecAccumulate, LeavesYForAnEmptyMatrixAndRefusesBadArguments) {
    Matrix E = make_matrix(3, 2, {});
    Matrix P = make_matrix(3, 2, {{0, 0, 1}}, false);
    Matrix T(bl_matrix_new(3, 2, 1, 1, 1));
    const double x[2] = {1, 2};
    double y[3] = {4, 5, 6};

    EXPECT_EQ(bl_matvec_accumulate(E.get(), x, y), 1);
    EXPECT_EQ(bl_matvec_accumulate(P.get(), x, y), 0);
    EXPECT_EQ(bl_matvec_accumulate(T.get(), x, y), 0);
    EXPECT_EQ(bl_matvec_accumulate(nullptr, x, y), 0);
    // A null x is refused even though the matrix has no entry that would read it.
    EXPECT_EQ(bl_matvec_accumulate(E.get(), nullptr, y), 0);
    EXPECT_EQ(bl_matvec_accumulate(E.get(), x, nullptr), 0);

    // One check covers both outcomes: the accepted empty product adds nothing, and the refused
    // calls write nothing.
    EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{4, 5, 6}));
}

TEST(Norm1, IsTheLargestAbsoluteColumnSum) {
    Matrix A = make_matrix(3, 3, {{0, 0, 1.0}, {2, 0, -2.0}, {1, 1, -3.5}, {0, 2, 0.25}});
    Matrix none = make_matrix(4, 0, {});
    Matrix empty = make_matrix(4, 3, {});
    Matrix P = make_matrix(3, 3, {{0, 0, 1}}, false);
    Matrix T(bl_matrix_new(3, 3, 1, 1, 1));

    // The column sums are 1 + 2 = 3, 3.5 and 0.25. The largest comes from a single negative entry,
    // so signed sums would give 0.25 instead.
    EXPECT_EQ(bl_matrix_norm1(A.get()), 3.5);
    EXPECT_EQ(bl_matrix_norm1(none.get()), 0.0);
    EXPECT_EQ(bl_matrix_norm1(empty.get()), 0.0);
    // Refusals return -1, which no norm can equal, while a matrix without columns or entries has
    // the valid norm 0.
    EXPECT_EQ(bl_matrix_norm1(P.get()), -1.0);
    EXPECT_EQ(bl_matrix_norm1(T.get()), -1.0);
    EXPECT_EQ(bl_matrix_norm1(nullptr), -1.0);
}
