// Every factorization and method on one table of matrices, judged by scaled residuals of the factors
// and of the solves with them; the one-call solvers give the two-stage solutions bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brellis.h"
#include "cholesky/supernodal.h"
#include "factor_residuals.h"
#include "matrices.h"

using namespace bl_test;

namespace {

enum class Family { cholesky, lu, qr };

// What a family must do with a problem: factor it, refuse it (a matrix it cannot factor), or leave it
// alone (one it does not take, such as an unsymmetric matrix for Cholesky).
enum class Expect { factors, refuses, skip };

struct Problem {
    std::string name;
    Matrix A;
    Expect cholesky;
    Expect lu;
    // Full rank, so that the least-squares or minimum-norm solution is defined; QR factors every matrix.
    bool full_rank;
};

struct Method {
    const char* name;
    Family family;
    bl_factors* (*factor)(const bl_matrix* A, const bl_analysis* S);
    int threads;
    // The one-call solver that ends in this method, when it has one.
    int (*one_call)(bl_index order, const bl_matrix* A, double* b);
};

bl_factors* lu_partial_pivoting(const bl_matrix* A, const bl_analysis* S) { return bl_lu_factor(A, S, 1.0); }
bl_factors* lu_threshold(const bl_matrix* A, const bl_analysis* S) { return bl_lu_factor(A, S, 0.1); }
bl_factors* lu_blocked_partial_pivoting(const bl_matrix* A, const bl_analysis* S) {
    return bl_lu_factor_blocked(A, S, 1.0);
}
bl_factors* lu_blocked_threshold(const bl_matrix* A, const bl_analysis* S) { return bl_lu_factor_blocked(A, S, 0.1); }
int lu_solve_partial_pivoting(bl_index order, const bl_matrix* A, double* b) { return bl_lu_solve(order, A, b, 1.0); }
int lu_solve_threshold(bl_index order, const bl_matrix* A, double* b) { return bl_lu_solve(order, A, b, 0.1); }

const Method methods[] = {
    {"Cholesky by columns", Family::cholesky, bl_cholesky_factor_columns, 1, nullptr},
    {"Cholesky by supernodes", Family::cholesky, bl_cholesky_factor_supernodal, 1, nullptr},
    {"Cholesky by supernodes on three threads", Family::cholesky, bl_cholesky_factor_supernodal, 3, nullptr},
    {"Cholesky as chosen", Family::cholesky, bl_cholesky_factor, 1, bl_cholesky_solve},
    {"LU with partial pivoting", Family::lu, lu_partial_pivoting, 1, lu_solve_partial_pivoting},
    {"LU with threshold 0.1", Family::lu, lu_threshold, 1, lu_solve_threshold},
    {"Blocked LU with partial pivoting", Family::lu, lu_blocked_partial_pivoting, 1, nullptr},
    {"Blocked LU with threshold 0.1 on three threads", Family::lu, lu_blocked_threshold, 3, nullptr},
    {"QR", Family::qr, bl_qr_factor, 1, bl_qr_solve},
};

// A 5-point grid with a convection term: unsymmetric values on a symmetric pattern, weakly
// diagonally dominant and irreducible, so nonsingular, with upwind entries larger than downwind ones.
Matrix convection_grid(bl_index nx, bl_index ny) {
    std::vector<Entry> entries;
    for (bl_index y = 0; y < ny; ++y)
        for (bl_index x = 0; x < nx; ++x) {
            const bl_index j = x + y * nx;
            if (y > 0) entries.push_back({j - nx, j, -1.6});
            if (x > 0) entries.push_back({j - 1, j, -1.3});
            entries.push_back({j, j, 4.0});
            if (x + 1 < nx) entries.push_back({j + 1, j, -0.7});
            if (y + 1 < ny) entries.push_back({j + nx, j, -0.4});
        }
    return make_matrix(nx * ny, nx * ny, entries);
}

// The grid Laplacian with its diagonal lowered from 4 to 1.5: symmetric and nonsingular but indefinite.
Matrix indefinite_grid(bl_index nx, bl_index ny) {
    Matrix A = laplacian_2d(nx, ny);
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            if (A->rowind[p] == j) A->values[p] = 1.5;
    return A;
}

// A grid Laplacian with the identity stacked below: tall, of full column rank, with rows of one entry.
Matrix grid_over_identity(bl_index nx, bl_index ny) {
    const Matrix G = laplacian_2d(nx, ny);
    const bl_index n = G->cols;
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        for (bl_index p = G->colptr[j]; p < G->colptr[j + 1]; ++p) entries.push_back({G->rowind[p], j, G->values[p]});
        entries.push_back({n + j, j, 0.5});
    }
    return make_matrix(2 * n, n, entries);
}

