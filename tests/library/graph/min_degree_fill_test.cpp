// The fill the minimum degree elimination counts: its order is bl_min_degree's, and the count bounds from
// above the Cholesky fill of A+A' under that order (exactly that fill on grids), hence that of A's upper
// triangle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "brellis.h"
#include "graph/min_degree_fill.h"
#include "index_arrays.h"
#include "matrices.h"
#include "symbolic_cholesky.h"

using namespace bl_test;

namespace {

// The symmetric pattern of A+A' with a full diagonal.
Pattern pattern_of_sum(const bl_matrix* A) {
    const bl_index n = A->cols;
    Pattern S(n, std::vector<char>(n, 0));
    for (bl_index j = 0; j < n; ++j) {
        S[j][j] = 1;
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) S[A->rowind[p]][j] = S[j][A->rowind[p]] = 1;
    }
    return S;
}

// n-by-n: a tridiagonal band and row and column 0 full, a variable above the dense limit that the count
// takes as a whole row and column.
Matrix arrowhead(bl_index n) {
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        entries.push_back({j, j, 4.0});
        if (j > 0) entries.push_back({0, j, 1.0}), entries.push_back({j, 0, 1.0});
        if (j > 1) entries.push_back({j - 1, j, -1.0});
    }
    return make_matrix(n, n, entries, true);
}

struct Case {
    std::string name;
    std::function<Matrix()> make;
    double slack;  // the count is at most (1 + slack) times the fill: 0 on grids, where it is the fill
};

class MinDegreeFill : public ::testing::TestWithParam<Case> {};

TEST_P(MinDegreeFill, OrdersAsMinDegreeAndBoundsTheCholeskyFillOfTheUpperTriangle) {
    const Matrix A = GetParam().make();
    const bl_index n = A->cols;
    double fill = -1;
    IndexArray with_fill(bl_min_degree_with_fill(1, A.get(), &fill));
    IndexArray plain(bl_min_degree(1, A.get()));
    ASSERT_TRUE(with_fill && plain);

    EXPECT_EQ(as_vector(with_fill.get(), n + 1), as_vector(plain.get(), n + 1));
    const long sum_fill = SymbolicFactor(permuted(pattern_of_sum(A.get()), plain.get())).entries();
    const long upper_fill = SymbolicFactor(permuted(pattern_from_upper(A.get()), plain.get())).entries();
    EXPECT_GE(fill, sum_fill);
    EXPECT_GE(fill, upper_fill);
    EXPECT_LE(fill, (1 + GetParam().slack) * sum_fill);
}

Matrix random_unsymmetric(bl_index n, double density, uint32_t seed) {
    const Matrix R = random_sparse(n, n, density, seed);
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        entries.push_back({j, j, 4.0});
        for (bl_index p = R->colptr[j]; p < R->colptr[j + 1]; ++p)
            if (R->rowind[p] != j) entries.push_back({R->rowind[p], j, R->values[p]});
    }
    return make_matrix(n, n, entries, true);
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, MinDegreeFill,
    ::testing::Values(Case{"grid", [] { return laplacian_2d(14, 11); }, 0},
                      Case{"cube", [] { return laplacian_3d(6, 5, 5); }, 0},
                      Case{"sparse_unsymmetric", [] { return random_unsymmetric(160, 0.02, 7); }, 0.01},
                      Case{"denser_unsymmetric", [] { return random_unsymmetric(120, 0.06, 11); }, 0.01},
                      Case{"one_direction_only", [] { return upper_triangle(laplacian_2d(12, 12).get()); }, 0},
                      Case{"dense_row_and_column", [] { return arrowhead(300); }, 1}),
    [](const ::testing::TestParamInfo<Case>& c) { return c.param.name; });

}  // namespace
