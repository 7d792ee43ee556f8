// One-call Cholesky solve judged by residuals, and the rank-1 update and downdate of a factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// ||A x - b||_inf / (||A||_inf ||x||_inf + ||b||_inf) for the symmetric matrix D.
double scaled_residual(const Dense& D, const std::vector<double>& x, const std::vector<double>& b) {
    // The maxima start at 0, and the quotient divides a residual by the size of the data behind
    // it, so one bound serves matrices of different scale and order.
    double r = 0, norm_a = 0, norm_x = 0, norm_b = 0;
    for (bl_index i = 0; i < D.rows; ++i) {
        double ax = 0, row = 0;
        for (bl_index j = 0; j < D.cols; ++j) {
            ax += D.at(i, j) * x[j];
            row += std::fabs(D.at(i, j));
        }
        r = std::max(r, std::fabs(ax - b[i]));
        norm_a = std::max(norm_a, row);
        norm_x = std::max(norm_x, std::fabs(x[i]));
        norm_b = std::max(norm_b, std::fabs(b[i]));
    }
    // The denominator is positive for a right-hand side from test_rhs, whose entries are at least
    // 0.5, so norm_b alone keeps it from zero.
    return r / (norm_a * norm_x + norm_b);
}

std::vector<double> test_rhs(bl_index n) {
    std::vector<double> b(n);
    // Varied and nonzero by construction: b starts 1, 1.75, 2.5, 4, and its smallest value is 0.5,
    // first reached at i = 14, where 14 % 7 = 0 and 14 % 3 = 2.
    for (bl_index i = 0; i < n; ++i) b[i] = 1.0 + (i % 7) - 0.25 * (i % 3);
    return b;
}

// w w' added to (sigma +1) or taken from (sigma -1) the dense matrix M.
Dense rank_one(Dense M, const Dense& w, int sigma) {
    // M is passed by value, so the caller's matrix stays as it was and can be the base of several
    // separate updates.
    for (bl_index j = 0; j < M.cols; ++j)
        for (bl_index i = 0; i < M.rows; ++i) M.at(i, j) += sigma * w.at(i, 0) * w.at(j, 0);
    return M;
}

}  // namespace

TEST(CholeskySolve, ResidualsAreSmallForEveryOrdering) {
    std::vector<std::pair<std::string, Matrix>> cases;
    cases.emplace_back("isai_spd", read_fixture("isai_spd.mtx"));
    cases.emplace_back("smallmesh", read_fixture("smallmesh.mtx"));
    cases.emplace_back("g20", read_fixture("g20.mtx"));
    cases.emplace_back("random spd", random_spd(60, 0.08, 5));
    cases.emplace_back("grid 3x3x3", laplacian_3d(3, 3, 3));
    for (const auto& [name, A] : cases) {
        const Dense D = symmetric_twin(A.get());
        // Taken before the first solve, so a change made to A under one ordering would still show
        // in the comparison.
        const Matrix before = copy_matrix(A.get());
        for (bl_index order = 0; order <= 3; ++order) {
            const std::vector<double> b = test_rhs(A->cols);
            // The solve overwrites its vector with the solution, so it works on x while b is kept
            // for the residual.
            std::vector<double> x = b;
            ASSERT_EQ(bl_cholesky_solve(order, A.get(), x.data()), 1) << name << ", order " << order;
            EXPECT_LT(scaled_residual(D, x, b), 1e-14) << name << ", order " << order;
            EXPECT_SAME_MATRIX(A.get(), before.get());
        }
    }
}

TEST(CholeskySolve, ADiagonalMatrixDividesEachEntry) {
    // The expected values are plain quotients: 8/4 = 2, -3/0.5 = -6, 1/9 and 7/2 = 3.5.
    const Matrix A = make_matrix(4, 4, {{0, 0, 4}, {1, 1, 0.5}, {2, 2, 9}, {3, 3, 2}});
    for (bl_index order : {0, 1}) {
        std::vector<double> b = {8, -3, 1, 7};
        ASSERT_EQ(bl_cholesky_solve(order, A.get(), b.data()), 1);
        EXPECT_DOUBLE_EQ(b[0], 2);
        EXPECT_DOUBLE_EQ(b[1], -6);
        EXPECT_DOUBLE_EQ(b[2], 1.0 / 9);
        EXPECT_DOUBLE_EQ(b[3], 3.5);
    }
}

