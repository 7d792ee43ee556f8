// LU factorization P*A*Q = L*U with threshold pivoting, and the one-call LU solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "factor_residuals.h"
#include "index_arrays.h"
#include "lu_columns.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

const double eps = std::numeric_limits<double>::epsilon();

// Gives null both when the analysis is refused and when the factorization is. The analysis is
// freed on return, so this suits tests that look at the factors alone.
Factors factor(const bl_matrix* A, bl_index order, double tol) {
    Analysis S(bl_qr_analyze(order, A, 0));
    if (!S) return nullptr;
    return Factors(bl_lu_factor(A, S.get(), tol));
}

// The layout the triangular solvers need: L unit lower with its diagonal first, U upper with its
// diagonal last, both trimmed to their entry counts.
void expect_triangular_layout(const bl_factors* N, bl_index n) {
    const bl_matrix* L = N->lower;
    const bl_matrix* U = N->upper;
    ASSERT_EQ(L->rows, n);
    ASSERT_EQ(U->cols, n);
    // Equality, not just enough room: space left over from growing the factors must have been
    // given back.
    EXPECT_EQ(L->nzmax, L->colptr[n]);
    EXPECT_EQ(U->nzmax, U->colptr[n]);
    for (bl_index k = 0; k < n; ++k) {
        const bl_index l0 = L->colptr[k], l1 = L->colptr[k + 1];
        // An assertion that stops, because the next lines read the entry at l0, which in an empty
        // column would belong to the following one.
        ASSERT_LT(l0, l1) << "column " << k << " of L";
        EXPECT_EQ(L->rowind[l0], k);
        EXPECT_EQ(L->values[l0], 1.0);
        // Only the side of the diagonal is checked. The rows within a column may come in whatever
        // order the factorization left them.
        for (bl_index p = l0 + 1; p < l1; ++p) EXPECT_GT(L->rowind[p], k) << "column " << k;
        const bl_index u0 = U->colptr[k], u1 = U->colptr[k + 1];
        ASSERT_LT(u0, u1) << "column " << k << " of U";
        EXPECT_EQ(U->rowind[u1 - 1], k);
        for (bl_index p = u0; p < u1 - 1; ++p) EXPECT_LT(U->rowind[p], k) << "column " << k;
    }
}

// P*A*Q = L*U column by column, to within a few rounding errors of |L|*|U|.
void expect_product_matches(const bl_matrix* A, const bl_index* q, const bl_factors* N) {
    const bl_index n = A->cols;
    // One workspace serves all columns: fill sets product, paq and bound for column k before they
    // are compared. A null q stands for the natural column order.
    LuColumns c(n);
    for (bl_index k = 0; k < n; ++k) {
        c.fill(A, q, N, k);
        for (bl_index i = 0; i < n; ++i) {
            const double error = std::fabs(c.product[i] - c.paq[i]);
            // The allowance is per entry and grows with the bound: for n = 60 it is 240 * eps,
            // about 5.3e-14, times bound[i]. Where the bound is zero the two sides must agree
            // exactly.
            EXPECT_LE(error, 4 * n * eps * c.bound[i]) << "entry (" << i << ", " << k << ")";
        }
    }
}

// Runs one ordering and threshold through the structural and numerical checks. The analysis is
// kept alive to the end because its column order is needed to form A*Q.
void expect_valid_factors(const bl_matrix* A, bl_index order, double tol) {
    Analysis S(bl_qr_analyze(order, A, 0));
    ASSERT_TRUE(S);
    Factors N(bl_lu_factor(A, S.get(), tol));
    ASSERT_TRUE(N);
    // betas stays null in the result of an LU factorization.
    EXPECT_EQ(N->betas, nullptr);
    EXPECT_TRUE(is_permutation(N->pivot_inv, A->cols));
    expect_triangular_layout(N.get(), A->cols);
    expect_product_matches(A, S->col_order, N.get());
    EXPECT_LU_RESIDUAL_SMALL(A, S.get(), N.get());
}

// A random square matrix whose diagonal outweighs nothing in particular but is never zero.
Matrix random_with_diagonal(bl_index n, double density, uint32_t seed) {
    // The detour through a dense matrix lets the diagonal be overwritten, where adding entries
    // could leave two in the same place. The diagonal runs through 0.5, 0.75, 1.0 and starts
    // again.
    Dense D = to_dense(random_sparse(n, n, density, seed).get());
    for (bl_index i = 0; i < n; ++i) D.at(i, i) = 0.5 + 0.25 * (i % 3);
    return from_dense(D);
}

