// The blocked (multifrontal) LU checked against the mathematics: P*A*Q = L*U, the threshold of every
// pivot, residuals, singular matrices, identical bytes for every thread count and kernel width, and
// allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "dense/dense_kernels.h"
#include "index_arrays.h"
#include "lu/lu_blocked.h"
#include "lu_columns.h"
#include "matrices.h"

using namespace bl_test;

namespace {

const double eps = std::numeric_limits<double>::epsilon();

// Restores the thread count however a test ends.
struct Threads {
    int before;
    explicit Threads(int count) : before(bl_set_threads(count)) {}
    ~Threads() { bl_set_threads(before); }
};

// Convection-diffusion on an nx-by-ny-by-nz grid: the 7-point (5-point when nz = 1) Laplacian plus
// `wind` times a central first difference along each axis, so that A is unsymmetric with a symmetric
// pattern. A wind above 2 outweighs the diagonal and makes rows exchange.
Matrix convection_diffusion(bl_index nx, bl_index ny, bl_index nz, double wind) {
    Matrix T(bl_matrix_new(0, 0, 1, 1, 1));
    auto id = [&](bl_index x, bl_index y, bl_index z) { return x + nx * (y + ny * z); };
    for (bl_index z = 0; z < nz; ++z)
        for (bl_index y = 0; y < ny; ++y)
            for (bl_index x = 0; x < nx; ++x) {
                const bl_index i = id(x, y, z);
                bl_triplet_add(T.get(), i, i, nz > 1 ? 6 : 4);
                const bl_index at[3] = {x, y, z}, size[3] = {nx, ny, nz};
                for (int axis = 0; axis < 3; ++axis) {
                    bl_index step = axis == 0 ? 1 : axis == 1 ? nx : nx * ny;
                    if (at[axis] > 0) bl_triplet_add(T.get(), i, i - step, -1 - wind / 2);
                    if (at[axis] + 1 < size[axis]) bl_triplet_add(T.get(), i, i + step, -1 + wind / 2);
                }
            }
    return Matrix(bl_triplet_compress(T.get()));
}

// A with row i scaled by 10^(8 sin i) and column j by 10^(-8 cos j).
Matrix badly_scaled(const bl_matrix* A) {
    Matrix B = copy_matrix(A);
    for (bl_index j = 0; j < B->cols; ++j)
        for (bl_index p = B->colptr[j]; p < B->colptr[j + 1]; ++p)
            B->values[p] *= std::pow(10.0, 8 * std::sin(B->rowind[p]) - 8 * std::cos(j));
    return B;
}

// A with every third stored entry, diagonal ones included, made an explicit zero.
Matrix with_explicit_zeros(const bl_matrix* A) {
    Matrix B = copy_matrix(A);
    for (bl_index p = 0; p < B->colptr[B->cols]; p += 3) B->values[p] = 0;
    return B;
}

// Random entries drawn from {-2, -1, 1, 2}, so that many candidates tie, with a diagonal too small
// to be taken by partial pivoting.
Matrix random_with_ties(bl_index n, double density, uint32_t seed) {
    Dense D = to_dense(random_sparse(n, n, density, seed).get());
    for (double& a : D.a)
        if (a != 0) a = a < -0.5 ? -2 : a < 0 ? -1 : a < 0.5 ? 1 : 2;
    for (bl_index i = 0; i < n; ++i) D.at(i, i) = (i % 4 == 0) ? 0.5 : 1;
    return from_dense(D);
}

// An arrowhead: leaves 0 .. n-18 joined to the last variable of a dense hub n-17 .. n-1 only. The hub
// is wide enough that a leaf's front stays apart rather than being merged into the hub's. Leaf 0 has a
// zero diagonal, so its front can take no pivot and passes its column to the hub's.
constexpr bl_index kHubWidth = 17;
Matrix arrowhead_with_zero_leaf(bl_index n) {
    std::vector<Entry> entries;
    const bl_index hub = n - kHubWidth;
    for (bl_index i = 0; i < hub; ++i) {
        entries.push_back({i, i, i == 0 ? 0.0 : 4.0});
        entries.push_back({n - 1, i, 1});
        entries.push_back({i, n - 1, 1});
    }
    for (bl_index j = hub; j < n; ++j)
        for (bl_index i = hub; i < n; ++i) entries.push_back({i, j, i == j ? 4.0 * kHubWidth : 1.0});
    return make_matrix(n, n, entries);
}

// The factors' layout, permutations, P*A*Q = L*U entry by entry to a few rounding errors of |L||U|,
// the threshold of every pivot (|L(i,k)| <= 1/tol, the pivot nonzero) and the residual of a solve.
void expect_sound_factors(const bl_matrix* A, const bl_analysis* S, const bl_factors* N, double tol) {
    const bl_index n = A->cols;
    ASSERT_TRUE(N);
    const bl_index* q = N->col_order ? N->col_order : S->col_order;
    ASSERT_TRUE(is_permutation(N->pivot_inv, n));
    if (q) {
        ASSERT_TRUE(is_permutation(q, n));
    }
    const bl_matrix* L = N->lower;
    const bl_matrix* U = N->upper;
    for (bl_index k = 0; k < n; ++k) {
        ASSERT_LT(L->colptr[k], L->colptr[k + 1]);
        ASSERT_EQ(L->rowind[L->colptr[k]], k);
        ASSERT_EQ(L->values[L->colptr[k]], 1.0);
        for (bl_index p = L->colptr[k] + 1; p < L->colptr[k + 1]; ++p) {
            ASSERT_GT(L->rowind[p], k);
            if (tol > 0) {
                ASSERT_LE(std::fabs(L->values[p]), (1 + 4 * eps) / tol) << "pivot " << k;
            }
        }
        ASSERT_LT(U->colptr[k], U->colptr[k + 1]);
        ASSERT_EQ(U->rowind[U->colptr[k + 1] - 1], k);
        ASSERT_NE(U->values[U->colptr[k + 1] - 1], 0.0) << "pivot " << k;
        for (bl_index p = U->colptr[k]; p < U->colptr[k + 1] - 1; ++p) ASSERT_LT(U->rowind[p], k);
    }
    LuColumns c(n);
    double worst = 0;
    for (bl_index k = 0; k < n; ++k) {
        c.fill(A, q, N, k);
        for (bl_index i = 0; i < n; ++i)
            if (c.bound[i] > 0) worst = std::max(worst, std::fabs(c.product[i] - c.paq[i]) / (n * eps * c.bound[i]));
            else ASSERT_EQ(c.paq[i], 0.0) << "entry (" << i << ", " << k << ") outside L*U";
    }
    EXPECT_LE(worst, 4.0);
    std::vector<double> x = random_vector(n, 7), b = sparse_times(A, x);
    x = b;
    ASSERT_EQ(bl_lu_factors_solve(S, N, x.data()), 1);
    // Without a threshold nothing bounds the growth of the entries, so only the factors are checked.
    if (tol == 0) return;
    // The column method's residual, with the same threshold, as the measure of what the matrix allows.
    Factors columns(bl_lu_factor(A, S, tol));
    std::vector<double> y = b;
    ASSERT_TRUE(columns && bl_lu_factors_solve(S, columns.get(), y.data()));
    EXPECT_LE(scaled_residual(A, x, b), std::max(1e3 * eps, 10 * scaled_residual(A, y, b)));
}

struct Named {
    std::string name;
    Matrix A;
    bl_index order;
};

std::vector<Named> matrices() {
    std::vector<Named> all;
    all.push_back({"2D convection-diffusion 14x14", convection_diffusion(14, 14, 1, 1.5), 1});
    all.push_back({"3D convection-diffusion 7x7x7", convection_diffusion(7, 7, 7, 1.5), 1});
    all.push_back({"3D convection-dominated 7x7x7", convection_diffusion(7, 7, 7, 12), 1});
    all.push_back({"3D convection-dominated 6x6x6, natural order", convection_diffusion(6, 6, 6, 12), 0});
    all.push_back({"reducible bp1400", read_fixture("bp1400.mtx"), 1});
    all.push_back({"badly scaled grid", badly_scaled(convection_diffusion(9, 9, 3, 3).get()), 1});
    all.push_back({"grid with explicit zeros", with_explicit_zeros(convection_diffusion(9, 9, 3, 5).get()), 1});
    all.push_back({"random with ties", random_with_ties(150, 0.03, 11), 1});
    all.push_back({"arrowhead with a zero leaf", arrowhead_with_zero_leaf(70), 0});
    return all;
}

bool same_bytes(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// Same pattern, entry order, values (bit for bit), pivots and column order.
void expect_identical(const bl_factors* X, const bl_factors* Y, bl_index n) {
    ASSERT_TRUE(X && Y);
    const bl_matrix* xs[2] = {X->lower, X->upper};
    const bl_matrix* ys[2] = {Y->lower, Y->upper};
    for (int t = 0; t < 2; ++t) {
        const bl_index nz = xs[t]->colptr[n];
        ASSERT_TRUE(same_bytes(xs[t]->colptr, ys[t]->colptr, (n + 1) * sizeof(bl_index)));
        EXPECT_TRUE(same_bytes(xs[t]->rowind, ys[t]->rowind, nz * sizeof(bl_index)));
        EXPECT_TRUE(same_bytes(xs[t]->values, ys[t]->values, nz * sizeof(double)));
    }
    EXPECT_TRUE(same_bytes(X->pivot_inv, Y->pivot_inv, n * sizeof(bl_index)));
    ASSERT_EQ(X->col_order == nullptr, Y->col_order == nullptr);
    if (X->col_order) {
        EXPECT_TRUE(same_bytes(X->col_order, Y->col_order, n * sizeof(bl_index)));
    }
}

}  // namespace

TEST(LuBlocked, FactorsGridsFixturesAndTiesSoundlyForThresholdsOneTenthAndZero) {
    for (const Named& m : matrices()) {
        for (double tol : {1.0, 0.1, 0.0}) {
            SCOPED_TRACE(m.name + ", tol " + std::to_string(tol));
            Analysis S(bl_qr_analyze(m.order, m.A.get(), 0));
            ASSERT_TRUE(S);
            Matrix before = copy_matrix(m.A.get());

            Factors N(bl_lu_factor_frontal(m.A.get(), S.get(), tol));

            expect_sound_factors(m.A.get(), S.get(), N.get(), tol);
            EXPECT_TRUE(same_matrix(m.A.get(), before.get()));
        }
    }
}

TEST(LuBlocked, PassesAColumnWithoutAPivotToItsParentFront) {
    const bl_index n = 24, leaves = n - kHubWidth;
    Matrix A = arrowhead_with_zero_leaf(n);
    Analysis S(bl_qr_analyze(0, A.get(), 0));

    Factors N(bl_lu_factor_frontal(A.get(), S.get(), 1.0));

    expect_sound_factors(A.get(), S.get(), N.get(), 1.0);
    // Leaf 0 is eliminated after every other leaf, with the hub, rather than first.
    EXPECT_EQ(N->col_order[0], 1);
    const bl_index* q = N->col_order;
    EXPECT_GE(std::find(q, q + n, 0) - q, leaves - 1);
}

TEST(LuBlocked, PrefersTheDiagonalWithinTheThreshold) {
    // The diagonal of column 0 is a fifth of the largest entry below it: taken with tol 0.1 (no
    // exchange), passed over with tol 1 for the largest candidate.
    Matrix A = convection_diffusion(5, 5, 1, 0);
    for (bl_index p = A->colptr[0]; p < A->colptr[1]; ++p)
        A->values[p] = A->rowind[p] == 0 ? 1 : A->rowind[p] == 1 ? 5 : 0.5;
    Analysis S(bl_qr_analyze(0, A.get(), 0));

    Factors loose(bl_lu_factor_frontal(A.get(), S.get(), 0.1));
    Factors strict(bl_lu_factor_frontal(A.get(), S.get(), 1.0));

    expect_sound_factors(A.get(), S.get(), loose.get(), 0.1);
    expect_sound_factors(A.get(), S.get(), strict.get(), 1.0);
    EXPECT_EQ(loose->pivot_inv[0], 0);
    EXPECT_EQ(strict->pivot_inv[1], 0);
}

TEST(LuBlocked, RefusesSingularMatrices) {
    struct Case {
        std::string name;
        Matrix A;
    };
    std::vector<Case> cases;
    Matrix empty_column = convection_diffusion(6, 6, 2, 1.5);
    for (bl_index p = empty_column->colptr[9]; p < empty_column->colptr[10]; ++p) empty_column->values[p] = 0;
    cases.push_back({"a column of explicit zeros", std::move(empty_column)});
    Matrix zero_row = convection_diffusion(6, 6, 2, 1.5);
    for (bl_index p = 0; p < zero_row->colptr[zero_row->cols]; ++p)
        if (zero_row->rowind[p] == 40) zero_row->values[p] = 0;
    cases.push_back({"a row of explicit zeros", std::move(zero_row)});
    cases.push_back({"a structurally singular graph", read_fixture("kepner_gilbert.mtx")});
    Dense Z = to_dense(convection_diffusion(5, 5, 3, 0).get());
    for (bl_index i = 0; i < Z.rows; ++i) Z.at(i, 7) = Z.at(i, 7) == 0 ? 0 : Z.at(i, 7) * 1e-300 * 1e-300;
    cases.push_back({"a column that underflows to zero", from_dense(Z)});
    for (const Case& c : cases) {
        for (double tol : {1.0, 0.0}) {
            SCOPED_TRACE(c.name + ", tol " + std::to_string(tol));
            Analysis S(bl_qr_analyze(1, c.A.get(), 0));
            ASSERT_TRUE(S);
            EXPECT_FALSE(Factors(bl_lu_factor_frontal(c.A.get(), S.get(), tol)));
            EXPECT_EQ(bl_last_status(), BL_STATUS_SINGULAR);
            EXPECT_FALSE(Factors(bl_lu_factor_blocked(c.A.get(), S.get(), tol)));
            EXPECT_EQ(bl_last_status(), BL_STATUS_SINGULAR);
        }
    }
}

TEST(LuBlocked, RefusesWhatTheColumnMethodRefuses) {
    Matrix A = convection_diffusion(4, 4, 1, 1);
    Analysis S(bl_qr_analyze(1, A.get(), 0));
    Analysis cholesky(bl_cholesky_analyze(1, A.get()));
    Matrix pattern = make_matrix(16, 16, {{0, 0, 1}}, false);
    Matrix other = convection_diffusion(5, 5, 1, 1);

    struct Case {
        const char* name;
        const bl_matrix* M;
        const bl_analysis* T;
    };
    for (const Case& c : {Case{"no matrix", nullptr, S.get()}, Case{"no analysis", A.get(), nullptr},
                          Case{"a Cholesky analysis", A.get(), cholesky.get()},
                          Case{"a pattern", pattern.get(), S.get()}, Case{"another order", other.get(), S.get()}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Factors(bl_lu_factor_blocked(c.M, c.T, 1)));
        EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID);
    }
}

