// Solves with factors already computed, judged by residuals and by normal equations solved through
// another factorization; many right-hand sides per factorization; refusals that leave b as it came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"
#include "solve/block_solve_width.h"
#include "solve/blocked_lu_solve.h"
#include "solve/supernode_runs.h"

using namespace bl_test;

namespace {

// The spacing of doubles at 1, 2^-52 or about 2.2e-16. Residual bounds below are multiples of n *
// eps, so they grow with the order of the system: 16 * n * eps at n = 30 is about 1.07e-13.
const double eps = std::numeric_limits<double>::epsilon();
// How often one factorization is reused before it is dropped. The loop index k also picks the
// random seed and the size passed to random_vector, so the systems differ in scale as well as in
// values.
const int right_hand_sides = 6;

using FactorsSolve = int (*)(const bl_analysis*, const bl_factors*, double*);

// An analysis and the numeric factors computed from it, owned together because the solves need
// both. The helpers that fill it don't check for failure, so assert S and N before reading through
// them.
struct Factored {
    Analysis S;
    Factors N;
};

// The analysis has to be in place first, since the numeric factorization reads it through f.S.
Factored cholesky(const bl_matrix* A, bl_index order) {
    Factored f;
    f.S.reset(bl_cholesky_analyze(order, A));
    f.N.reset(bl_cholesky_factor(A, f.S.get()));
    return f;
}

// LU shares bl_qr_analyze with the QR helper below; the last argument, 0 here and 1 there, selects
// the kind of analysis. The refusal table relies on the two kinds being told apart.
Factored lu(const bl_matrix* A, bl_index order, double tol) {
    Factored f;
    f.S.reset(bl_qr_analyze(order, A, 0));
    f.N.reset(bl_lu_factor(A, f.S.get(), tol));
    return f;
}

// Same analysis call as in lu, with 1 as the last argument. Least squares factors A itself this
// way, while the minimum norm test passes the transpose of its system's matrix.
Factored qr(const bl_matrix* A, bl_index order) {
    Factored f;
    f.S.reset(bl_qr_analyze(order, A, 1));
    f.N.reset(bl_qr_factor(A, f.S.get()));
    return f;
}

// A tall matrix of full column rank: random entries over a heavy diagonal.
Matrix full_rank_tall(bl_index m, bl_index n, uint32_t seed) {
    // Going through a dense copy lets the next line raise diagonal positions that the random
    // sparse pattern may have left empty.
    Dense D = to_dense(random_sparse(m, n, 0.2, seed).get());
    // Touches rows 0 to n - 1, so m must be at least n.
    for (bl_index j = 0; j < n; ++j) D.at(j, j) += 3;
    return from_dense(D);
}

// The solution of the SPD system (G G') y = r by the one-call Cholesky solve: the oracle for both QR solves.
std::vector<double> gram_solve(const bl_matrix* G, std::vector<double> r) {
    // Callers pass a wide G, for example 12 by 30, which makes G G' a small 12 by 12 system.
    const Matrix GT(bl_matrix_transpose(G, 1));
    const Matrix gram(bl_matrix_multiply(G, GT.get()));
    // r is this function's own copy and is overwritten with the solution. EXPECT is used because
    // gtest's ASSERT macros return without a value and so can't stand in a function that returns a
    // vector.
    EXPECT_EQ(bl_cholesky_solve(0, gram.get(), r.data()), 1);
    return r;
}

// The tolerance is absolute near zero and relative for large entries: with tol 1e-10, an expected
// 0 allows 1e-10 and an expected 99 allows 1e-8.
void expect_close(const std::vector<double>& x, const std::vector<double>& expected, double tol) {
    // Stops before the loop could index past the shorter vector. A failure here returns from this
    // helper only; the calling test goes on.
    ASSERT_EQ(x.size(), expected.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(x[i], expected[i], tol * (1 + std::fabs(expected[i]))) << "entry " << i;
}

// Solves right_hand_sides systems with one factorization, checks each residual and that the
// factors came through unchanged.
void expect_square_solves(const bl_matrix* A, const Factored& f, FactorsSolve solve, double bound) {
    // Guards the reads through f.N below. As in expect_close, a failure leaves this helper but not
    // the test that called it.
    ASSERT_TRUE(f.S && f.N);
    // One snapshot ahead of the loop covers all six solves, so a change made by any of them still
    // shows at the end.
    const Matrix lower_before = copy_matrix(f.N->lower);
    for (int k = 0; k < right_hand_sides; ++k) {
        // Seeds run from 100 to 105 and sizes from 1 to 6. b is kept apart from x because the
        // solve overwrites its argument, and the residual needs the original.
        const std::vector<double> b = random_vector(A->rows, 100 + k, 1.0 + k);
        std::vector<double> x = b;

        ASSERT_EQ(solve(f.S.get(), f.N.get(), x.data()), 1) << "right-hand side " << k;

        EXPECT_LE(scaled_residual(A, x, b), bound) << "right-hand side " << k;
    }
    EXPECT_TRUE(same_matrix(f.N->lower, lower_before.get()));
}

}  // namespace

// Three matrices under two orders give six factorizations, each solved for six right-hand sides.
TEST(FactorsSolve, CholeskyFactorsSolveManyRightHandSidesToSmallResiduals) {
    std::vector<Matrix> matrices;
    matrices.push_back(read_fixture("isai_spd.mtx"));
    matrices.push_back(laplacian_2d(7, 5));
    matrices.push_back(random_spd(30, 0.1, 4));
    for (const Matrix& A : matrices) {
        for (bl_index order : {0, 1}) {
            SCOPED_TRACE("n " + std::to_string(A->cols) + ", order " + std::to_string(order));
            // The temporary returned by cholesky lives until the whole call ends, so the raw
            // pointers taken from it inside expect_square_solves stay valid.
            expect_square_solves(A.get(), cholesky(A.get(), order), bl_cholesky_factors_solve, 16 * A->cols * eps);
        }
    }
}

// Two matrices, three orders and two tolerances give 12 factorizations and 72 solves. The trace
// names the combination, since the failure messages inside the helper tell just the right-hand
// side.
TEST(FactorsSolve, LuFactorsSolveManyRightHandSidesToSmallResiduals) {
    std::vector<Matrix> matrices;
    matrices.push_back(read_fixture("amgx12.mtx"));
    matrices.push_back(read_fixture("ani1_nonsymm.mtx"));
    for (const Matrix& A : matrices) {
        for (bl_index order : {0, 1, 3}) {
            for (double tol : {1.0, 0.1}) {
                SCOPED_TRACE("n " + std::to_string(A->cols) + ", order " + std::to_string(order) + ", tol " +
                             std::to_string(tol));
                expect_square_solves(A.get(), lu(A.get(), order, tol), bl_lu_factors_solve, 16 * A->cols * eps);
            }
        }
    }
}

TEST(FactorsSolve, AMatrixOfOrderZeroHasTheEmptySolution) {
    const Matrix A = make_matrix(0, 0, {});
    const Factored c = cholesky(A.get(), 0), l = lu(A.get(), 0, 1.0);
    // A valid address with a marker value: a null b would be refused, and with order zero there is
    // no entry to write, so the 7 must survive both solves.
    double b = 7;
    EXPECT_EQ(bl_cholesky_factors_solve(c.S.get(), c.N.get(), &b), 1);
    EXPECT_EQ(bl_lu_factors_solve(l.S.get(), l.N.get(), &b), 1);
    EXPECT_EQ(b, 7);
}

// For a 30 by 12 matrix of full column rank the minimizer of |A x - b| is the unique solution of
// A'A x = A'b, which lets an independent Cholesky solve supply the expected values.
TEST(FactorsSolve, LeastSquaresSolutionsSatisfyTheNormalEquationsAndKeepTheTail) {
    for (bl_index order : {0, 3}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const Matrix A = full_rank_tall(30, 12, 5);
        const bl_index m = A->rows, n = A->cols;
        const Matrix AT(bl_matrix_transpose(A.get(), 1));
        const Factored f = qr(A.get(), order);
        ASSERT_TRUE(f.S && f.N);
        for (int k = 0; k < right_hand_sides; ++k) {
            const std::vector<double> rhs = random_vector(m, 200 + k, 1.0 + k);
            std::vector<double> b = rhs;

            // b goes in with m = 30 entries and comes back with the solution in its first n = 12.
            ASSERT_EQ(bl_qr_least_squares_solve(f.S.get(), f.N.get(), b.data()), 1);

            const std::vector<double> x(b.begin(), b.begin() + n);
            // gram_solve forms G G', so passing A' as G yields A'A, and the right-hand side is A'
            // times the untouched rhs.
            expect_close(x, gram_solve(AT.get(), sparse_times(AT.get(), rhs)), 1e-10);
            // The 18 entries past the solution must equal the input exactly, with no tolerance:
            // they are to be left alone, not recomputed.
            EXPECT_TRUE(std::equal(b.begin() + n, b.end(), rhs.begin() + n)) << "right-hand side " << k;
        }
    }
}

// Here the system is wide, 12 equations in 30 unknowns, so it has many solutions and a small
// residual alone wouldn't prove the answer. The comparison with A'y pins down the shortest one.
TEST(FactorsSolve, MinimumNormSolutionsSolveTheSystemFromTheRangeOfTheTranspose) {
    for (bl_index order : {0, 3}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const Matrix AT = full_rank_tall(30, 12, 6);
        const Matrix A(bl_matrix_transpose(AT.get(), 1));
        const bl_index m = A->rows, n = A->cols;
        // The factors are those of the tall transpose, not of A, because the minimum norm solve
        // works from a QR factorization of A'.
        const Factored f = qr(AT.get(), order);
        ASSERT_TRUE(f.S && f.N);
        for (int k = 0; k < right_hand_sides; ++k) {
            const std::vector<double> rhs = random_vector(m, 300 + k, 1.0 + k);
            // Only the first m entries are read: the rest of b is room for the solution.
            std::vector<double> b(static_cast<size_t>(n), std::numeric_limits<double>::quiet_NaN());
            // Entries 12 to 29 stay NaN. Had the solve used one of them in arithmetic, the NaN
            // would carry into the result, and EXPECT_NEAR fails on NaN.
            std::copy(rhs.begin(), rhs.end(), b.begin());

            ASSERT_EQ(bl_qr_min_norm_solve(f.S.get(), f.N.get(), b.data()), 1);

            // x = A' y with A A' y = b: a solution, and the shortest since it lies in the range of A'.
            expect_close(b, sparse_times(AT.get(), gram_solve(A.get(), rhs)), 1e-10);
            // A second check that doesn't go through the normal equations. The bound scales with
            // n, the longer dimension: 64 * 30 * eps is about 4.3e-13.
            EXPECT_LE(scaled_residual(A.get(), b, rhs), 64 * n * eps);
        }
    }
}

// Every mismatched pair must be turned down with a 0 return, an invalid status, no counted
// allocation and b unchanged. The table runs the same checks on all the solves, and a last loop
// tries matching pairs with a null b.
TEST(FactorsSolve, RefusesPairsThatDoNotBelongTogetherWithTheRightHandSideUntouched) {
    const Matrix spd4 = laplacian_2d(2, 2), spd6 = laplacian_2d(3, 2);
    const Matrix square12 = read_fixture("amgx12.mtx"), square5 = full_rank_tall(5, 5, 7);
    const Matrix tall = full_rank_tall(9, 4, 8), taller = full_rank_tall(11, 4, 9);
    const Matrix wide(bl_matrix_transpose(tall.get(), 1));
    const Factored chol4 = cholesky(spd4.get(), 1), chol6 = cholesky(spd6.get(), 0);
    const Factored lu12 = lu(square12.get(), 1, 1.0), lu5 = lu(square5.get(), 0, 1.0), lu4 = lu(spd4.get(), 0, 1.0);
    const Factored qr_tall = qr(tall.get(), 0), qr_taller = qr(taller.get(), 0), qr_wide = qr(wide.get(), 0);
    // spd4 now has Cholesky, LU and QR pairs. They agree in order, so mixing them gives cases that
    // a comparison of dimensions alone couldn't refuse.
    const Factored qr_square = qr(spd4.get(), 0);
    // A factorization that failed would put a null in the table, and its case would then be
    // refused for the wrong reason.
    for (const Factored* f : {&chol4, &chol6, &lu12, &lu5, &lu4, &qr_tall, &qr_taller, &qr_wide, &qr_square})
        ASSERT_TRUE(f->S && f->N);
    // S and N are borrowed from the Factored locals above, which must outlive the table.
    struct Case {
        const char* name;
        FactorsSolve solve;
        const bl_analysis* S;
        const bl_factors* N;
    };
    const FactorsSolve chol = bl_cholesky_factors_solve, lu_solve = bl_lu_factors_solve;
    const FactorsSolve least = bl_qr_least_squares_solve, min_norm = bl_qr_min_norm_solve;
    // A lambda without captures converts to a plain function pointer, so fixing the count at 3
    // lets the block solve share the FactorsSolve signature and the table.
    const FactorsSolve chol_many = [](const bl_analysis* S, const bl_factors* N, double* B) {
        return bl_cholesky_factors_solve_many(S, N, B, 3);
    };
    const FactorsSolve lu_many = [](const bl_analysis* S, const bl_factors* N, double* B) {
        return bl_lu_factors_solve_many(S, N, B, 3);
    };
    // Paired in the table with an analysis and factor that do belong together, which leaves the
    // count as the one reason to refuse.
    const FactorsSolve negative_count = [](const bl_analysis* S, const bl_factors* N, double* B) {
        return bl_cholesky_factors_solve_many(S, N, B, -1);
    };
    // Rows differ in what gives them away: a null, another order, another kind, or another shape.
    // tall and taller both have 4 columns, so just their row counts, 9 and 11, separate them. The
    // wide rows hold an analysis and factors from the same matrix, and it is the 4 by 9 shape that
    // must be refused. When adding a row, keep to one mismatch where possible, so that a pass
    // shows which check did the work.
    const std::vector<Case> table = {
        {"cholesky without an analysis", chol, nullptr, chol4.N.get()},
        {"cholesky without factors", chol, chol4.S.get(), nullptr},
        {"cholesky with the factor of another order", chol, chol4.S.get(), chol6.N.get()},
        {"cholesky with LU factors of its order", chol, chol4.S.get(), lu4.N.get()},
        {"cholesky with a QR analysis of its matrix", chol, qr_square.S.get(), chol4.N.get()},
        {"cholesky with an LU analysis", chol, lu5.S.get(), chol4.N.get()},
        {"cholesky with an LU analysis of its order", chol, lu4.S.get(), chol4.N.get()},
        {"cholesky with its analysis and LU factors of its order", chol, chol4.S.get(), lu4.N.get()},
        {"lu without an analysis", lu_solve, nullptr, lu5.N.get()},
        {"lu with an analysis of another order", lu_solve, lu12.S.get(), lu5.N.get()},
        {"lu with a Cholesky factor", lu_solve, chol4.S.get(), chol4.N.get()},
        {"lu with QR factors", lu_solve, qr_square.S.get(), qr_square.N.get()},
        {"lu with a Cholesky analysis of its order", lu_solve, chol4.S.get(), lu4.N.get()},
        {"lu with a QR analysis of its order", lu_solve, qr_square.S.get(), lu4.N.get()},
        {"least squares with LU factors of its order", least, qr_square.S.get(), lu4.N.get()},
        {"least squares with factors of a taller matrix", least, qr_tall.S.get(), qr_taller.N.get()},
        {"least squares with an LU analysis", least, lu5.S.get(), qr_tall.N.get()},
        {"least squares with LU factors", least, qr_tall.S.get(), lu5.N.get()},
        {"least squares with the factors of a wide matrix", least, qr_wide.S.get(), qr_wide.N.get()},
        {"minimum norm with the factors of a wide matrix", min_norm, qr_wide.S.get(), qr_wide.N.get()},
        {"minimum norm with factors of a taller matrix", min_norm, qr_tall.S.get(), qr_taller.N.get()},
        {"minimum norm with a Cholesky pair", min_norm, chol4.S.get(), chol4.N.get()},
        {"many cholesky with LU factors of its order", chol_many, chol4.S.get(), lu4.N.get()},
        {"many cholesky with the factor of another order", chol_many, chol4.S.get(), chol6.N.get()},
        {"many lu with a Cholesky analysis of its order", lu_many, chol4.S.get(), lu4.N.get()},
        {"many lu with QR factors", lu_many, qr_square.S.get(), qr_square.N.get()},
        {"many cholesky with a negative count", negative_count, chol4.S.get(), chol4.N.get()},
    };
    // Sixteen entries leave room for three columns of order 4, which take 12. The nonzero value
    // makes a partial solve or a cleared entry visible.
    const std::vector<double> rhs(16, 2.5);
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<double> b = rhs;
        // Reset after the setup and right before the call, so that the count read below belongs to
        // the solve under test.
        reset_allocations();
        // Without this, the invalid status left by the previous row would satisfy the check even
        // if this refusal set none.
        bl_clear_status();

        EXPECT_EQ(c.solve(c.S, c.N, b.data()), 0);

        EXPECT_EQ(allocations(), 0);
        EXPECT_EQ(b, rhs);
        EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID);
    }
    // Pairs the solves accept, so in the loop below the null right-hand side is the sole cause for
    // refusal.
    const std::vector<std::pair<FactorsSolve, const Factored*>> matching = {{chol, &chol4},      {lu_solve, &lu5},
                                                                            {least, &qr_tall},   {min_norm, &qr_tall},
                                                                            {chol_many, &chol4}, {lu_many, &lu5}};
    for (const auto& [solve, f] : matching) EXPECT_EQ(solve(f->S.get(), f->N.get(), nullptr), 0);
}