std::vector<Problem> problems() {
    std::vector<Problem> table;
    auto add = [&](std::string name, Matrix A, Expect cholesky, Expect lu, bool full_rank) {
        table.push_back({std::move(name), std::move(A), cholesky, lu, full_rank});
    };
    const Expect F = Expect::factors, R = Expect::refuses, S = Expect::skip;
    for (const char* spd : {"g20.mtx", "smallmesh.mtx", "isai_spd.mtx"}) add(spd, read_fixture(spd), F, F, true);
    for (const char* unsymmetric :
         {"amgx12.mtx", "ani1_nonsymm.mtx", "bp1400.mtx", "isai_l.mtx", "isai_u.mtx", "nist_ex1.mtx"})
        add(unsymmetric, read_fixture(unsymmetric), S, F, true);
    add("kepner_gilbert.mtx (structurally singular)", read_fixture("kepner_gilbert.mtx"), S, R, false);
    add("fmm_row3x4.mtx (wide, rank 1)", read_fixture("fmm_row3x4.mtx"), S, S, false);
    add("jl_test11x12.mtx (wide, rank 4)", read_fixture("jl_test11x12.mtx"), S, S, false);
    add("one by one", make_matrix(1, 1, {{0, 0, 5.0}}), F, F, true);
    add("2D grid", laplacian_2d(17, 13), F, F, true);
    add("3D grid", laplacian_3d(7, 6, 5), F, F, true);
    add("indefinite grid", indefinite_grid(9, 8), R, F, true);
    add("convection grid", convection_grid(16, 11), S, F, true);
    add("grid over the identity (tall)", grid_over_identity(9, 7), S, S, true);
    add("grid beside the identity (wide)", Matrix(bl_matrix_transpose(grid_over_identity(8, 6).get(), 1)), S, S, true);
    return table;
}

bool takes(const Problem& p, Family family) {
    switch (family) {
        case Family::cholesky: return p.cholesky != Expect::skip;
        case Family::lu: return p.lu != Expect::skip;
        case Family::qr: return true;
    }
    return false;
}

bool must_factor(const Problem& p, Family family) {
    return family == Family::qr || (family == Family::cholesky ? p.cholesky : p.lu) == Expect::factors;
}

// QR in its fill-reducing order only: in the natural order some fixtures fill R almost densely, and the
// QR tests already take every order.
std::vector<bl_index> order_codes(Family family) {
    switch (family) {
        case Family::cholesky: return {0, 1};
        case Family::lu: return {0, 1, 2};
        case Family::qr: return {3};
    }
    return {};
}

bl_analysis* analyze(Family family, bl_index order, const bl_matrix* A) {
    switch (family) {
        case Family::cholesky: return bl_cholesky_analyze(order, A);
        case Family::lu: return bl_qr_analyze(order, A, 0);
        case Family::qr: return bl_qr_analyze(order, A, 1);
    }
    return nullptr;
}

int solve_with(Family family, const bl_analysis* S, const bl_factors* N, bool wide, double* b) {
    switch (family) {
        case Family::cholesky: return bl_cholesky_factors_solve(S, N, b);
        case Family::lu: return bl_lu_factors_solve(S, N, b);
        case Family::qr: return wide ? bl_qr_min_norm_solve(S, N, b) : bl_qr_least_squares_solve(S, N, b);
    }
    return 0;
}

void expect_factor_residual_small(Family family, const bl_matrix* F, const bl_analysis* S, const bl_factors* N) {
    switch (family) {
        case Family::cholesky: EXPECT_CHOLESKY_RESIDUAL_SMALL(F, S, N); break;
        case Family::lu: EXPECT_LU_RESIDUAL_SMALL(F, S, N); break;
        case Family::qr: EXPECT_QR_RESIDUAL_SMALL(F, S, N); break;
    }
}

