// Householder reflections, sparse QR factorization on the analysed structure, and the QR solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// The spacing of doubles at 1. Tolerances below are small multiples of it, scaled by the size of
// the data where that is not near 1.
const double eps = std::numeric_limits<double>::epsilon();

// Keeps an analysis with the factors made from it: the factors carry no row permutation of their
// own, so reading them against A takes S->perm_inv and S->col_order.
struct Qr {
    Analysis S;
    Factors N;
};

// If the analysis fails, N stays empty as well, so a test that asserts f.N has covered both steps.
Qr factor(const bl_matrix* A, bl_index order) {
    Qr f;
    f.S.reset(bl_qr_analyze(order, A, 1));
    if (f.S) f.N.reset(bl_qr_factor(A, f.S.get()));
    return f;
}

// Sizes the rounding tolerances, since orthogonal reflections keep a column's norm. An empty
// column gives 0, and with it a tolerance of 0: its results must then be exactly zero.
double column_norm(const bl_matrix* A, bl_index j) {
    double s = 0;
    for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) s += A->values[p] * A->values[p];
    return std::sqrt(s);
}

// Entry counts as predicted, R upper triangular with a non-negative diagonal last, V's pivot row first.
void expect_predicted_structure(const bl_matrix* A, const bl_analysis* S, const bl_factors* N) {
    const bl_index n = A->cols;
    const bl_matrix* V = N->lower;
    const bl_matrix* R = N->upper;
    // A failed assertion returns from this helper, not from the calling test, which goes on to its
    // next check. Both factors have rows_ext rows, so fictitious rows count in V and R alike.
    ASSERT_EQ(V->rows, S->rows_ext);
    ASSERT_EQ(R->rows, S->rows_ext);
    // QR does no pivoting of rows while factoring; the row order was settled by the analysis.
    EXPECT_EQ(N->pivot_inv, nullptr);
    EXPECT_EQ(V->colptr[n], S->nnz_l);
    EXPECT_EQ(R->colptr[n], S->nnz_u);
    std::vector<bl_index> row_counts(n, 0);
    for (bl_index k = 0; k < n; ++k) {
        const std::vector<bl_index> v = column_rows(V, k);
        ASSERT_FALSE(v.empty());
        // Applying and solving rely on the pivot being the first entry of V's column; the rows
        // after it may come in any order as long as none lies above k.
        EXPECT_EQ(v[0], k);
        for (bl_index i : v) EXPECT_GE(i, k) << "column " << k << " of V";
        const std::vector<bl_index> r = column_rows(R, k);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back(), k);
        // The last entry of R's column is its diagonal, the norm returned by bl_householder, so it
        // may be zero for a dependent or empty column but not negative.
        EXPECT_GE(R->values[R->colptr[k + 1] - 1], 0.0);
        for (size_t t = 0; t + 1 < r.size(); ++t) EXPECT_LT(r[t], k) << "column " << k << " of R";
        // Entries are gathered by row while walking the columns, because the analysis predicts R's
        // counts row by row.
        for (bl_index i : r) row_counts[i]++;
    }
    EXPECT_EQ(row_counts, std::vector<bl_index>(S->col_starts, S->col_starts + n));
}

// The reflections carry every column of P*A*Q (fictitious rows zero) into the same column of R.
void expect_reflections_give_r(const bl_matrix* A, const bl_analysis* S, const bl_factors* N) {
    const bl_index n = A->cols;
    for (bl_index k = 0; k < n; ++k) {
        std::vector<double> y(S->rows_ext, 0.0), r(S->rows_ext, 0.0);
        const bl_index col = S->col_order ? S->col_order[k] : k;
        // Row i of A lands at position perm_inv[i]. Only real rows occur in A, so the positions of
        // fictitious rows keep their initial zero.
        for (bl_index p = A->colptr[col]; p < A->colptr[col + 1]; ++p) y[S->perm_inv[A->rowind[p]]] += A->values[p];
        // Reflections go in ascending order, as in the factorization. Those after k are applied
        // too: they touch only rows from j down, where the column has already been reduced to
        // zero, so they must leave it as it is.
        for (bl_index j = 0; j < n; ++j) bl_householder_apply(N->lower, j, N->betas[j], y.data());
        for (bl_index p = N->upper->colptr[k]; p < N->upper->colptr[k + 1]; ++p)
            r[N->upper->rowind[p]] = N->upper->values[p];
        const double scale = column_norm(A, col);
        for (bl_index i = 0; i < S->rows_ext; ++i)
            EXPECT_NEAR(y[i], r[i], 16 * S->rows_ext * eps * scale) << "entry (" << i << ", " << k << ")";
    }
}