TEST(CholeskySolve, FailuresLeaveTheRightHandSideUnchanged) {
    // Just the upper triangle is given; it stands for [1 2; 2 1], whose second pivot is 1 - 2*2 =
    // -3.
    const Matrix indefinite = make_matrix(2, 2, {{0, 0, 1}, {0, 1, 2}, {1, 1, 1}});
    // Columns 0 and 1 form the block [1 1; 1 1]: whichever is eliminated first, the other's pivot
    // is 1 - 1 = 0, exactly and without rounding.
    const Matrix singular = make_matrix(3, 3, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 2, 1}});
    // The entries are those of spd below; the last argument is the difference that makes the solve
    // refuse this one.
    const Matrix pattern = make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}}, false);
    const Matrix spd = make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}});
    // Its leading 3-by-3 block is the identity: only the shape is wrong.
    const Matrix tall = make_matrix(5, 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {4, 0, 1}});
    Matrix T(bl_matrix_new(2, 2, 2, 1, 1));
    // Counted once the input matrices exist, so a block left behind by a refused call would make
    // the final count differ.
    const long live = live_blocks();
    for (bl_index order : {0, 1}) {
        // Five entries, enough for the five rows of tall as well as for the smaller matrices.
        std::vector<double> b = {1, 2, 3, 4, 5};
        const std::vector<double> b_before = b;
        EXPECT_EQ(bl_cholesky_solve(order, indefinite.get(), b.data()), 0);
        EXPECT_EQ(bl_cholesky_solve(order, singular.get(), b.data()), 0);
        EXPECT_EQ(bl_cholesky_solve(order, pattern.get(), b.data()), 0);
        EXPECT_EQ(bl_cholesky_solve(order, T.get(), b.data()), 0);
        EXPECT_EQ(bl_cholesky_solve(order, tall.get(), b.data()), 0);
        EXPECT_EQ(bl_cholesky_solve(order, nullptr, b.data()), 0);
        EXPECT_EQ(bl_cholesky_solve(order, spd.get(), nullptr), 0);
        // The same b goes through all the refused calls above, so one exact comparison at the end
        // covers them together.
        EXPECT_EQ(b, b_before);
    }
    std::vector<double> b = {1, 2};
    EXPECT_EQ(bl_cholesky_solve(7, spd.get(), b.data()), 0) << "unknown ordering code";
    EXPECT_EQ(b, std::vector<double>({1, 2}));
    EXPECT_EQ(live_blocks(), live);
}

TEST(CholeskyUpdate, OneByOneFactorFollowsTheFormulas) {
    struct Case {
        int sigma;
        double w;
        int result;
        double l;
    };
    // L = 2 stands for the matrix 4, so the new factor is sqrt(4 + sigma*w*w): sqrt(5) for an
    // update by 1, sqrt(3) for a downdate by 1. A downdate by 2 leaves 4 - 4 = 0, which is
    // refused, and l keeps its old value 2.
    const std::vector<Case> table = {
        {+1, 1, 1, std::sqrt(5.0)}, {-1, 1, 1, std::sqrt(3.0)}, {-1, 2, 0, 2},  // beta2 reaches 0: nothing changed
    };
    // The elimination tree of a single column: -1 marks a root, where the walk up the tree ends.
    const bl_index root[1] = {-1};
    for (const Case& t : table) {
        // Built anew for each case, because the update changes L in place.
        Matrix L = make_matrix(1, 1, {{0, 0, 2}});
        const Matrix C = make_matrix(1, 1, {{0, 0, t.w}});
        EXPECT_EQ(bl_cholesky_update(L.get(), t.sigma, C.get(), root), t.result);
        EXPECT_DOUBLE_EQ(L->values[0], t.l) << "sigma " << t.sigma << ", w " << t.w;
    }
}

