// Dense right-hand-side triangular solves: residuals against dense twins, zero and missing diagonals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "brellis.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

using SolveFn = int (*)(const bl_matrix*, double*);

struct Solver {
    const char* name;
    SolveFn solve;
    bool lower;       // which triangle the matrix holds
    bool transposed;  // solves G'x = b
};

const Solver solvers[] = {
    {"lower", bl_lower_solve, true, false},
    {"lower transpose", bl_lower_transpose_solve, true, true},
    {"upper", bl_upper_solve, false, false},
    {"upper transpose", bl_upper_transpose_solve, false, true},
};

// The solvers must accept repeated entries and negative diagonals, so the random matrices have both.
constexpr bool repeats_and_signs = true;
constexpr double rhs_bound = 10;

// max |op(G) x - b| relative to the sizes involved, op(G) being G or G'.
double relative_residual(const bl_matrix* G, bool transposed, const std::vector<double>& x,
                         const std::vector<double>& b) {
    const Dense D = to_dense(G);
    const bl_index n = D.rows;
    double worst = 0, scale = 0;
    for (bl_index i = 0; i < n; ++i) {
        double r = -b[i], s = std::fabs(b[i]);
        for (bl_index k = 0; k < n; ++k) {
            const double g = transposed ? D.at(k, i) : D.at(i, k);
            r += g * x[k];
            s += std::fabs(g * x[k]);
        }
        worst = std::max(worst, std::fabs(r));
        scale = std::max(scale, s);
    }
    return scale > 0 ? worst / scale : worst;
}

// Equal as numbers, with NaN equal to NaN: the results of IEEE division by zero are compared too.
bool same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
    return true;
}

// Column `col` of G emptied, and the same matrix holding an explicit zero as that column's only entry.
std::pair<Matrix, Matrix> with_empty_and_zero_column(const bl_matrix* G, bl_index col) {
    std::vector<Entry> emptied, zeroed;
    for (bl_index j = 0; j < G->cols; ++j) {
        if (j == col) {
            zeroed.push_back({j, j, 0.0});
            continue;
        }
        for (bl_index p = G->colptr[j]; p < G->colptr[j + 1]; ++p) {
            emptied.push_back({G->rowind[p], j, G->values[p]});
            zeroed.push_back({G->rowind[p], j, G->values[p]});
        }
    }
    return {make_matrix(G->rows, G->cols, emptied), make_matrix(G->rows, G->cols, zeroed)};
}

}  // namespace

TEST(DenseTriangularSolve, SolvesRandomSystemsToResidualAccuracyAndLeavesTheMatrixUnchanged) {
    for (const Solver& s : solvers) {
        for (const bl_index n : {1, 7, 200}) {
            Matrix G = random_triangular(n, 0.1, 40u + n, s.lower, repeats_and_signs);
            Matrix before = copy_matrix(G.get());
            const std::vector<double> b = random_vector(n, 7u * n, rhs_bound);
            std::vector<double> x = b;

            ASSERT_EQ(s.solve(G.get(), x.data()), 1) << s.name;

            EXPECT_LT(relative_residual(G.get(), s.transposed, x, b), 1e-14) << s.name << ", n = " << n;
            EXPECT_SAME_MATRIX(G.get(), before.get()) << s.name;
        }
    }
}

TEST(DenseTriangularSolve, SolvesTheTriangularFixtures) {
    Matrix L = read_fixture("isai_l.mtx");
    Matrix U = read_fixture("isai_u.mtx");
    for (const Solver& s : solvers) {
        const bl_matrix* G = s.lower ? L.get() : U.get();
        const std::vector<double> b = random_vector(G->cols, 3, rhs_bound);
        std::vector<double> x = b;

        ASSERT_EQ(s.solve(G, x.data()), 1) << s.name;

        EXPECT_LT(relative_residual(G, s.transposed, x, b), 1e-14) << s.name;
    }
}