// R'R = (A Q)'(A Q): Q is orthogonal, so the row permutation and the fictitious rows drop out.
void expect_same_gram_matrix(const bl_matrix* A, const bl_analysis* S, const bl_factors* N) {
    const bl_index m = A->rows, n = A->cols;
    const bl_matrix* R = N->upper;
    // Dense work columns: column j is scattered into them once, and each sparse column i is then
    // multiplied against them without searching for matching rows.
    std::vector<double> a(m), r(S->rows_ext);
    for (bl_index j = 0; j < n; ++j) {
        const bl_index cj = S->col_order ? S->col_order[j] : j;
        std::fill(a.begin(), a.end(), 0.0);
        std::fill(r.begin(), r.end(), 0.0);
        for (bl_index p = A->colptr[cj]; p < A->colptr[cj + 1]; ++p) a[A->rowind[p]] += A->values[p];
        for (bl_index p = R->colptr[j]; p < R->colptr[j + 1]; ++p) r[R->rowind[p]] = R->values[p];
        // The product is symmetric, so the upper triangle is enough. In the worked 3-by-2 matrix,
        // entry (0, 1) is 1*4 + 2*5 + 3*6 = 32, and R gives sqrt(14) * 32/sqrt(14). Neither V nor
        // the betas enter, which makes this a check of R alone.
        for (bl_index i = 0; i <= j; ++i) {
            const bl_index ci = S->col_order ? S->col_order[i] : i;
            double ata = 0, rtr = 0;
            for (bl_index p = A->colptr[ci]; p < A->colptr[ci + 1]; ++p) ata += A->values[p] * a[A->rowind[p]];
            for (bl_index p = R->colptr[i]; p < R->colptr[i + 1]; ++p) rtr += R->values[p] * r[R->rowind[p]];
            const double scale = column_norm(A, ci) * column_norm(A, cj);
            EXPECT_NEAR(rtr, ata, 16 * m * eps * scale) << "entry (" << i << ", " << j << ")";
        }
    }
}

// A tall matrix of full column rank: sparse random entries plus a heavy diagonal.
Matrix random_tall(bl_index m, bl_index n, double density, uint32_t seed) {
    Dense D = to_dense(random_sparse(m, n, density, seed).get());
    // Adds to whatever the random pattern put there. It needs n <= m, as every column must have a
    // diagonal position.
    for (bl_index j = 0; j < n; ++j) D.at(j, j) += 3;
    return from_dense(D);
}

// Gaussian elimination with partial pivoting, an independent reference for the sparse solves. Both
// arguments are copies that it overwrites. M must be square and nonsingular, as the pivots are
// divided by without a test. For rows (2, 1) and (1, 3) with r = (5, 10), the factor 0.5 leaves
// 2.5 and 7.5 in the second row, giving 3 and then (5 - 3) / 2 = 1.
std::vector<double> dense_solve(Dense M, std::vector<double> r) {
    const bl_index n = M.rows;
    for (bl_index k = 0; k < n; ++k) {
        bl_index best = k;
        for (bl_index i = k + 1; i < n; ++i)
            if (std::fabs(M.at(i, k)) > std::fabs(M.at(best, k))) best = i;
        for (bl_index j = 0; j < n; ++j) std::swap(M.at(k, j), M.at(best, j));
        std::swap(r[k], r[best]);
        for (bl_index i = k + 1; i < n; ++i) {
            // The factor is saved before the inner loop, whose first step j = k overwrites M(i,
            // k).
            const double f = M.at(i, k) / M.at(k, k);
            for (bl_index j = k; j < n; ++j) M.at(i, j) -= f * M.at(k, j);
            r[i] -= f * r[k];
        }
    }
    // Back substitution in place: by the time row k is reached, r[j] for j > k already holds the
    // solution.
    for (bl_index k = n - 1; k >= 0; --k) {
        for (bl_index j = k + 1; j < n; ++j) r[k] -= M.at(k, j) * r[j];
        r[k] /= M.at(k, k);
    }
    return r;
}