TEST(CholeskyUpdate, UpdatingGivesTheFactorOfTheSumAndDowndatingGivesLBack) {
    const Matrix A = read_fixture("smallmesh.mtx");
    Analysis S(bl_cholesky_analyze(1, A.get()));
    ASSERT_TRUE(S);
    Factors N(bl_cholesky_factor(A.get(), S.get()));
    ASSERT_TRUE(N);
    // Borrowed from N, which must outlive it; the updates below change the factor inside N.
    bl_matrix* L = N->lower;
    const Matrix L0 = copy_matrix(L);
    // Formed before any update, as the reference to which w w' is added.
    const Dense LLt = product_with_transpose(L);

    // w on the pattern of one column of L: the rows the update may touch without changing L's pattern.
    for (bl_index f : {bl_index{0}, L->cols / 2, L->cols - 1}) {
        std::vector<Entry> entries;
        // Starting at column f's own entries gives w a value between 0.5 and 0.8 in each row of
        // that column; for the last column that is the diagonal row alone.
        for (bl_index p = L->colptr[f]; p < L->colptr[f + 1]; ++p)
            entries.push_back({L->rowind[p], 0, 0.5 + 0.1 * (p % 4)});
        std::reverse(entries.begin(), entries.end());  // any order within the column
        const Matrix C = make_matrix(L->cols, 1, entries);
        const Dense w = to_dense(C.get());

        // The rows of C are taken from L, so they are already in the order of the factor and not
        // in that of A.
        ASSERT_EQ(bl_cholesky_update(L, +1, C.get(), S->tree_parent), 1);
        EXPECT_LT(max_abs_difference(product_with_transpose(L), rank_one(LLt, w, +1)), 1e-12) << "column " << f;
        // Taking the same w away again must restore L up to rounding, which also gives the next
        // column a starting point that matches LLt.
        ASSERT_EQ(bl_cholesky_update(L, -1, C.get(), S->tree_parent), 1);
        EXPECT_LT(max_abs_difference(to_dense(L), to_dense(L0.get())), 1e-12) << "column " << f;
        EXPECT_TRUE(std::equal(L->colptr, L->colptr + L->cols + 1, L0->colptr));
        EXPECT_TRUE(std::equal(L->rowind, L->rowind + L->colptr[L->cols], L0->rowind));
    }
}

TEST(CholeskyUpdate, ADowndateThatLosesDefinitenessStopsPartWay) {
    // A = [1 .5; .5 1]: L = [1 0; .5 sqrt(.75)], tree 0 -> 1. w = (.6, 1) passes column 0 (beta2 = .64)
    // and fails at column 1, where w(1) - .6 * .5 = .7 gives alpha^2 = .49/.75 > .64.
    const double l11 = std::sqrt(0.75);
    Matrix L = make_matrix(2, 2, {{0, 0, 1}, {1, 0, 0.5}, {1, 1, l11}});
    const Matrix C = make_matrix(2, 1, {{0, 0, 0.6}, {1, 0, 1}});
    const bl_index parent[2] = {1, -1};
    EXPECT_EQ(bl_cholesky_update(L.get(), -1, C.get(), parent), 0);
    EXPECT_EQ(bl_last_status(), BL_STATUS_NOT_POSITIVE_DEFINITE);
    // The first pivot becomes sqrt(1 - 0.6*0.6) = 0.8, so a failed downdate can leave L partly
    // changed and a caller must not go on using it as a factor.
    EXPECT_DOUBLE_EQ(L->values[0], 0.8) << "the first column on the path was changed";
    // Compared exactly, since a value never written has no rounding to allow for.
    EXPECT_EQ(L->values[2], l11) << "the column where the walk stopped was not";
}

TEST(CholeskyUpdate, ANaNInTheUpdateIsToldAsNotFiniteRatherThanIndefinite) {
    Matrix L = make_matrix(2, 2, {{0, 0, 1}, {1, 0, 0.5}, {1, 1, 1}});
    const Matrix C = make_matrix(2, 1, {{0, 0, std::numeric_limits<double>::quiet_NaN()}, {1, 0, 1}});
    const bl_index parent[2] = {1, -1};
    // An update with +1 cannot lose definiteness in exact arithmetic, so both signs must report
    // the NaN itself and not an indefinite matrix.
    for (int sigma : {1, -1}) {
        // Without this the second round could pass on the status left by the first.
        bl_clear_status();
        EXPECT_EQ(bl_cholesky_update(L.get(), sigma, C.get(), parent), 0) << sigma;
        EXPECT_EQ(bl_last_status(), BL_STATUS_NOT_FINITE) << sigma;
    }
}