namespace {

// A factor of the kind's analysis whose first column holds, after its diagonal, ten more rows and then
// its own row again: the transposed solve must gather it in order, reading its running value.
Factored with_own_row_in_a_column(const bl_matrix* A) {
    // The analysis is kept as computed; just the numeric lower factor is swapped for the handmade
    // one.
    Factored f = cholesky(A, 0);
    std::vector<Entry> entries;
    // Diagonals 2, 3, 4 and so on keep the divisions finite. They are pushed first because the
    // solves take a lower column's diagonal by position, as its first entry.
    for (bl_index j = 0; j < A->cols; ++j) entries.push_back({j, j, 2.0 + j});
    for (bl_index i = 1; i < A->cols; ++i) entries.push_back({i, 0, 0.1 * i});
    // A second entry at row 0 of column 0, after the other rows. In a forward solve starting from
    // x0 = 4, dividing by 2 leaves 2, and this entry then takes off 0.25 * 2 to give 1.5.
    entries.push_back({0, 0, 0.25});
    // The factors object owns its lower matrix, so the old one is freed before the pointer is
    // replaced, and release hands over the new one. With get instead, the temporary would free the
    // matrix while f still pointed to it.
    bl_matrix_delete(f.N->lower);
    f.N->lower = make_matrix(A->cols, A->cols, entries).release();
    return f;
}

// A nonsymmetric grid operator (central differences of a wind along x) whose blocked LU keeps supernodes.
Matrix windy_grid(bl_index side) {
    const Matrix A = laplacian_3d(side, side, side);
    std::vector<Entry> entries;
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index i = A->rowind[p];
            // Shifts stored neighbors of the diagonal and adds no entries, so the pattern stays
            // that of A. The entry at row 5, column 4 gains 0.4 while the one at row 4, column 5
            // loses 0.4, which makes equal values differ by 0.8.
            entries.push_back({i, j, A->values[p] + (i == j + 1 ? 0.4 : i + 1 == j ? -0.4 : 0.0)});
        }
    return make_matrix(A->rows, A->cols, entries);
}

}  // namespace