std::vector<double> dense_times(const Dense& A, const std::vector<double>& x) {
    std::vector<double> y(A.rows, 0.0);
    for (bl_index j = 0; j < A.cols; ++j)
        for (bl_index i = 0; i < A.rows; ++i) y[i] += A.at(i, j) * x[j];
    return y;
}

// The tolerance is absolute for expected values near 0 and relative for large ones. A NaN in x
// fails the comparison.
void expect_close(const std::vector<double>& x, const std::vector<double>& expected, double tol) {
    ASSERT_EQ(x.size(), expected.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(x[i], expected[i], tol * (1 + std::fabs(expected[i]))) << "entry " << i;
}

}  // namespace

TEST(Householder, ReproducesTheWorkedReflections) {
    struct Case {
        std::vector<double> x, v;
        double s, beta;
    };
    // The reflection is H = I - beta v v' with v[0] = x[0] - s. For (3, 4), s is 5, v is (-2, 4)
    // and beta is 2 / (4 + 16) = 0.1. With nothing below x[0], v is 1 and beta picks the sign: 0
    // keeps x[0], 2 turns -2 into 2. A lone zero also takes beta 2.
    const std::vector<Case> cases = {
        {{3, 4}, {-2, 4}, 5, 0.1},
        {{-3, 4}, {-8, 4}, 5, 0.025},
        {{2}, {1}, 2, 0},
        {{-2}, {1}, 2, 2},
        {{0}, {1}, 0, 2},
        // x[0] - s would cancel to 0 here; the reflection must still come out right.
        {{1, std::ldexp(1, -30)}, {-std::ldexp(1, -61), std::ldexp(1, -30)}, 1, std::ldexp(1, 61)},
    };
    for (const Case& c : cases) {
        std::vector<double> x = c.x;
        // No case expects -1, so a call that fails to set beta is caught.
        double beta = -1;

        EXPECT_EQ(bl_householder(x.data(), &beta, static_cast<bl_index>(x.size())), c.s);

        EXPECT_EQ(x, c.v);
        EXPECT_EQ(beta, c.beta);
    }
}

TEST(Householder, MapsAVectorOntoItsNormTimesTheFirstUnitVector) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> value(-2, 2);
    for (bl_index n : {1, 2, 5, 17}) {
        for (int sign : {-1, 1}) {
            std::vector<double> x(n);
            for (double& e : x) e = value(gen);
            // Both signs are forced because they reach v[0] differently: a positive x[0] risks
            // cancellation in x[0] - s, a negative one does not.
            x[0] = sign * std::fabs(x[0]);
            std::vector<double> v = x;
            double beta;
            const double s = bl_householder(v.data(), &beta, n);

            // H x = x - beta v (v'x), applied through the stored-vector operation.
            std::vector<Entry> entries;
            // The vector is stored as the one column of a sparse matrix because
            // bl_householder_apply reads it from there, as it reads the columns of V.
            for (bl_index i = 0; i < n; ++i) entries.push_back({i, 0, v[i]});
            Matrix V = make_matrix(n, 1, entries);
            std::vector<double> hx = x;
            ASSERT_EQ(bl_householder_apply(V.get(), 0, beta, hx.data()), 1);

            double norm = 0;
            for (double e : x) norm += e * e;
            EXPECT_NEAR(s, std::sqrt(norm), 4 * eps * s);
            EXPECT_NEAR(hx[0], s, 8 * eps * s);
            for (bl_index i = 1; i < n; ++i) EXPECT_NEAR(hx[i], 0, 8 * n * eps * s);
        }
    }
}

