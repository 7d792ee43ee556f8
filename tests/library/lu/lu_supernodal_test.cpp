// The LU factorization with supernodal updates against the plain column-by-column method built from
// the public sparse solve: the same pivots, patterns, entry order and values, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brellis.h"
#include "index_arrays.h"
#include "matrices.h"

using namespace bl_test;

namespace {

// ok stays false when some column has no usable pivot. The vectors are then only partly filled,
// and expect_as_column_method reads nothing but ok. lp, li, lx hold L by columns, up, ui, ux hold
// U, and pinv[i] is the pivot position of row i.
struct ColumnFactors {
    bool ok = false;
    std::vector<bl_index> lp, li, up, ui, pinv;
    std::vector<double> lx, ux;
};

// The left-looking method step by step: one sparse solve with the L made so far per column, the
// largest candidate (the first of equal ones), the diagonal when it is at least tol times that.
ColumnFactors column_method(const bl_matrix* A, const bl_index* q, double tol) {
    const bl_index n = A->cols;
    ColumnFactors out;
    // Room for n*n entries means L never has to grow: at n = 120 that is 14400, while a full lower
    // triangle takes 7260.
    Matrix L(bl_matrix_new(n, n, n * n, 1, 0));
    std::vector<double> x(n, 0.0);
    std::vector<bl_index> xi(2 * static_cast<size_t>(n));
    // -1 marks a row that is not yet a pivot row. The loops below sort entries into U or L by this
    // sign.
    out.pinv.assign(n, -1);
    std::fill(L->colptr, L->colptr + n + 1, 0);
    bl_index lnz = 0;
    out.up.push_back(0);
    for (bl_index k = 0; k < n; ++k) {
        // Set before the solve, because it also closes column k - 1, whose end the solve has to
        // know.
        L->colptr[k] = lnz;
        const bl_index col = q ? q[k] : k;
        const bl_index top = bl_sparse_solve(L.get(), A, col, xi.data(), x.data(), out.pinv.data(), 1);
        bl_index ipiv = -1;
        // Starting at -1 lets a zero candidate be recorded, and a <= 0 below then refuses it. A
        // NaN fails the comparison, so it is not picked as the largest.
        double a = -1;
        for (bl_index p = top; p < n; ++p) {
            const bl_index i = xi[p];
            if (out.pinv[i] < 0) {
                if (a < std::fabs(x[i])) {
                    a = std::fabs(x[i]);
                    ipiv = i;
                }
            } else {
                // Rows that are already pivotal belong to U. They are kept in the order the solve
                // gives, unsorted, because the entry order is compared as well.
                out.ui.push_back(out.pinv[i]);
                out.ux.push_back(x[i]);
            }
        }
        if (ipiv == -1 || a <= 0) return out;
        // The diagonal here is row col of A, not row k, since q moves columns only. With a = 2 and
        // tol = 0.1, a diagonal of 0.5 wins over the larger candidate.
        if (out.pinv[col] < 0 && std::fabs(x[col]) >= a * tol) ipiv = col;
        const double pivot = x[ipiv];
        out.ui.push_back(k);
        out.ux.push_back(pivot);
        out.up.push_back(static_cast<bl_index>(out.ui.size()));
        // Must come before the loop over L, which would otherwise store the pivot row a second
        // time below the unit diagonal.
        out.pinv[ipiv] = k;
        L->rowind[lnz] = ipiv;
        L->values[lnz++] = 1;
        for (bl_index p = top; p < n; ++p) {
            const bl_index i = xi[p];
            if (out.pinv[i] < 0) {
                L->rowind[lnz] = i;
                L->values[lnz++] = x[i] / pivot;
            }
            // Clearing only the rows the solve touched leaves x all zero for the next column.
            x[i] = 0;
        }
    }
    L->colptr[n] = lnz;
    out.lp.assign(L->colptr, L->colptr + n + 1);
    // Until now L held row numbers of A, as later pivots were unknown. Every row has its position
    // by this point, so no -1 can enter li.
    for (bl_index p = 0; p < lnz; ++p) out.li.push_back(out.pinv[L->rowind[p]]);
    out.lx.assign(L->values, L->values + lnz);
    out.ok = true;
    return out;
}

// Bit for bit, so that NaNs and signed zeros count too.
bool same_bits(const double* a, const std::vector<double>& b) {
    return b.empty() || std::memcmp(a, b.data(), b.size() * sizeof(double)) == 0;
}

void expect_as_column_method(const bl_matrix* A, const bl_index* q, double tol) {
    const ColumnFactors expected = column_method(A, q, tol);
    const Analysis S(bl_lu_analyze_perm(A, q));
    ASSERT_TRUE(S);
    const Factors N(bl_lu_factor(A, S.get(), tol));
    // Where the reference finds no pivot the library must return null too, and then there are no
    // factors to compare.
    ASSERT_EQ(static_cast<bool>(N), expected.ok);
    if (!N) return;
    const bl_index n = A->cols;
    const bl_matrix* L = N->lower;
    const bl_matrix* U = N->upper;
    EXPECT_EQ(as_vector(N->pivot_inv, n), expected.pinv);
    EXPECT_EQ(as_vector(L->colptr, n + 1), expected.lp);
    EXPECT_EQ(as_vector(L->rowind, L->colptr[n]), expected.li);
    EXPECT_TRUE(same_bits(L->values, expected.lx));
    EXPECT_EQ(as_vector(U->colptr, n + 1), expected.up);
    EXPECT_EQ(as_vector(U->rowind, U->colptr[n]), expected.ui);
    EXPECT_TRUE(same_bits(U->values, expected.ux));
}

// A random band with a weak diagonal, so that partial pivoting moves rows; with integers in small
// ranges many candidates tie.
Matrix random_band(bl_index n, bl_index half_width, double density, uint32_t seed, bool integers) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> small(-2, 2);
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = std::max<bl_index>(0, j - half_width); i <= std::min(n - 1, j + half_width); ++i)
            if (i == j || unit(rng) < density) {
                const double v = integers ? small(rng) : 2 * unit(rng) - 1;
                // A zero drawn on the diagonal becomes 1, while a zero drawn elsewhere is passed
                // on as an entry.
                entries.push_back({i, j, i == j && v == 0 ? 1 : v});
            }
    return make_matrix(n, n, entries);
}