TEST(CholeskyUpdate, NothingToDoAndOnlyTheFirstColumnIsRead) {
    Matrix L = make_matrix(2, 2, {{0, 0, 2}, {1, 0, 1}, {1, 1, 3}});
    const Matrix L0 = copy_matrix(L.get());
    const bl_index parent[2] = {1, -1};
    // Column 1 would be out of range for L if it were read.
    const Matrix empty_first = make_matrix(5, 2, {{4, 1, 1}});
    // Reset after the matrices are built, so the count covers the update alone.
    reset_allocations();
    EXPECT_EQ(bl_cholesky_update(L.get(), +1, empty_first.get(), parent), 1);
    EXPECT_EQ(allocations(), 0);
    EXPECT_SAME_MATRIX(L.get(), L0.get());

    // C may have more rows than L as long as the rows stored in its first column fit. Here that is
    // row 1, so the walk starts at column 1 and the pivot 3 becomes sqrt(9 + 4) = sqrt(13).
    const Matrix two_columns = make_matrix(5, 2, {{1, 0, 2}, {4, 1, 1}});
    EXPECT_EQ(bl_cholesky_update(L.get(), +1, two_columns.get(), parent), 1);
    EXPECT_DOUBLE_EQ(L->values[2], std::sqrt(13.0));
}

TEST(CholeskyUpdate, InvalidArgumentsAndRowsOutsideTheFactorAreRefusedWithLUnchanged) {
    Matrix L = make_matrix(2, 2, {{0, 0, 2}, {1, 0, 1}, {1, 1, 3}});
    const Matrix L0 = copy_matrix(L.get());
    const bl_index parent[2] = {1, -1};
    const Matrix w = make_matrix(2, 1, {{0, 0, 1}});
    const Matrix pattern_w = make_matrix(2, 1, {{0, 0, 1}}, false);
    // With no columns there is no first column to read, which is refused, unlike a first column
    // that exists but is empty.
    const Matrix no_columns = make_matrix(2, 0, {});
    Matrix pattern_l = make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}}, false);
    Matrix triplet(bl_matrix_new(2, 2, 2, 1, 1));
    // Sixty rows make row 50 a proper index for this matrix while it still lies outside the 2-by-2
    // factor.
    Matrix stray = make_matrix(60, 1, {{0, 0, 1}, {1, 0, 1}});
    reset_allocations();
    EXPECT_EQ(bl_cholesky_update(nullptr, 1, w.get(), parent), 0);
    EXPECT_EQ(bl_cholesky_update(triplet.get(), 1, w.get(), parent), 0);
    EXPECT_EQ(bl_cholesky_update(pattern_l.get(), 1, w.get(), parent), 0);
    EXPECT_EQ(bl_cholesky_update(L.get(), 1, nullptr, parent), 0);
    EXPECT_EQ(bl_cholesky_update(L.get(), 1, triplet.get(), parent), 0);
    EXPECT_EQ(bl_cholesky_update(L.get(), 1, pattern_w.get(), parent), 0);
    EXPECT_EQ(bl_cholesky_update(L.get(), 1, no_columns.get(), parent), 0);
    EXPECT_EQ(bl_cholesky_update(L.get(), 1, w.get(), nullptr), 0);
    // The stray row comes after a valid one, so nothing may be changed before it is seen.
    for (bl_index bad : {-1, 2, 50}) {
        // Written straight into the stored indices: -1 lies below the range, 2 is the first row
        // past the end of L, and 50 is far beyond it.
        stray->rowind[1] = bad;
        EXPECT_EQ(bl_cholesky_update(L.get(), 1, stray.get(), parent), 0) << "row " << bad;
    }
    // The refusals must come before any workspace is allocated, the stray rows included.
    EXPECT_EQ(allocations(), 0);
    EXPECT_SAME_MATRIX(L.get(), L0.get());
}