TEST(DenseTriangularSolve, ADiagonalMatrixDividesElementwise) {
    Matrix D = make_matrix(3, 3, {{0, 0, 2}, {1, 1, -4}, {2, 2, 0.5}});
    for (const Solver& s : solvers) {
        std::vector<double> x = {1, 2, 3};

        ASSERT_EQ(s.solve(D.get(), x.data()), 1) << s.name;

        EXPECT_EQ(x, (std::vector<double>{0.5, -0.5, 6})) << s.name;
    }
}

TEST(DenseTriangularSolve, AnEmptySystemSolvesNothing) {
    Matrix G = make_matrix(0, 0, {});
    double x = 42;
    for (const Solver& s : solvers) {
        EXPECT_EQ(s.solve(G.get(), &x), 1) << s.name;
        EXPECT_EQ(x, 42) << s.name;
    }
}

TEST(DenseTriangularSolve, RefusesMissingOrTripletInputAndLeavesXUntouched) {
    Matrix G = make_matrix(2, 2, {{0, 0, 2}, {1, 1, 2}});
    Matrix pattern = make_matrix(2, 2, {{0, 0, 2}, {1, 1, 2}}, false);
    Matrix T(bl_matrix_new(2, 2, 2, 1, 1));
    ASSERT_EQ(bl_triplet_add(T.get(), 0, 0, 2), 1);
    ASSERT_EQ(bl_triplet_add(T.get(), 1, 1, 2), 1);
    for (const Solver& s : solvers) {
        std::vector<double> x = {1, 1};

        EXPECT_EQ(s.solve(nullptr, x.data()), 0) << s.name;
        EXPECT_EQ(s.solve(T.get(), x.data()), 0) << s.name;
        EXPECT_EQ(s.solve(G.get(), nullptr), 0) << s.name;
        EXPECT_EQ(s.solve(pattern.get(), x.data()), 0) << s.name;

        EXPECT_EQ(x, (std::vector<double>{1, 1})) << s.name;
    }
}