// When bl_min_degree gives null the result is empty, and the caller turns that into a null q,
// which column_method reads as the natural column order.
std::vector<bl_index> ordering(bl_index code, const bl_matrix* A) {
    IndexArray p(bl_min_degree(code, A));
    return p ? as_vector(p.get(), A->cols) : std::vector<bl_index>{};
}

}  // namespace

// Seven matrices, two ordering codes and three thresholds make 42 comparisons.
TEST(LuSupernodal, GivesTheColumnMethodsFactorsBitForBit) {
    struct Case {
        std::string name;
        Matrix A;
    };
    std::vector<Case> cases;
    cases.push_back({"dense band", random_band(120, 6, 1.0, 1, false)});
    // Blocks wider than the update's chunk of columns.
    cases.push_back({"wide dense band", random_band(160, 40, 1.0, 6, false)});
    cases.push_back({"sparse band", random_band(150, 12, 0.3, 2, false)});
    cases.push_back({"integer band with ties", random_band(100, 8, 0.6, 3, true)});
    cases.push_back({"grid", laplacian_2d(12, 11)});
    cases.push_back({"cube", laplacian_3d(5, 5, 4)});
    cases.push_back({"random", random_sparse(80, 80, 0.06, 4)});
    for (const Case& c : cases) {
        for (bl_index code : {0, 1}) {
            const std::vector<bl_index> q = ordering(code, c.A.get());
            for (double tol : {1.0, 0.1, 0.0}) {
                SCOPED_TRACE(c.name + ", code " + std::to_string(code) + ", tol " + std::to_string(tol));
                expect_as_column_method(c.A.get(), q.empty() ? nullptr : q.data(), tol);
            }
        }
    }
}

TEST(LuSupernodal, CarriesInfinitiesAndNaNsAsTheColumnMethodDoes) {
    Matrix A = random_band(60, 5, 1.0, 5, false);
    // With half width 5 and density 1, column 0 has 6 entries and column 1 has 7, so index 7 lies
    // in column 1. The first five columns hold 6 + 7 + 8 + 9 + 10 = 40 entries, so index 40 is the
    // first of column 5.
    A->values[7] = INFINITY;
    A->values[40] = NAN;
    expect_as_column_method(A.get(), nullptr, 1.0);
}