// The block solve of k right-hand sides against k one-vector solves, column by column to the bit, and
// each column's residual: the column method's and the supernodal method's Cholesky factors, LU factors
// with pivoting and column orders, the blocked LU, and counts of one block and of more than one.
TEST(FactorsSolve, ManyRightHandSidesGiveEachColumnTheBitsOfItsOwnSolve) {
    const Matrix plane = laplacian_2d(7, 5), grid = laplacian_3d(9, 8, 7), spd = random_spd(11, 0.3, 4);
    const Matrix square = read_fixture("ani1_nonsymm.mtx"), windy = windy_grid(12);
    // Each row owns its factors but borrows A, so the matrices above must outlive the table. A is
    // null where the factors don't come from factoring a matrix, and the residual check is then
    // skipped.
    struct Case {
        std::string name;
        Factored f;
        FactorsSolve one;
        int (*many)(const bl_analysis*, const bl_factors*, double*, bl_index);
        const bl_matrix* A;
        bl_method method;
    };
    Factored blocked;
    // The blocked factorization takes its analysis from bl_lu_analyze, so the lu helper above
    // can't build this pair.
    blocked.S.reset(bl_lu_analyze(1, windy.get()));
    blocked.N.reset(bl_lu_factor_blocked(windy.get(), blocked.S.get(), 0.1));
    std::vector<Case> table;
    table.push_back({"cholesky by columns", cholesky(plane.get(), 1), bl_cholesky_factors_solve,
                     bl_cholesky_factors_solve_many, plane.get(), BL_METHOD_COLUMNS});
    table.push_back({"cholesky by supernodes", cholesky(grid.get(), 1), bl_cholesky_factors_solve,
                     bl_cholesky_factors_solve_many, grid.get(), BL_METHOD_SUPERNODAL});
    table.push_back({"a factor with its own row in a column", with_own_row_in_a_column(spd.get()),
                     bl_cholesky_factors_solve, bl_cholesky_factors_solve_many, nullptr, BL_METHOD_COLUMNS});
    table.push_back({"lu, minimum degree, tol 0.1", lu(square.get(), 1, 0.1), bl_lu_factors_solve,
                     bl_lu_factors_solve_many, square.get(), BL_METHOD_COLUMNS});
    table.push_back({"lu, A'A order", lu(square.get(), 3, 1.0), bl_lu_factors_solve, bl_lu_factors_solve_many,
                     square.get(), BL_METHOD_COLUMNS});
    table.push_back({"blocked lu", std::move(blocked), bl_lu_factors_solve, bl_lu_factors_solve_many, windy.get(),
                     BL_METHOD_BLOCKED});
    for (const Case& c : table) {
        ASSERT_TRUE(c.f.S && c.f.N) << c.name;
        // Confirms that the matrix really led to the method the row is named for. Otherwise two
        // rows could quietly exercise the same path.
        ASSERT_EQ(c.f.N->method, c.method) << c.name;
        const bl_index n = c.f.S->cols;
        for (bl_index k : {1, 5, 33, 130}) {
            SCOPED_TRACE(c.name + ", k " + std::to_string(k));
            // Columns lie one after another, n entries each: right-hand side col starts at col *
            // n.
            const std::vector<double> B = random_vector(n * k, 40 + k, 3.0);
            std::vector<double> X = B;

            ASSERT_EQ(c.many(c.f.S.get(), c.f.N.get(), X.data(), k), 1);

            for (bl_index col = 0; col < k; ++col) {
                std::vector<double> x(B.begin() + col * n, B.begin() + (col + 1) * n);
                ASSERT_EQ(c.one(c.f.S.get(), c.f.N.get(), x.data()), 1);
                // A byte comparison is stricter than ==, since it also tells 0.0 from -0.0. The
                // block solve must therefore round as the single solve does, operation by
                // operation.
                EXPECT_EQ(std::memcmp(x.data(), X.data() + col * n, n * sizeof(double)), 0) << "column " << col;
                if (c.A) {
                    const std::vector<double> b(B.begin() + col * n, B.begin() + (col + 1) * n);
                    EXPECT_LE(scaled_residual(c.A, x, b), 16 * n * eps) << "column " << col;
                }
            }
        }
    }
}