TEST(Householder, ApplyingWithBetaZeroChangesNothingAndBadArgumentsAreRefused) {
    // Column 0 of V gives v'x = 1*1 + 3*3 = 10 with the x below, so a reflection applied with a
    // nonzero beta would show in x.
    Matrix V = make_matrix(3, 2, {{0, 0, 1}, {2, 0, 3}, {1, 1, 2}});
    Matrix pattern = make_matrix(3, 1, {{0, 0, 1}}, false);
    Matrix triplet(bl_matrix_new(3, 1, 1, 1, 1));
    std::vector<double> x = {1, -2, 3};
    double beta;

    EXPECT_EQ(bl_householder_apply(V.get(), 0, 0.0, x.data()), 1);
    EXPECT_EQ(x, (std::vector<double>{1, -2, 3}));
    EXPECT_EQ(bl_householder_apply(nullptr, 0, 1.0, x.data()), 0);
    EXPECT_EQ(bl_householder_apply(triplet.get(), 0, 1.0, x.data()), 0);
    EXPECT_EQ(bl_householder_apply(pattern.get(), 0, 1.0, x.data()), 0);
    EXPECT_EQ(bl_householder_apply(V.get(), 0, 1.0, nullptr), 0);
    EXPECT_EQ(x, (std::vector<double>{1, -2, 3}));
    // A norm is not negative, so -1 cannot be mistaken for a result.
    EXPECT_EQ(bl_householder(nullptr, &beta, 2), -1);
    EXPECT_EQ(bl_householder(x.data(), nullptr, 2), -1);
}

TEST(QrFactor, ReproducesTheWorkedThreeByTwoFactor) {
    Matrix A = make_matrix(3, 2, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {0, 1, 4}, {1, 1, 5}, {2, 1, 6}});

    Qr f = factor(A.get(), 0);

    ASSERT_TRUE(f.N);
    const bl_matrix* R = f.N->upper;
    ASSERT_EQ(column_rows(R, 0), std::vector<bl_index>{0});
    ASSERT_EQ(column_rows(R, 1), (std::vector<bl_index>{0, 1}));
    // These follow from A'A, which has 14 and 77 on the diagonal and 32 beside it: R(0,0) is
    // sqrt(14), R(0,1) is 32 / sqrt(14), and R(1,1) squared is 77 - 32*32/14 = 54/14.
    EXPECT_NEAR(R->values[0], std::sqrt(14.0), 4 * eps);
    EXPECT_NEAR(R->values[1], 32 / std::sqrt(14.0), 16 * eps);
    EXPECT_NEAR(R->values[2], std::sqrt(54.0 / 14.0), 16 * eps);
    EXPECT_EQ(column_rows(f.N->lower, 0).size(), 3u);
    EXPECT_EQ(column_rows(f.N->lower, 1).size(), 2u);
}

TEST(QrFactor, GivesAnEmptyColumnItsFictitiousPivotAZeroDiagonalAndBetaTwo) {
    Matrix A = make_matrix(3, 3, {{0, 0, 1}, {1, 0, 1}, {1, 2, 1}, {2, 2, 1}});

    Qr f = factor(A.get(), 0);

    ASSERT_TRUE(f.N);
    // Three real rows plus one fictitious row for the empty column 1. That row is all column 1 of
    // V holds, and its value is 0, so the reflection is the lone-zero case: s = 0 on R's diagonal
    // and beta = 2.
    EXPECT_EQ(f.S->rows_ext, 4);
    EXPECT_EQ(column_rows(f.N->lower, 1), std::vector<bl_index>{1});
    EXPECT_EQ(column_rows(f.N->upper, 1), std::vector<bl_index>{1});
    EXPECT_EQ(f.N->upper->values[f.N->upper->colptr[1]], 0.0);
    EXPECT_EQ(f.N->betas[1], 2.0);
    expect_predicted_structure(A.get(), f.S.get(), f.N.get());
}