// Factors the problem (its transpose for a wide QR), checks the factors' residual, then solves
// A x = b for b = A * ones + noise and checks the solution's residual and the one-call solver's bits.
void run(const Problem& p, const Method& m, bl_index order) {
    const bl_matrix* A = p.A.get();
    const bool wide = A->rows < A->cols;
    const Matrix AT(wide && m.family == Family::qr ? bl_matrix_transpose(A, 1) : nullptr);
    const bl_matrix* F = AT ? AT.get() : A;
    const Analysis S(analyze(m.family, order, F));
    ASSERT_TRUE(S);
    bl_set_threads(m.threads);
    const Factors N(m.factor(F, S.get()));
    bl_set_threads(1);
    if (!must_factor(p, m.family)) {
        EXPECT_FALSE(N) << "a matrix the method cannot factor was factored";
        return;
    }
    ASSERT_TRUE(N);
    expect_factor_residual_small(m.family, F, S.get(), N.get());
    if (!p.full_rank) return;

    const std::vector<double> ones(A->cols, 1.0), noise = random_vector(A->rows, 7, 0.1);
    std::vector<double> b = sparse_times(A, ones);
    for (bl_index i = 0; i < A->rows; ++i) b[i] += noise[i];
    std::vector<double> x = b;
    x.resize(std::max(A->rows, A->cols), 0.0);
    std::vector<double> by_one_call = x;
    ASSERT_EQ(solve_with(m.family, S.get(), N.get(), wide, x.data()), 1);
    const std::vector<double> solution(x.begin(), x.begin() + A->cols);
    if (A->rows > A->cols) EXPECT_LEAST_SQUARES_RESIDUAL_SMALL(A, solution, b);
    else EXPECT_SOLVE_RESIDUAL_SMALL(A, solution, b);

    if (!m.one_call) return;
    ASSERT_EQ(m.one_call(order, A, by_one_call.data()), 1);
    EXPECT_EQ(std::memcmp(by_one_call.data(), x.data(), A->cols * sizeof(double)), 0)
        << "the one-call solver and the two-stage solve part";
}

}  // namespace

TEST(SolverTable, EveryMethodFactorsAndSolvesEveryMatrixItTakesToASmallScaledResidual) {
    for (const Problem& p : problems())
        for (const Method& m : methods) {
            if (!takes(p, m.family)) continue;
            for (bl_index order : order_codes(m.family)) {
                SCOPED_TRACE(p.name + ", " + m.name + ", order " + std::to_string(order));
                run(p, m, order);
            }
        }
}

// The verdicts are not vacuous: one entry of a factor, or of a solution, changed by a millionth of its
// size takes each residual above the threshold.
TEST(SolverTable, TheResidualsSeeAnEntryWrongByAMillionth) {
    const Matrix A = laplacian_2d(9, 8);
    const Analysis chol(bl_cholesky_analyze(1, A.get())), lu(bl_qr_analyze(1, A.get(), 0)),
        qr(bl_qr_analyze(3, A.get(), 1));
    const Factors L(bl_cholesky_factor(A.get(), chol.get())), LU(bl_lu_factor(A.get(), lu.get(), 1.0)),
        QR(bl_qr_factor(A.get(), qr.get()));
    ASSERT_TRUE(L && LU && QR);
    EXPECT_CHOLESKY_RESIDUAL_SMALL(A.get(), chol.get(), L.get());
    EXPECT_LU_RESIDUAL_SMALL(A.get(), lu.get(), LU.get());
    EXPECT_QR_RESIDUAL_SMALL(A.get(), qr.get(), QR.get());
    const bl_index mid = A->cols / 2;
    L->lower->values[L->lower->colptr[mid] + 1] *= 1 + 1e-6;
    LU->upper->values[LU->upper->colptr[mid]] *= 1 + 1e-6;
    QR->upper->values[QR->upper->colptr[mid]] *= 1 + 1e-6;
    EXPECT_GT(cholesky_factor_residual(A.get(), chol.get(), L.get()), residual_threshold);
    EXPECT_GT(lu_factor_residual(A.get(), lu.get(), LU.get()), residual_threshold);
    EXPECT_GT(qr_factor_residual(A.get(), qr.get(), QR.get()), residual_threshold);

    std::vector<double> x(A->cols, 1.0);
    const std::vector<double> b = sparse_times(A.get(), x);
    EXPECT_SOLVE_RESIDUAL_SMALL(A.get(), x, b);
    EXPECT_LEAST_SQUARES_RESIDUAL_SMALL(A.get(), x, b);
    x[mid] *= 1 + 1e-6;
    EXPECT_GT(solve_residual(A.get(), x, b), residual_threshold);
    EXPECT_GT(least_squares_residual(A.get(), x, b), residual_threshold);
}