std::vector<Matrix> square_fixtures() {
    std::vector<Matrix> all;
    for (const char* name : {"ani1_nonsymm.mtx", "amgx12.mtx", "nist_ex1.mtx", "bp1400.mtx"})
        all.push_back(read_fixture(name));
    all.push_back(random_with_diagonal(60, 0.08, 3));
    return all;
}

}  // namespace

// Five matrices, four ordering codes and two thresholds give 40 factorizations.
TEST(LuFactor, ReproducesPermutedMatrixAsLowerTimesUpperForEveryOrderingAndThreshold) {
    for (const Matrix& A : square_fixtures()) {
        for (bl_index order = 0; order <= 3; ++order) {
            for (double tol : {1.0, 0.1}) {
                SCOPED_TRACE("n " + std::to_string(A->cols) + ", order " + std::to_string(order) + ", tol " +
                             std::to_string(tol));
                // Copied afresh for each combination, so that a change made to the input shows up
                // under the ordering and threshold that caused it.
                Matrix before = copy_matrix(A.get());
                expect_valid_factors(A.get(), order, tol);
                EXPECT_SAME_MATRIX(A.get(), before.get());
            }
        }
    }
}

// The diagonal is taken when its size reaches tol times the largest candidate. Beside a candidate
// of 1 and with tol 0.1, a diagonal of 0.1 just qualifies and 0.09 does not.
TEST(LuFactor, ChoosesPivotsByThresholdWithAPreferenceForTheDiagonal) {
    struct Case {
        std::string name;
        bl_index n;
        std::vector<Entry> entries;  // in stored order: a column's later rows are searched first
        double tol;
        // pivot_inv[i] is the position at which row i became the pivot, so {2, 1, 0} says that row
        // 2 was chosen first.
        std::vector<bl_index> pivot_inv;
        double first_pivot;
    };
    // The second case in steps: column 0 offers 1.5, 2 and -2, and row 2 is met first, so its -2
    // stays ahead of the equally large 2. Column 1 holds only row 1, which becomes the second
    // pivot. In column 2 the entry 1 of row 2 is eliminated with the multiplier 1.5 / -2 = -0.75,
    // which fills row 0 with 0.75, the last pivot. Hence the positions {2, 1, 0}.
    const std::vector<Case> cases = {
        {"tol 1 takes a diagonal as large as a largest candidate met before it",
         2,
         {{0, 0, 2}, {1, 0, 2}, {1, 1, 1}},
         1.0,
         {0, 1},
         2},
        {"tol 1 takes the first largest candidate over a smaller diagonal",
         3,
         {{0, 0, 1.5}, {1, 0, 2}, {2, 0, -2}, {1, 1, 1}, {2, 2, 1}},
         1.0,
         {2, 1, 0},
         -2},
        {"tol 0.1 takes a diagonal a tenth of the largest", 2, {{0, 0, 0.1}, {1, 0, 1}, {0, 1, 1}}, 0.1, {0, 1}, 0.1},
        {"tol 0.1 passes over a diagonal below a tenth of the largest",
         2,
         {{0, 0, 0.09}, {1, 0, 1}, {0, 1, 1}},
         0.1,
         {1, 0},
         1},
        {"tol 0 passes over a stored zero diagonal: a zero pivot is never taken",
         2,
         {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
         0.0,
         {1, 0},
         1},
        {"tol 0 passes over the diagonal row when the column does not hold it",
         2,
         {{1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
         0.0,
         {1, 0},
         1},
        {"tol 0 takes a diagonal however small, when it is not zero",
         2,
         {{0, 0, 1e-30}, {1, 0, 1}, {0, 1, 1}},
         0.0,
         {0, 1},
         1e-30},
        {"tol 1 exchanges the rows of a zero-diagonal matrix", 2, {{1, 0, 1}, {0, 1, 1}}, 1.0, {1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix A = make_matrix(c.n, c.n, c.entries);
        Analysis S(bl_qr_analyze(0, A.get(), 0));

        Factors N(bl_lu_factor(A.get(), S.get(), c.tol));

        ASSERT_TRUE(N);
        EXPECT_EQ(as_vector(N->pivot_inv, c.n), c.pivot_inv);
        const bl_matrix* U = N->upper;
        // U keeps its diagonal last, so the entry before the start of column 1 is the first pivot.
        // Nothing has been subtracted from column 0 by then, and the comparison can be exact.
        EXPECT_EQ(U->values[U->colptr[1] - 1], c.first_pivot);
        if (c.first_pivot != 0) expect_product_matches(A.get(), nullptr, N.get());
    }
}

TEST(LuFactor, FactorsPermutationsAndDiagonalsWithTheirObviousFactors) {
    const Dense I2 = to_dense(make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}}).get());
    const Dense I3 = to_dense(make_matrix(3, 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}).get());

    // A zero-diagonal permutation: rows exchanged, L and U both the identity.
    Matrix swap = make_matrix(2, 2, {{1, 0, 1}, {0, 1, 1}});
    // Column 0 holds only row 1 and column 1 only row 0. Both pivots are 1 and no other entries
    // remain, which makes both factors the identity.
    Factors N = factor(swap.get(), 0, 1.0);
    ASSERT_TRUE(N);
    EXPECT_EQ(max_abs_difference(to_dense(N->lower), I2), 0);
    EXPECT_EQ(max_abs_difference(to_dense(N->upper), I2), 0);

    // A diagonal matrix: no exchanges, L the identity, U the matrix itself.
    Matrix D = make_matrix(3, 3, {{0, 0, -2}, {1, 1, 3}, {2, 2, 0.5}});
    N = factor(D.get(), 0, 1.0);
    ASSERT_TRUE(N);
    EXPECT_EQ(as_vector(N->pivot_inv, 3), (std::vector<bl_index>{0, 1, 2}));
    EXPECT_EQ(max_abs_difference(to_dense(N->lower), I3), 0);
    // Compared as a sparse matrix, so the stored pattern must match too, not only the values.
    EXPECT_SAME_MATRIX(N->upper, D.get());
}

// Entries in the same place are not added up: 5 followed by 2 gives a pivot of 2, not 7. A caller
// who wants the sum has to form it beforehand.
TEST(LuFactor, TakesTheLaterOfTwoEntriesInTheSameRow) {
    Matrix A = make_matrix(2, 2, {{0, 0, 5}, {0, 0, 2}, {1, 1, 3}});

    Factors N = factor(A.get(), 0, 1.0);

    ASSERT_TRUE(N);
    EXPECT_EQ(N->upper->values[0], 2);
}

TEST(LuFactor, RefusesSingularMatrices) {
    struct Case {
        std::string name;
        Matrix A;
    };
    // The first two cases fail by pattern alone: columns 1 and 2 both live in row 1, and once
    // column 1 has used it column 2 has no candidate. The equal columns fail by value: the second
    // is left with 1 - 1 * 1 = 0, and a zero pivot is refused.
    std::vector<Case> cases;
    cases.push_back({"an empty column", make_matrix(3, 3, {{0, 0, 1}, {1, 0, 1}, {2, 2, 1}})});
    cases.push_back({"two columns held by one row", make_matrix(3, 3, {{0, 0, 1}, {1, 1, 2}, {1, 2, 3}, {2, 0, 1}})});
    cases.push_back({"equal columns", make_matrix(2, 2, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}})});
    cases.push_back({"a structurally singular graph", read_fixture("kepner_gilbert.mtx")});
    for (const Case& c : cases) {
        for (bl_index order : {0, 1, 3}) {
            SCOPED_TRACE(c.name + ", order " + std::to_string(order));
            Analysis S(bl_qr_analyze(order, c.A.get(), 0));
            // The analysis must succeed, so that it is the factorization that meets the
            // singularity.
            ASSERT_TRUE(S);
            // Counted after the analysis exists, so a difference can only come from the
            // factorization. It must free its half-made factors before returning null.
            const long live = live_blocks();

            EXPECT_EQ(bl_lu_factor(c.A.get(), S.get(), 1.0), nullptr);
            EXPECT_EQ(live_blocks(), live);
        }
    }
}