TEST(LuBlocked, SaysANaNLeftWithoutAPivotIsNotFinite) {
    Matrix A = convection_diffusion(6, 6, 2, 1.5);
    for (bl_index p = A->colptr[20]; p < A->colptr[21]; ++p) A->values[p] = std::nan("");
    Analysis S(bl_qr_analyze(1, A.get(), 0));

    EXPECT_FALSE(Factors(bl_lu_factor_frontal(A.get(), S.get(), 0.1)));
    EXPECT_EQ(bl_last_status(), BL_STATUS_NOT_FINITE);
}

TEST(LuBlocked, ChoosesTheColumnMethodForSmallAndVerySparseMatrices) {
    std::vector<Matrix> small;
    small.push_back(convection_diffusion(6, 6, 1, 1.5));
    small.push_back(convection_diffusion(400, 1, 1, 1.5));
    for (const Matrix& A : small) {
        Analysis S(bl_qr_analyze(1, A.get(), 0));

        Factors blocked(bl_lu_factor_blocked(A.get(), S.get(), 0.1));
        Factors columns(bl_lu_factor(A.get(), S.get(), 0.1));

        ASSERT_TRUE(blocked && columns);
        EXPECT_EQ(blocked->col_order, nullptr);
        EXPECT_TRUE(same_matrix(blocked->lower, columns->lower));
        EXPECT_TRUE(same_matrix(blocked->upper, columns->upper));
    }
    Matrix grid = convection_diffusion(8, 8, 8, 1.5);
    Analysis S(bl_qr_analyze(1, grid.get(), 0));
    Factors N(bl_lu_factor_blocked(grid.get(), S.get(), 0.1));
    ASSERT_TRUE(N);
    EXPECT_NE(N->col_order, nullptr) << "a 3D grid of 512 unknowns has fronts worth their set-up";
}

