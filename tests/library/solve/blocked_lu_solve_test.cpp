// The solve of the blocked LU's factors in its own order: residuals and agreement with the same factors
// solved in long double, the plain order kept for every other record, and its workspace's failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"

using namespace bl_test;

namespace {

const double eps = std::numeric_limits<double>::epsilon();

// The 7-point Laplacian on a side^3 grid plus `wind` times a central first difference along each axis;
// a wind of 150 puts the diagonal below a tenth of its column, so that rows exchange.
Matrix convection_grid(bl_index side, double wind) {
    std::vector<Entry> entries;
    const bl_index step[3] = {1, side, side * side};
    for (bl_index z = 0; z < side; ++z)
        for (bl_index y = 0; y < side; ++y)
            for (bl_index x = 0; x < side; ++x) {
                const bl_index i = x + side * (y + side * z), at[3] = {x, y, z};
                entries.push_back({i, i, 6.0});
                for (int axis = 0; axis < 3; ++axis) {
                    if (at[axis] > 0) entries.push_back({i, i - step[axis], -1 - wind / 2});
                    if (at[axis] + 1 < side) entries.push_back({i, i + step[axis], -1 + wind / 2});
                }
            }
    return make_matrix(side * side * side, side * side * side, entries);
}

struct Blocked {
    Analysis S;
    Factors N;
};

Blocked blocked(const bl_matrix* A, double tol) {
    Blocked f;
    f.S.reset(bl_lu_analyze(1, A));
    f.N.reset(bl_lu_factor_blocked(A, f.S.get(), tol));
    return f;
}

// x = Q U \ (L \ P b) with the plain column solves of brellis.h, or with every sum in long double.
std::vector<double> reference_solve(const bl_analysis* S, const bl_factors* N, const std::vector<double>& b,
                                    bool extended) {
    const bl_index n = S->cols;
    const bl_index* q = N->col_order ? N->col_order : S->col_order;
    std::vector<double> y(n), x(n);
    for (bl_index i = 0; i < n; ++i) y[N->pivot_inv[i]] = b[i];
    if (extended) {
        const bl_matrix* L = N->lower;
        const bl_matrix* U = N->upper;
        std::vector<long double> w(y.begin(), y.end());
        for (bl_index j = 0; j < n; ++j) {
            w[j] /= L->values[L->colptr[j]];
            for (bl_index p = L->colptr[j] + 1; p < L->colptr[j + 1]; ++p)
                w[L->rowind[p]] -= static_cast<long double>(L->values[p]) * w[j];
        }
        for (bl_index j = n - 1; j >= 0; --j) {
            const bl_index last = U->colptr[j + 1] - 1;
            w[j] /= U->values[last];
            for (bl_index p = U->colptr[j]; p < last; ++p)
                w[U->rowind[p]] -= static_cast<long double>(U->values[p]) * w[j];
        }
        for (bl_index i = 0; i < n; ++i) y[i] = static_cast<double>(w[i]);
    } else {
        bl_lower_solve(N->lower, y.data());
        bl_upper_solve(N->upper, y.data());
    }
    for (bl_index k = 0; k < n; ++k) x[q ? q[k] : k] = y[k];
    return x;
}

double largest_gap(const std::vector<double>& x, const std::vector<double>& y) {
    double gap = 0;
    for (size_t i = 0; i < x.size(); ++i) gap = std::fmax(gap, std::fabs(x[i] - y[i]));
    return gap;
}

double largest(const std::vector<double>& x) {
    double m = 0;
    for (double v : x) m = std::fmax(m, std::fabs(v));
    return m;
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

}  // namespace

// On grids with and without row exchanges, at tolerances 0.1 and 1: small residuals, and the solution
// within rounding of the same factors solved in long double, nearer to it than the plain order's.
TEST(BlockedLuSolve, SolvesWithinRoundingOfTheSameFactorsInLongDouble) {
    struct Case {
        std::string name;
        Matrix A;
        double tol;
    };
    std::vector<Case> table;
    table.push_back({"grid 14, wind 1.5, tol 0.1", convection_grid(14, 1.5), 0.1});
    table.push_back({"grid 12, wind 150, tol 0.1", convection_grid(12, 150), 0.1});
    table.push_back({"grid 12, wind 150, tol 1", convection_grid(12, 150), 1.0});
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const Blocked f = blocked(c.A.get(), c.tol);
        ASSERT_TRUE(f.S && f.N);
        ASSERT_EQ(f.N->method, BL_METHOD_BLOCKED);
        ASSERT_NE(f.N->supernode_starts, nullptr);
        const bl_index n = c.A->cols;
        const std::vector<double> x0 = random_vector(n, 5), b = sparse_times(c.A.get(), x0);
        std::vector<double> x = b;

        ASSERT_EQ(bl_lu_factors_solve(f.S.get(), f.N.get(), x.data()), 1);

        EXPECT_LE(scaled_residual(c.A.get(), x, b), 16 * n * eps);
        const std::vector<double> extended = reference_solve(f.S.get(), f.N.get(), b, true);
        const std::vector<double> plain = reference_solve(f.S.get(), f.N.get(), b, false);
        EXPECT_LE(largest_gap(x, extended), 16 * n * eps * largest(extended));
        EXPECT_LE(largest_gap(x, extended), largest_gap(plain, extended));
    }
}