TEST(LuFactor, RefusesPatternsRectangularMatricesAndMissingArguments) {
    Matrix A = read_fixture("amgx12.mtx");
    Analysis S(bl_qr_analyze(0, A.get(), 0));
    Matrix pattern = make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}}, false);
    Matrix wide = make_matrix(2, 3, {{0, 0, 1}, {1, 1, 1}, {1, 2, 1}});
    Matrix tall = make_matrix(3, 2, {{0, 0, 1}, {1, 1, 1}, {2, 1, 1}});
    // The last argument asks for triplet form, which the factorization must refuse because it
    // works on compressed columns.
    Matrix triplet(bl_matrix_new(2, 2, 2, 1, 1));
    const long live = live_blocks();

    EXPECT_EQ(bl_lu_factor(nullptr, S.get(), 1.0), nullptr);
    EXPECT_EQ(bl_lu_factor(A.get(), nullptr, 1.0), nullptr);
    for (const bl_matrix* M : {pattern.get(), wide.get(), tall.get(), triplet.get()})
        EXPECT_EQ(bl_lu_factor(M, S.get(), 1.0), nullptr);
    EXPECT_EQ(live_blocks(), live);
}

TEST(LuFactor, RefusesAnAnalysisOfAMatrixOfAnotherOrder) {
    // Both are nonsingular, so only the column order's length is wrong.
    const Matrix small = random_with_diagonal(3, 0.5, 4);
    const Matrix large = random_with_diagonal(5, 0.5, 5);
    // Both directions matter. A column order of length 3 would be read past its end for 5 columns,
    // and one of length 5 names columns 3 and 4, which a matrix of order 3 does not have. The
    // table holds plain pointers, so small and large must outlive it.
    const std::vector<std::pair<const bl_matrix*, const bl_matrix*>> table = {{small.get(), large.get()},
                                                                              {large.get(), small.get()}};
    for (const auto& [analysed, factored] : table) {
        for (bl_index order : {0, 1}) {
            SCOPED_TRACE("analysed " + std::to_string(analysed->cols) + ", factored " + std::to_string(factored->cols) +
                         ", order " + std::to_string(order));
            Analysis S(bl_qr_analyze(order, analysed, 0));
            ASSERT_TRUE(S);
            const long live = live_blocks();

            EXPECT_EQ(bl_lu_factor(factored, S.get(), 1.0), nullptr);
            EXPECT_EQ(live_blocks(), live);
        }
    }
}