// Zero is a valid count and returns 1, unlike the negative count in the refusal table; b must keep
// its 7.
TEST(FactorsSolve, NoRightHandSidesIsASolveOfNothing) {
    const Matrix A = laplacian_2d(3, 3);
    const Factored c = cholesky(A.get(), 1), l = lu(A.get(), 1, 1.0);
    double b = 7;

    EXPECT_EQ(bl_cholesky_factors_solve_many(c.S.get(), c.N.get(), &b, 0), 1);
    EXPECT_EQ(bl_lu_factors_solve_many(l.S.get(), l.N.get(), &b, 0), 1);

    EXPECT_EQ(b, 7);
}

// Both vector widths of the block solves, called directly, on factors with supernodes of many columns
// (cut into more than one chunk) and of one, with counts of right-hand sides that fill whole tiles and
// that leave a tail: each column of the block keeps the bits of the one-vector solve of its order, and
// the two widths give the same bytes. The blocked LU's order takes rows of whole vectors, the columns
// past k zero.
TEST(BlockSolve, EveryVectorWidthGivesTheOneVectorSolvesBits) {
    const Matrix grid = laplacian_3d(6, 5, 4), square = read_fixture("ani1_nonsymm.mtx");
    const Matrix dense = random_spd(70, 1.0, 8), windy = windy_grid(12);
    const Factored c = cholesky(grid.get(), 1), l = lu(square.get(), 1, 0.1), d = cholesky(dense.get(), 0);
    Factored b;
    b.S.reset(bl_lu_analyze(1, windy.get()));
    b.N.reset(bl_lu_factor_blocked(windy.get(), b.S.get(), 0.1));
    ASSERT_TRUE(c.N && l.N && d.N && b.N && b.N->supernode_starts);
    const bl_matrix* BL = b.N->lower;
    const bl_matrix* BU = b.N->upper;
    const bl_index* Bs = b.N->supernode_starts;
    const bl_index Bc = b.N->supernode_count;
    ASSERT_TRUE(bl_blocked_lu_fits(BL, Bs, Bc));
    // Fewer supernodes than columns means that at least one spans several columns. With equal
    // counts the blocked code would be tried on single columns alone.
    ASSERT_LT(Bc, BL->cols);

    // Pairs a block solve with its one-vector reference. The block form takes X by rows, entry i
    // of right-hand side col at X[i * ld + col], while the reference takes one contiguous vector.
    // Both work in place.
    struct Solve {
        std::string name;
        bl_index n;
        bool whole_vectors;  // rows of the block padded to a multiple of four doubles
        std::function<void(const bl_block_set&, double* X, bl_index ld, double* work)> block;
        std::function<void(double* x, double* work)> one;
    };
    std::vector<Solve> table;
    for (const bl_matrix* L : {c.N->lower, d.N->lower, l.N->lower}) {
        // Shared ownership, because the lambda stored in the table copies this pointer and runs
        // after the loop iteration has ended. The extra entry leaves room for a closing bound
        // after the last supernode.
        auto starts = std::make_shared<std::vector<bl_index>>(L->cols + 1);
        const bl_index count = bl_supernode_starts(L, starts->data());
        table.push_back({"lower, n " + std::to_string(L->cols), L->cols, false,
                         [=](const bl_block_set& set, double* X, bl_index ld, double* work) {
                             // Forward then transposed solve, in the order that solves L L'x = b.
                             // The reference below chains the same two, so the final bits depend
                             // on both steps.
                             set.lower_solve(L, starts->data(), count, X, ld);
                             set.lower_transpose_solve(L, X, ld, work);
                         },
                         [=](double* x, double*) {
                             bl_lower_solve(L, x);
                             bl_lower_transpose_solve(L, x);
                         }});
    }
    const bl_matrix* U = l.N->upper;
    table.push_back({"upper", U->cols, false,
                     [=](const bl_block_set& set, double* X, bl_index ld, double*) { set.upper_solve(U, X, ld); },
                     [=](double* x, double*) { bl_upper_solve(U, x); }});
    table.push_back({"blocked lu", BL->cols, true,
                     [=](const bl_block_set& set, double* X, bl_index ld, double* work) {
                         set.blocked_lu_solve(BL, BU, Bs, Bc, X, ld, work);
                     },
                     [=](double* x, double* work) { bl_blocked_lu_solve(BL, BU, Bs, Bc, x, 1, work); }});

    for (const bl_index k : {2, 9, 16}) {
        for (const Solve& solve : table) {
            const bl_index n = solve.n;
            // Rounds k up to a multiple of four where whole vectors are needed: 2 becomes 4, 9
            // becomes 12 and 16 stays. The other solves get rows of exactly k and must cope with a
            // tail.
            const bl_index ld = solve.whole_vectors ? (k + 3) / 4 * 4 : k;
            const std::vector<double> B = random_vector(n * k, 7, 2.0);
            std::vector<double> first;
            for (const bl_block_set* set : {&bl_block_generic_set, &bl_block_avx2_set}) {
                // Running AVX2 instructions on a processor without them would crash the test, so
                // there the generic set is checked alone.
                if (set == &bl_block_avx2_set && !__builtin_cpu_supports("avx2")) continue;
                SCOPED_TRACE(std::string(set == &bl_block_generic_set ? "generic" : "avx2") + ", " + solve.name +
                             ", k " + std::to_string(k));
                // Starting from zeros is what sets the padding columns from k to ld - 1, which the
                // copy below doesn't reach.
                std::vector<double> X(n * ld, 0.0), work(4 * (n + 1) * ld);
                // Turns the column layout of B into the row layout of X. With k = 2 and ld = 4,
                // entry 3 of right-hand side 1 lands at X[13].
                for (bl_index i = 0; i < n; ++i)
                    for (bl_index col = 0; col < k; ++col) X[i * ld + col] = B[col * n + i];

                solve.block(*set, X.data(), ld, work.data());

                for (bl_index col = 0; col < k; ++col) {
                    std::vector<double> x(B.begin() + col * n, B.begin() + (col + 1) * n);
                    solve.one(x.data(), work.data());
                    // A column of X is spread out with stride ld, so its entries are compared one
                    // at a time. Gathering the outcome in one flag gives a single report per
                    // column instead of up to n.
                    bool same = true;
                    for (bl_index i = 0; i < n; ++i)
                        same = same && std::memcmp(&x[i], &X[i * ld + col], sizeof(double)) == 0;
                    EXPECT_TRUE(same) << "column " << col;
                }
                // The generic set runs first and leaves its result as the reference for AVX2. The
                // whole buffer is compared, padding included.
                if (first.empty()) first = X;
                else EXPECT_EQ(std::memcmp(first.data(), X.data(), X.size() * sizeof(double)), 0);
            }
        }
    }
}