TEST(LuBlocked, GivesTheSameBytesForEveryThreadCountAndKernelWidth) {
    // Subtrees on threads (the grids), fronts above them large enough to be cleared and assembled from
    // their children by slabs (the larger grid), and a front large enough to share its products (the
    // dense block).
    std::vector<Matrix> cases;
    cases.push_back(convection_diffusion(9, 9, 9, 6));
    cases.push_back(convection_diffusion(18, 18, 18, 6));
    Dense D = to_dense(random_sparse(420, 420, 1.0, 5).get());
    cases.push_back(from_dense(D));
    for (const Matrix& A : cases) {
        Analysis S(bl_qr_analyze(1, A.get(), 0));
        Factors reference;
        {
            Threads one(1);
            reference = Factors(bl_lu_factor_frontal(A.get(), S.get(), 0.5));
            expect_sound_factors(A.get(), S.get(), reference.get(), 0.5);
        }
        for (int threads : {2, 3}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            Threads count(threads);
            Factors N(bl_lu_factor_frontal(A.get(), S.get(), 0.5));
            expect_identical(reference.get(), N.get(), A->cols);
        }
        bl_dense_prefer_generic(true);
        Factors generic(bl_lu_factor_frontal(A.get(), S.get(), 0.5));
        bl_dense_prefer_generic(false);
        SCOPED_TRACE("generic kernels");
        expect_identical(reference.get(), generic.get(), A->cols);
    }
}