// The column method's factors and the blocked LU's answer for a matrix too small for fronts (the column
// method's record) keep the plain solves' bits.
TEST(BlockedLuSolve, EveryOtherRecordKeepsThePlainOrder) {
    const Matrix grid = convection_grid(11, 1.5), small = convection_grid(4, 1.5);
    struct Case {
        std::string name;
        Blocked f;
    };
    std::vector<Case> table;
    Blocked columns;
    columns.S.reset(bl_lu_analyze(1, grid.get()));
    columns.N.reset(bl_lu_factor(grid.get(), columns.S.get(), 0.1));
    table.push_back({"column method", std::move(columns)});
    table.push_back({"too small for fronts", blocked(small.get(), 0.1)});
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.f.S && c.f.N);
        const bl_index n = c.f.S->cols;
        const std::vector<double> b = random_vector(n, 9, 2.0);
        std::vector<double> x = b;

        ASSERT_EQ(bl_lu_factors_solve(c.f.S.get(), c.f.N.get(), x.data()), 1);

        EXPECT_TRUE(same_bits(x, reference_solve(c.f.S.get(), c.f.N.get(), b, false)));
    }
}

// A blocked record that keeps no supernodes is solved through those found for the call: the same bits
// for one right-hand side as with the kept ones.
TEST(BlockedLuSolve, ARecordWithoutItsSupernodesIsSolvedToTheSameBits) {
    const Matrix A = convection_grid(11, 150);
    const Blocked f = blocked(A.get(), 0.1);
    ASSERT_TRUE(f.N && f.N->supernode_starts);
    const std::vector<double> b = random_vector(A->cols, 13, 1.0);
    std::vector<double> with = b, without = b;
    ASSERT_EQ(bl_lu_factors_solve(f.S.get(), f.N.get(), with.data()), 1);

    f.N->supernode_starts = static_cast<bl_index*>(bl_mem_release(f.N->supernode_starts));
    f.N->supernode_count = 0;
    ASSERT_EQ(bl_lu_factors_solve(f.S.get(), f.N.get(), without.data()), 1);

    EXPECT_TRUE(same_bits(with, without));
    EXPECT_FALSE(same_bits(without, reference_solve(f.S.get(), f.N.get(), b, false)));
}

// The order's workspace (four sums and the kept errors of every row) for one right-hand side and for a
// block: a failure to obtain it returns 0 with b as it came, and leaves nothing allocated.
TEST(BlockedLuSolve, AFailedWorkspaceLeavesTheRightHandSidesAsTheyCame) {
    const Matrix A = convection_grid(11, 150);
    const Blocked f = blocked(A.get(), 0.1);
    ASSERT_TRUE(f.N);
    ASSERT_EQ(f.N->method, BL_METHOD_BLOCKED);
    const bl_index n = A->cols;
    for (const bl_index k : {1, 20}) {
        SCOPED_TRACE("k " + std::to_string(k));
        const std::vector<double> B = random_vector(n * k, 11, 1.0);
        sweep_allocation_failures([&](long fail) {
            std::vector<double> X = B;
            const int ok = k == 1 ? bl_lu_factors_solve(f.S.get(), f.N.get(), X.data())
                                  : bl_lu_factors_solve_many(f.S.get(), f.N.get(), X.data(), k);
            EXPECT_EQ(ok, fail == 0 ? 1 : 0);
            if (!ok) {
                EXPECT_EQ(X, B);
            }
        });
    }
}
