// The blocked LU's choice of method where it matters: fronts for meshes large and dense enough, the
// column method's very result for small, very sparse or unsymmetric patterns, each factorization judged
// by P*A*Q = L*U and a solve's residual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brellis.h"
#include "factor_residuals.h"
#include "matrices.h"

using namespace bl_test;

namespace {

// n-by-n with a diagonal of 6 and -1 at (j + s mod n, j) for each shift s: every row and column holds
// as many entries, so row and column counts agree whatever the pattern's symmetry.
Matrix circulant(bl_index n, const std::vector<bl_index>& shifts) {
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        entries.push_back({j, j, 6});
        for (bl_index s : shifts) entries.push_back({(j + s) % n, j, -1});
    }
    return make_matrix(n, n, entries);
}

// n-by-n (n a multiple of 4) with a diagonal of 13 and, in every fourth column, -1 in the 12 rows
// below it (circularly): 4 entries a column and about 4 a row, but a column of 13 beside rows of 4,
// so that the counts alone show A+A' to hold more than 1.5 times A's entries.
Matrix spiked(bl_index n) {
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        entries.push_back({j, j, 13});
        if (j % 4 == 0)
            for (bl_index d = 1; d <= 12; ++d) entries.push_back({(j + d) % n, j, -1});
    }
    return make_matrix(n, n, entries);
}

// The 5-point (2D) or 7-point (3D) Laplacian of a k-sided grid plus a first difference along x.
Matrix mesh(bl_index k, bool three_d) {
    Matrix A = three_d ? laplacian_3d(k, k, k) : laplacian_2d(k, k);
    const bl_index n = A->cols;
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            if (A->rowind[p] == j + 1) A->values[p] -= 0.5;
    return A;
}

struct Case {
    std::string name;
    Matrix A;
    bool fronts;
};

TEST(LuMethodChoice, TakesFrontsOnlyWhereTheyPayAndKeepsTheColumnMethodsResultElsewhere) {
    std::vector<Case> cases;
    cases.push_back({"2D mesh of order 1600", mesh(40, false), true});
    cases.push_back({"3D mesh of order 512", mesh(8, true), true});
    cases.push_back({"2D mesh of order 900, below the order that pays", mesh(30, false), false});
    cases.push_back({"3 entries a column at order 3000", circulant(3000, {1, 2999}), false});
    cases.push_back({"row and column counts far apart", spiked(2000), false});
    // Counts agree, so only the growth of A+A' (5/3) shows the asymmetry.
    cases.push_back({"balanced counts, unsymmetric pattern", circulant(1500, {1, 7, 40, 300}), false});
    cases.push_back({"balanced counts, symmetric pattern", circulant(1500, {1, 1499, 40, 1460}), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bl_index n = c.A->cols;
        for (double tol : {1.0, 0.1}) {
            Analysis S(bl_lu_analyze(1, c.A.get()));
            ASSERT_TRUE(S);
            Factors N(bl_lu_factor_blocked(c.A.get(), S.get(), tol));
            ASSERT_TRUE(N);
            EXPECT_EQ(N->method, c.fronts ? BL_METHOD_BLOCKED : BL_METHOD_COLUMNS);
            EXPECT_LU_RESIDUAL_SMALL(c.A.get(), S.get(), N.get());
            const std::vector<double> x = random_vector(n, 3);
            const std::vector<double> b = sparse_times(c.A.get(), x);
            std::vector<double> y = b;
            ASSERT_EQ(bl_lu_factors_solve(S.get(), N.get(), y.data()), 1);
            EXPECT_SOLVE_RESIDUAL_SMALL(c.A.get(), y, b);
            if (c.fronts) continue;
            Factors columns(bl_lu_factor(c.A.get(), S.get(), tol));
            ASSERT_TRUE(columns);
            EXPECT_EQ(N->col_order, nullptr);
            EXPECT_TRUE(same_matrix(N->lower, columns->lower));
            EXPECT_TRUE(same_matrix(N->upper, columns->upper));
        }
    }
}

}  // namespace