TEST(LuFactor, RefusesAnAnalysisOfAnotherKindOfTheSameMatrix) {
    // Symmetric positive definite, so each kind of analysis can be made of it.
    const Matrix A = laplacian_2d(4, 3);
    // Built by a function because an initializer list would have to copy its elements, and an
    // Analysis owns what it points to.
    const std::vector<std::pair<std::string, Analysis>> table = [&] {
        std::vector<std::pair<std::string, Analysis>> t;
        t.emplace_back("Cholesky, natural order", Analysis(bl_cholesky_analyze(0, A.get())));
        t.emplace_back("Cholesky, minimum degree", Analysis(bl_cholesky_analyze(1, A.get())));
        // The last argument tells the two uses of bl_qr_analyze apart: 1 asks for a QR analysis,
        // and the 0 used elsewhere here gives one that bl_lu_factor accepts.
        t.emplace_back("QR", Analysis(bl_qr_analyze(0, A.get(), 1)));
        return t;
    }();
    for (const auto& [name, S] : table) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(S);
        // Cleared first, so that the status read at the end was set by this factorization and not
        // by an earlier call.
        bl_clear_status();
        const long live = live_blocks();

        EXPECT_EQ(bl_lu_factor(A.get(), S.get(), 1.0), nullptr);

        EXPECT_EQ(live_blocks(), live);
        EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID);
    }
}

TEST(LuFactor, GivesTheSameFactorsWhateverTheStartingCapacity) {
    Matrix A = read_fixture("ani1_nonsymm.mtx");
    Analysis S(bl_qr_analyze(1, A.get(), 0));
    // The reference uses the analysis's own estimates of the factor sizes, which the runs below
    // replace.
    Factors expected(bl_lu_factor(A.get(), S.get(), 0.5));
    ASSERT_TRUE(expected);
    // NaN, infinity and 1e300 have no integer value, and converting them to an integer is
    // undefined in C++. A guess therefore has to be bounded before it becomes a capacity, and
    // negative or zero guesses must still lead to usable storage.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Capacities beyond a full factor are cut to one, whatever the guess.
    for (double capacity : {1.0, 0.0, -5.0, nan, 3.9, 1e300, std::numeric_limits<double>::infinity(), 2147483647.0}) {
        SCOPED_TRACE(capacity);
        // A shallow copy: it shares the arrays of S and must not be freed itself, and S has to
        // outlive it. Only the two size estimates are changed.
        bl_analysis small = *S;
        small.nnz_l = capacity;
        small.nnz_u = capacity;

        Factors N(bl_lu_factor(A.get(), &small, 0.5));

        ASSERT_TRUE(N);
        EXPECT_SAME_MATRIX(N->lower, expected->lower);
        EXPECT_SAME_MATRIX(N->upper, expected->upper);
        EXPECT_EQ(as_vector(N->pivot_inv, A->cols), as_vector(expected->pivot_inv, A->cols));
    }
}