TEST(QrFactor, ProducesThePredictedStructureAndTheGramMatrixForEveryShapeAndOrdering) {
    std::vector<Matrix> matrices;
    for (const char* name : {"ani1_nonsymm.mtx", "amgx12.mtx", "nist_ex1.mtx", "bp1400.mtx", "fmm_row3x4.mtx",
                             "jl_test11x12.mtx", "kepner_gilbert.mtx"})
        matrices.push_back(read_fixture(name));
    matrices.push_back(random_tall(90, 30, 0.06, 4));
    // More columns than rows: with 45 pivots wanted and 20 real rows, at least 25 rows are
    // fictitious.
    matrices.push_back(random_sparse(20, 45, 0.1, 9));
    for (const Matrix& A : matrices) {
        for (bl_index order = 0; order <= 3; ++order) {
            SCOPED_TRACE(std::to_string(A->rows) + "-by-" + std::to_string(A->cols) + ", order " +
                         std::to_string(order));
            Matrix before = copy_matrix(A.get());

            Qr f = factor(A.get(), order);

            ASSERT_TRUE(f.N);
            EXPECT_SAME_MATRIX(A.get(), before.get());
            expect_predicted_structure(A.get(), f.S.get(), f.N.get());
            expect_reflections_give_r(A.get(), f.S.get(), f.N.get());
            expect_same_gram_matrix(A.get(), f.S.get(), f.N.get());
        }
    }
}

TEST(QrFactor, RefusesAnAnalysisThatDoesNotBelongToTheMatrix) {
    struct Case {
        std::string name;
        Matrix analysed;  // the pattern the analysis is made for
        Matrix A;         // the matrix then factored
        int qr;
    };
    std::vector<Case> cases;
    const std::vector<Entry> chain = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}, {2, 2, 1}};
    // The chain's R has 2, 2 and 1 entries in its rows. The extra entry (0, 2) makes row 0 of R
    // need 3, one more than the 5 entries counted in total.
    std::vector<Entry> chain_plus = chain;
    chain_plus.push_back({0, 2, 1});
    cases.push_back({"an LU analysis", read_fixture("amgx12.mtx"), read_fixture("amgx12.mtx"), 0});
    // A diagonal pattern makes every column a root with parent -1, so a walk up the tree from
    // column 0 ends before it reaches a later column.
    cases.push_back({"a tree whose walks end at a root", make_matrix(3, 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}),
                     random_tall(3, 3, 1.0, 2), 1});
    cases.push_back({"more entries of R than counted", make_matrix(3, 3, chain), make_matrix(3, 3, chain_plus), 1});
    // The analysis has positions for rows 0 and 1, while A holds an entry in row 4, beyond the end
    // of its perm_inv.
    cases.push_back({"more rows than the analysis has", make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}}),
                     make_matrix(5, 2, {{0, 0, 1}, {4, 0, 1}, {1, 1, 1}}), 1});
    cases.push_back({"fewer rows than the analysis has", random_tall(5, 3, 0.6, 7), random_tall(4, 3, 0.6, 8), 1});
    cases.push_back({"an analysis of fewer columns", random_tall(3, 3, 1.0, 2), random_tall(5, 5, 0.6, 9), 1});
    cases.push_back({"an analysis of more columns", random_tall(5, 5, 0.6, 9), random_tall(5, 3, 0.6, 10), 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis S(bl_qr_analyze(0, c.analysed.get(), c.qr));
        ASSERT_TRUE(S);
        // Clears what earlier calls may have left, so the status read below comes from the
        // factorization. It tells a refused argument from other reasons for a null result.
        bl_clear_status();
        const long live = live_blocks();

        EXPECT_EQ(bl_qr_factor(c.A.get(), S.get()), nullptr);
        EXPECT_EQ(live_blocks(), live);
        EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID);
    }
}

TEST(QrFactor, StaysWithinItsArraysForAnalysesOfOtherPatterns) {
    // Pairs of unrelated patterns of one shape: every factorization either refuses or stays within
    // the capacities it was given (the address checker sees any stray access).
    for (uint32_t seed = 0; seed < 300; ++seed) {
        // Shapes run from 3 to 7 rows and 2 to 5 columns, so wide ones such as 3-by-5 (seed 15)
        // are among them.
        const bl_index m = 3 + seed % 5, n = 2 + seed % 4;
        Matrix analysed = random_sparse(m, n, 0.35, seed);
        Matrix A = random_sparse(m, n, 0.35, seed + 1000);
        Analysis S(bl_qr_analyze(seed % 4, analysed.get(), 1));
        ASSERT_TRUE(S);

        Factors N(bl_qr_factor(A.get(), S.get()));

        // Both outcomes are accepted; if factors come back, the entries they claim must fit the
        // room allocated for them.
        if (N) {
            EXPECT_LE(N->lower->colptr[n], N->lower->nzmax);
            EXPECT_LE(N->upper->colptr[n], N->upper->nzmax);
        }
    }
}