TEST(DenseTriangularSolve, AZeroDiagonalSpreadsInfinitiesAndNaNsAlongItsDependents) {
    // L = [0 . .; 1 1 .; . . 1] and U = L'; row 2 depends on nothing and stays finite.
    Matrix L = make_matrix(3, 3, {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {2, 2, 1}});
    Matrix U = make_matrix(3, 3, {{0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {2, 2, 1}});
    const double inf = INFINITY, nan = NAN;
    const struct {
        const Solver& solver;
        std::vector<double> expected;
    } cases[] = {
        {solvers[0], {inf, -inf, 1}},  // x0 = 1/0 feeds x1
        {solvers[1], {nan, 1, 1}},     // x0 = (1 - x1)/0 = 0/0
        {solvers[2], {nan, 1, 1}},
        {solvers[3], {inf, -inf, 1}},
    };
    for (const auto& c : cases) {
        std::vector<double> x = {1, 1, 1};

        ASSERT_EQ(c.solver.solve(c.solver.lower ? L.get() : U.get(), x.data()), 1) << c.solver.name;

        EXPECT_TRUE(same_numbers(x, c.expected)) << c.solver.name;
    }
}

TEST(DenseTriangularSolve, AnEmptyColumnActsAsAZeroDiagonalWithoutReadingOutsideTheMatrix) {
    // The emptied matrices' arrays hold exactly their entries, so a read past them is caught by the
    // address sanitizer; an empty first (upper) or last (lower) column is where it would happen.
    const bl_index n = 6;
    for (const Solver& s : solvers) {
        Matrix G = random_triangular(n, 0.6, 11, s.lower, repeats_and_signs);
        for (const bl_index col : {bl_index{0}, bl_index{3}, n - 1}) {
            auto [emptied, zeroed] = with_empty_and_zero_column(G.get(), col);
            const std::vector<double> b = random_vector(n, 5, rhs_bound);
            std::vector<double> x_empty = b, x_zero = b;

            ASSERT_EQ(s.solve(emptied.get(), x_empty.data()), 1) << s.name;
            ASSERT_EQ(s.solve(zeroed.get(), x_zero.data()), 1) << s.name;

            EXPECT_TRUE(same_numbers(x_empty, x_zero)) << s.name << ", empty column " << col;
            EXPECT_FALSE(std::isfinite(x_empty[col])) << s.name << ", empty column " << col;
        }
    }
}

TEST(DenseTriangularSolve, TheDiagonalIsTakenByPositionAndEveryOtherEntryUpdatesWhateverItsRow) {
    // One column holding 2 then 3, both in row 0: lower solves divide by 2 and then subtract
    // 3 times the current x0 from x0; upper solves divide by 3 and subtract 2 times x0.
    Matrix G = make_matrix(1, 1, {{0, 0, 2}, {0, 0, 3}});
    const double expected[] = {-4, -4, -4.0 / 3, -4.0 / 3};
    for (size_t k = 0; k < 4; ++k) {
        double x = 4;

        ASSERT_EQ(solvers[k].solve(G.get(), &x), 1);

        EXPECT_DOUBLE_EQ(x, expected[k]) << solvers[k].name;
    }
}

namespace {

// op(G) x = b solved on G's dense twin in long double: the reference the solves must meet to rounding.
std::vector<long double> exact_substitution(const bl_matrix* G, bool lower, bool transposed,
                                            const std::vector<double>& b) {
    const Dense D = to_dense(G);
    const bl_index n = D.rows;
    auto at = [&](bl_index i, bl_index k) -> long double { return transposed ? D.at(k, i) : D.at(i, k); };
    const bool forward = lower != transposed;  // op(G) is lower triangular
    std::vector<long double> x(b.begin(), b.end());
    for (bl_index t = 0; t < n; ++t) {
        const bl_index i = forward ? t : n - 1 - t;
        for (bl_index k = 0; k < n; ++k)
            if (k != i && (forward ? k < i : k > i)) x[i] -= at(i, k) * x[k];
        x[i] /= at(i, i);
    }
    return x;
}

}  // namespace

// Long columns are gathered with split sums in the transposed solves; every solve must still agree with
// exact substitution to within rounding.
TEST(DenseTriangularSolve, LongColumnsAgreeWithExactSubstitutionToRounding) {
    const bl_index n = 90;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> off(-1, 1);
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        entries.push_back({j, j, n + off(rng)});
        for (bl_index i = j + 1; i < n; ++i) entries.push_back({i, j, off(rng)});
    }
    Matrix L = make_matrix(n, n, entries);
    Matrix U(bl_matrix_transpose(L.get(), 1));
    const std::vector<double> b = random_vector(n, 12, rhs_bound);
    for (const Solver& s : solvers) {
        const bl_matrix* G = s.lower ? L.get() : U.get();
        std::vector<double> x = b;

        ASSERT_EQ(s.solve(G, x.data()), 1) << s.name;

        const std::vector<long double> exact = exact_substitution(G, s.lower, s.transposed, b);
        long double worst = 0, scale = 0;
        for (bl_index i = 0; i < n; ++i) {
            worst = std::max(worst, std::fabs(x[i] - exact[i]));
            scale = std::max(scale, std::fabs(exact[i]));
        }
        EXPECT_LE(worst, 4 * n * std::numeric_limits<double>::epsilon() * scale) << s.name;
    }
}

TEST(DenseTriangularSolve, ALongColumnHoldingItsOwnRowUpdatesWithTheRunningValue) {
    // Diagonal 2 and nine more entries 0.5 in row 0 of the one column: every solve halves x0 nine times
    // on top of the division, each update reading the value the previous one left.
    std::vector<Entry> lower = {{0, 0, 2}}, upper;
    for (int k = 0; k < 9; ++k) lower.push_back({0, 0, 0.5});
    upper.assign(lower.rbegin(), lower.rend());
    Matrix L = make_matrix(1, 1, lower), U = make_matrix(1, 1, upper);
    for (const Solver& s : solvers) {
        double x = 4;

        ASSERT_EQ(s.solve(s.lower ? L.get() : U.get(), &x), 1) << s.name;

        EXPECT_EQ(x, 1.0 / 256) << s.name;
    }
}