TEST(LuSolve, SolvesToSmallResidualsUnderEveryOrderingCode) {
    for (const Matrix& A : square_fixtures()) {
        const bl_index n = A->cols;
        std::vector<double> x_true(n);
        // The values lie between 0.5 (i % 7 = 0, i % 3 = 2) and 7 (i % 7 = 6, i % 3 = 0), so no
        // unknown is zero and a lost one would show.
        for (bl_index i = 0; i < n; ++i) x_true[i] = 1.0 + (i % 7) - 0.25 * (i % 3);
        const std::vector<double> b = sparse_times(A.get(), x_true);
        std::vector<double> natural;
        for (bl_index order = 0; order <= 3; ++order) {
            SCOPED_TRACE("n " + std::to_string(n) + ", order " + std::to_string(order));
            // The solve writes the solution over its right-hand side, so b itself is kept for the
            // residual.
            std::vector<double> x = b;

            ASSERT_EQ(bl_lu_solve(order, A.get(), x.data(), 1.0), 1);

            EXPECT_LE(scaled_residual(A.get(), x, b), 16 * n * eps);
            // The natural order comes first in the loop and sets the solution the other three are
            // compared with.
            if (order == 0) natural = x;
            // Looser than the residual test on purpose: two solutions with tiny residuals can
            // still differ by much more than rounding when the matrix is ill conditioned.
            for (bl_index i = 0; i < n; ++i) EXPECT_NEAR(x[i], natural[i], 1e-6 * (1 + std::fabs(natural[i])));
        }
    }
}

TEST(LuSolve, SolvesTheIdentityAndAnExchangeExactly) {
    Matrix I = make_matrix(3, 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}});
    std::vector<double> b = {4, -5, 6};
    EXPECT_EQ(bl_lu_solve(0, I.get(), b.data(), 1.0), 1);
    EXPECT_EQ(b, (std::vector<double>{4, -5, 6}));

    Matrix swap = make_matrix(2, 2, {{1, 0, 1}, {0, 1, 1}});
    b = {3, 5};
    // The first equation reads x[1] = 3 and the second x[0] = 5, so the solution is the right-hand
    // side with its entries exchanged.
    EXPECT_EQ(bl_lu_solve(0, swap.get(), b.data(), 1.0), 1);
    EXPECT_EQ(b, (std::vector<double>{5, 3}));
}

TEST(LuSolve, LeavesTheRightHandSideUnchangedWhenItCannotSolve) {
    Matrix singular = make_matrix(3, 3, {{0, 0, 1}, {1, 0, 1}, {2, 2, 1}});
    Matrix A = read_fixture("amgx12.mtx");
    Matrix triplet(bl_matrix_new(2, 2, 2, 1, 1));
    // Three entries fit the singular matrix. The other calls have to be refused before they use b
    // at all.
    const std::vector<double> rhs = {1, 2, 3};
    std::vector<double> b = rhs;
    const long live = live_blocks();

    EXPECT_EQ(bl_lu_solve(0, singular.get(), b.data(), 1.0), 0);
    EXPECT_EQ(bl_lu_solve(3, singular.get(), b.data(), 1.0), 0);
    EXPECT_EQ(bl_lu_solve(7, A.get(), b.data(), 1.0), 0);  // no such ordering
    EXPECT_EQ(bl_lu_solve(0, triplet.get(), b.data(), 1.0), 0);
    EXPECT_EQ(bl_lu_solve(0, nullptr, b.data(), 1.0), 0);
    EXPECT_EQ(bl_lu_solve(0, A.get(), nullptr, 1.0), 0);
    // Holds for the singular matrix as well, where the failure appears only during the
    // factorization: b may not be written until the factors exist.
    EXPECT_EQ(b, rhs);
    EXPECT_EQ(live_blocks(), live);
}