TEST(QrFactor, RefusesPatternsAndMissingArguments) {
    Matrix A = read_fixture("amgx12.mtx");
    Analysis S(bl_qr_analyze(0, A.get(), 1));
    Matrix pattern = copy_matrix(A.get());
    bl_mem_release(pattern->values);
    // The released pointer must be cleared, because the record still belongs to its owner and
    // would have it released a second time.
    pattern->values = nullptr;
    Matrix triplet(bl_matrix_new(12, 12, 4, 1, 1));
    const long live = live_blocks();

    EXPECT_EQ(bl_qr_factor(nullptr, S.get()), nullptr);
    EXPECT_EQ(bl_qr_factor(A.get(), nullptr), nullptr);
    EXPECT_EQ(bl_qr_factor(pattern.get(), S.get()), nullptr);
    EXPECT_EQ(bl_qr_factor(triplet.get(), S.get()), nullptr);
    EXPECT_EQ(live_blocks(), live);
}

TEST(QrSolve, ReproducesTheWorkedSolutions) {
    Matrix tall = make_matrix(3, 2, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {0, 1, 4}, {1, 1, 5}, {2, 1, 6}});
    std::vector<double> b = {1, 2, 4};
    ASSERT_EQ(bl_qr_solve(0, tall.get(), b.data()), 1);
    // From the normal equations: A'b is (17, 38) and the determinant of A'A is 54, so x is (17*77
    // - 32*38) / 54 = 31/18 and (14*38 - 32*17) / 54 = -2/9.
    expect_close(b, {31.0 / 18, -2.0 / 9, 4}, 32 * eps);
    EXPECT_EQ(b[2], 4);  // beyond the solution: as it came

    Matrix wide = make_matrix(1, 3, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}});
    // With fewer rows than columns, b needs n entries: the first m hold the right-hand side and
    // the rest is room for the solution. The answer is A' scaled by 6 / (1 + 4 + 9).
    b = {6, -1, -1};
    ASSERT_EQ(bl_qr_solve(0, wide.get(), b.data()), 1);
    expect_close(b, {3.0 / 7, 6.0 / 7, 9.0 / 7}, 16 * eps);

    Matrix square = make_matrix(2, 2, {{0, 0, 2}, {1, 0, 1}, {0, 1, 1}, {1, 1, 3}});
    b = {5, 10};
    ASSERT_EQ(bl_qr_solve(0, square.get(), b.data()), 1);
    expect_close(b, {1, 3}, 16 * eps);
}

TEST(QrSolve, ReturnsNonFiniteValuesForRankDeficientProblems) {
    Matrix A = make_matrix(2, 2, {{0, 0, 1}, {1, 0, 1}});
    std::vector<double> b = {1, 2};
    // The solve returns 1 even though column 1 is empty: rank deficiency shows in the values
    // alone. Here x[1] is 0/0, and x[0] is still the mean 1.5, because R has no entry to carry the
    // NaN into row 0.
    ASSERT_EQ(bl_qr_solve(0, A.get(), b.data()), 1);
    EXPECT_NEAR(b[0], 1.5, 4 * eps);
    EXPECT_TRUE(std::isnan(b[1]));

    // Two equal columns held by one row: the second pivot is a fictitious row and R's second
    // diagonal entry is exactly zero.
    Matrix twins = make_matrix(3, 2, {{0, 0, 2}, {0, 1, 2}});
    std::vector<double> c = {1, 2, 3};
    ASSERT_EQ(bl_qr_solve(0, twins.get(), c.data()), 1);
    EXPECT_TRUE(std::isnan(c[1]));
}