TEST(LuBlocked, FreesEverythingWhenAnyAllocationFails) {
    // A failure some step absorbs (a capacity trim) may still give factors: the same ones. The
    // comparison allocates nothing, so the sweep counts the factorization's requests alone.
    Matrix A = convection_diffusion(5, 5, 3, 8);
    Analysis S(bl_qr_analyze(1, A.get(), 0));
    // Dominated, so that fronts delay columns, spill entries and leave columns of U out of order.
    Matrix D = convection_diffusion(5, 5, 5, 150);
    Analysis SD(bl_qr_analyze(1, D.get(), 0));
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, dominated");
        Threads count(threads);
        Factors reference(bl_lu_factor_frontal(D.get(), SD.get(), 1.0));
        expect_sound_factors(D.get(), SD.get(), reference.get(), 1.0);
        sweep_allocation_failures([&](long k) {
            Factors N(bl_lu_factor_frontal(D.get(), SD.get(), 1.0));
            if (k == 0 || N) expect_identical(reference.get(), N.get(), D->cols);
        });
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Threads count(threads);
        Factors reference(bl_lu_factor_frontal(A.get(), S.get(), 1.0));
        expect_sound_factors(A.get(), S.get(), reference.get(), 1.0);
        sweep_allocation_failures([&](long k) {
            Factors N(bl_lu_factor_frontal(A.get(), S.get(), 1.0));
            if (k == 0 || N) expect_identical(reference.get(), N.get(), A->cols);
        });
    }
    Matrix grid = convection_diffusion(8, 8, 8, 1.5);
    Analysis G(bl_qr_analyze(1, grid.get(), 0));
    Factors reference(bl_lu_factor_blocked(grid.get(), G.get(), 0.1));
    expect_sound_factors(grid.get(), G.get(), reference.get(), 0.1);
    sweep_allocation_failures([&](long k) {
        Factors N(bl_lu_factor_blocked(grid.get(), G.get(), 0.1));
        if (k == 0 || N) expect_identical(reference.get(), N.get(), grid->cols);
    });
}

TEST(LuBlocked, FactorsSoundlyWhereStacksOutgrowTheirPlanAndDelaysSpillOnAnyThreadCount) {
    // Convection-dominated at tolerance 1, so that most fronts delay columns, the stacks grow beyond
    // what the structure planned, and fronts write part of their entries apart.
    for (double wind : {1.5, 150.0}) {
        SCOPED_TRACE("wind " + std::to_string(wind));
        Matrix A = convection_diffusion(12, 12, 12, wind);
        Analysis S(bl_qr_analyze(1, A.get(), 0));
        Factors reference;
        {
            Threads one(1);
            reference = Factors(bl_lu_factor_frontal(A.get(), S.get(), 1.0));
            expect_sound_factors(A.get(), S.get(), reference.get(), 1.0);
        }
        for (int threads : {2, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            Threads count(threads);
            Factors N(bl_lu_factor_frontal(A.get(), S.get(), 1.0));
            expect_identical(reference.get(), N.get(), A->cols);
        }
    }
}