TEST(QrSolve, GivesTheLeastSquaresSolutionOfTheNormalEquations) {
    std::vector<Matrix> matrices;
    matrices.push_back(random_tall(70, 25, 0.08, 1));
    matrices.push_back(random_tall(40, 40, 0.1, 2));
    matrices.push_back(read_fixture("ani1_nonsymm.mtx"));
    for (const Matrix& A : matrices) {
        const bl_index m = A->rows, n = A->cols;
        const Dense D = to_dense(A.get());
        const Dense Dt = dense_transpose(D);
        std::vector<double> rhs(m);
        for (bl_index i = 0; i < m; ++i) rhs[i] = std::sin(1.0 + i);
        // The reference solves A'A x = A'b densely. Forming A'A squares the condition number,
        // which is why the comparison below allows 1e-9 and not a few eps.
        const std::vector<double> expected = dense_solve(dense_multiply(Dt, D), dense_times(Dt, rhs));
        for (bl_index order = 0; order <= 3; ++order) {
            SCOPED_TRACE(std::to_string(m) + "-by-" + std::to_string(n) + ", order " + std::to_string(order));
            std::vector<double> b = rhs;

            ASSERT_EQ(bl_qr_solve(order, A.get(), b.data()), 1);

            expect_close(std::vector<double>(b.begin(), b.begin() + n), expected, 1e-9);
            // Exact equality: entries past the solution must not be written at all, not even with
            // residuals.
            for (bl_index i = n; i < m; ++i) EXPECT_EQ(b[i], rhs[i]);
        }
    }
}

TEST(QrSolve, GivesTheMinimumNormSolutionOfAWideSystem) {
    std::vector<Matrix> matrices;
    // Transposing a tall matrix of full column rank gives a wide one of full row rank, so A A'
    // below can be solved.
    matrices.push_back(from_dense(dense_transpose(to_dense(random_tall(60, 20, 0.1, 3).get()))));
    matrices.push_back(from_dense(dense_transpose(to_dense(random_tall(9, 4, 0.5, 8).get()))));
    for (const Matrix& A : matrices) {
        const bl_index m = A->rows, n = A->cols;
        const Dense D = to_dense(A.get());
        const Dense Dt = dense_transpose(D);
        std::vector<double> rhs(n, -7.0);  // entries beyond m are room for the solution
        for (bl_index i = 0; i < m; ++i) rhs[i] = std::cos(0.5 * i);
        // The minimum-norm solution lies in the row space: x = A' y with A A' y = b.
        const std::vector<double> b_rows(rhs.begin(), rhs.begin() + m);
        const std::vector<double> expected = dense_times(Dt, dense_solve(dense_multiply(D, Dt), b_rows));
        for (bl_index order = 0; order <= 3; ++order) {
            SCOPED_TRACE(std::to_string(m) + "-by-" + std::to_string(n) + ", order " + std::to_string(order));
            std::vector<double> b = rhs;

            ASSERT_EQ(bl_qr_solve(order, A.get(), b.data()), 1);

            expect_close(b, expected, 1e-10);
            // Many vectors satisfy a wide system, so solving it is not enough: the check above
            // picks out the shortest one, and this one confirms that it reproduces the right-hand
            // side.
            expect_close(dense_times(D, b), b_rows, 1e-10);
        }
    }
}

TEST(QrSolve, RefusesBadArgumentsAndLeavesTheRightHandSideUnchanged) {
    Matrix A = read_fixture("amgx12.mtx");
    Matrix triplet(bl_matrix_new(2, 2, 2, 1, 1));
    std::vector<double> b(12, 2.5);
    const long live = live_blocks();

    EXPECT_EQ(bl_qr_solve(0, nullptr, b.data()), 0);
    EXPECT_EQ(bl_qr_solve(0, triplet.get(), b.data()), 0);
    EXPECT_EQ(bl_qr_solve(0, A.get(), nullptr), 0);
    // A is valid here, so this refusal comes from the ordering code; b must be untouched by then.
    EXPECT_EQ(bl_qr_solve(5, A.get(), b.data()), 0);  // no such ordering
    EXPECT_EQ(b, std::vector<double>(12, 2.5));
    EXPECT_EQ(live_blocks(), live);
}
