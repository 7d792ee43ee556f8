// Dense kernels against plain triple loops, and the plain and wide sets against each other bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dense/dense_kernels.h"
#include "dense/dense_kernels_width.h"
#include "random_blocks.h"

namespace {

using dense_test::Block;
using dense_test::random_block;

// Entry (i, j) of op(M), with M stored by columns ld apart. For ld = 5, (2, 1) is read at 2 + 1 *
// 5 = 7 when plain and at 1 + 2 * 5 = 11 when transposed. The cast widens the product before it
// can overflow an index.
double element(bl_op op, const Block& M, bl_index ld, bl_index i, bl_index j) {
    return op == bl_op::plain ? M[i + static_cast<size_t>(j) * ld] : M[j + static_cast<size_t>(i) * ld];
}

// A well-conditioned triangle: unit-sized off-diagonal entries scaled down, diagonal in [2, 3].
Block random_triangle(bl_index n, uint32_t seed) {
    Block T = random_block(n, n, seed);
    // Both triangles are filled, so a block serves as lower or upper. Dividing by n keeps the sum
    // of a row's off-diagonal entries around one or less, under the diagonal, so solves do not
    // amplify rounding much.
    for (double& v : T) v /= n;
    for (bl_index j = 0; j < n; ++j) T[j + static_cast<size_t>(j) * n] = 2.5 + T[j + static_cast<size_t>(j) * n];
    return T;
}

// Sizes that cross the tile, the packed blocks and the summation depth, and the small direct path.
const bl_index kSizes[] = {1, 3, 7, 13, 65, 130, 300};

// Sized for 300, the largest dimension passed by the tests that use it; a larger size there needs
// a larger argument here. The buffer is reused from call to call, so kernels meet leftovers in it,
// not zeros.
std::vector<double> work() { return std::vector<double>(bl_dense_work_size(300)); }

TEST(DenseKernels, ProductMatchesTheTripleLoopForEveryTransposition) {
    std::vector<double> w = work();
    for (bl_op op_a : {bl_op::plain, bl_op::transposed})
        for (bl_op op_b : {bl_op::plain, bl_op::transposed})
            for (bl_index m : {1, 9, 130})
                for (bl_index n : {2, 7, 100})
                    for (bl_index k : {1, 5, 300}) {
                        // lda counts the stored rows of A, m when plain and k when transposed,
                        // plus padding. The paddings of A, B and C are 3, 1 and 2, so a kernel
                        // that mixes up the strides reads or writes the wrong entries.
                        const bl_index lda = (op_a == bl_op::plain ? m : k) + 3;
                        const bl_index ldb = (op_b == bl_op::plain ? k : n) + 1;
                        const Block A = random_block(lda, op_a == bl_op::plain ? k : m, 1);
                        const Block B = random_block(ldb, op_b == bl_op::plain ? n : k, 2);
                        Block C = random_block(m + 2, n, 3), expected = C;
                        // Computes C = C - op(A) * op(B), which the loops below repeat on the
                        // copy.
                        bl_dense_product(op_a, op_b, m, n, k, A.data(), lda, B.data(), ldb, C.data(), m + 2, w.data());
                        double worst = 0;
                        for (bl_index j = 0; j < n; ++j)
                            for (bl_index i = 0; i < m + 2; ++i) {
                                double& e = expected[i + static_cast<size_t>(j) * (m + 2)];
                                // The two padding rows take part in the comparison but not in the
                                // update, so a write below the first m rows counts as an error.
                                if (i < m)
                                    for (bl_index p = 0; p < k; ++p)
                                        e -= element(op_a, A, lda, i, p) * element(op_b, B, ldb, p, j);
                                worst = std::max(worst, std::fabs(e - C[i + static_cast<size_t>(j) * (m + 2)]));
                            }
                        // The allowance grows with k, as an entry gathers k rounded products:
                        // 4e-15 for k = 1 and 1.2e-12 for k = 300.
                        EXPECT_LE(worst, 1e-15 * 4 * k) << m << "x" << n << "x" << k;
                    }
}

TEST(DenseKernels, SymmetricUpdateWritesTheLowerTriangleOnly) {
    std::vector<double> w = work();
    for (bl_op op : {bl_op::plain, bl_op::transposed})
        for (bl_index n : kSizes)
            for (bl_index k : {1, 40, 270}) {
                const bl_index lda = op == bl_op::plain ? n : k;
                const Block A = random_block(lda, op == bl_op::plain ? k : n, 4);
                Block C = random_block(n, n, 5), expected = C;
                bl_dense_symmetric_update(op, n, k, A.data(), lda, C.data(), n, w.data());
                double worst = 0;
                for (bl_index j = 0; j < n; ++j)
                    for (bl_index i = 0; i < n; ++i) {
                        double& e = expected[i + static_cast<size_t>(j) * n];
                        // The second factor is row j of op(A), so this subtracts op(A) times its
                        // own transpose. Expected entries above the diagonal keep their random
                        // start, which is unrelated to the lower ones, so mirroring the result
                        // upward would show in the exact comparison.
                        if (i >= j)
                            for (bl_index p = 0; p < k; ++p) e -= element(op, A, lda, i, p) * element(op, A, lda, j, p);
                        const double c = C[i + static_cast<size_t>(j) * n];
                        if (i < j) EXPECT_EQ(c, e) << "above the diagonal at " << i << "," << j;
                        else worst = std::max(worst, std::fabs(e - c));
                    }
                EXPECT_LE(worst, 1e-15 * 4 * k) << n << "x" << k;
            }
}

TEST(DenseKernels, TriangularSolveLeavesAResidualAtRoundingLevel) {
    std::vector<double> w = work();
    for (bl_side side : {bl_side::left, bl_side::right})
        for (bl_triangle triangle : {bl_triangle::lower, bl_triangle::upper})
            for (bl_op op : {bl_op::plain, bl_op::transposed})
                for (bl_diagonal diagonal : {bl_diagonal::stored, bl_diagonal::unit})
                    for (bl_index order : {1, 5, 70, 150}) {
                        const bl_index other = 33;
                        const bl_index m = side == bl_side::left ? order : other;
                        const bl_index n = side == bl_side::left ? other : order;
                        // Only the named triangle may be read: the other one is poisoned.
                        Block T = random_triangle(order, 6);
                        for (bl_index j = 0; j < order; ++j)
                            for (bl_index i = 0; i < order; ++i) {
                                const bool outside = triangle == bl_triangle::lower ? i < j : i > j;
                                const bool skipped = i == j && diagonal == bl_diagonal::unit;
                                if (outside || skipped) T[i + static_cast<size_t>(j) * order] = NAN;
                            }
                        const Block B = random_block(m, n, 7);
                        Block X = B;
                        bl_dense_triangular_solve(side, triangle, op, diagonal, m, n, T.data(), order, X.data(), m,
                                                  w.data());
                        // The triangle as the solve should see it: 0 outside and 1 on a unit
                        // diagonal, so the residual itself avoids the poisoned entries.
                        auto t = [&](bl_index i, bl_index j) {
                            const bool inside = triangle == bl_triangle::lower ? i >= j : i <= j;
                            if (!inside) return 0.0;
                            if (i == j && diagonal == bl_diagonal::unit) return 1.0;
                            return T[i + static_cast<size_t>(j) * order];
                        };
                        double worst = 0;
                        for (bl_index j = 0; j < n; ++j)
                            for (bl_index i = 0; i < m; ++i) {
                                double r = B[i + static_cast<size_t>(j) * m];
                                for (bl_index p = 0; p < order; ++p) {
                                    const double x = side == bl_side::left ? X[p + static_cast<size_t>(j) * m]
                                                                           : X[i + static_cast<size_t>(p) * m];
                                    // Left sums op(T)(i, p) * X(p, j), right sums X(i, p) *
                                    // op(T)(p, j). Transposing swaps the indices given to t, not
                                    // the triangle it tests.
                                    const double tv = side == bl_side::left ? (op == bl_op::plain ? t(i, p) : t(p, i))
                                                                            : (op == bl_op::plain ? t(p, j) : t(j, p));
                                    r -= tv * x;
                                }
                                worst = std::max(worst, std::fabs(r));
                            }
                        EXPECT_LE(worst, 1e-13) << "order " << order;
                    }
}

TEST(DenseKernels, CholeskyReproducesTheMatrixAndRefusesIndefiniteOnes) {
    std::vector<double> w = work();
    for (bl_index n : kSizes) {
        const Block G = random_block(n, n, 8);
        Block A(static_cast<size_t>(n) * n);
        for (bl_index j = 0; j < n; ++j)
            for (bl_index i = 0; i < n; ++i) {
                // A = n I + G G^T / n. The second term has no negative eigenvalue, so those of A
                // are at least n and the factorization must succeed.
                double s = i == j ? n : 0.0;
                for (bl_index p = 0; p < n; ++p)
                    s += G[i + static_cast<size_t>(p) * n] * G[j + static_cast<size_t>(p) * n] / n;
                A[i + static_cast<size_t>(j) * n] = s;
            }
        Block L = A;
        ASSERT_EQ(bl_dense_cholesky(n, L.data(), n, w.data()), 1);
        double worst = 0;
        for (bl_index j = 0; j < n; ++j)
            for (bl_index i = j; i < n; ++i) {
                double s = 0;
                // Stops at j because beyond the diagonal of row j the array still holds A, not the
                // zeros of L.
                for (bl_index p = 0; p <= j; ++p)
                    s += L[i + static_cast<size_t>(p) * n] * L[j + static_cast<size_t>(p) * n];
                worst = std::max(worst, std::fabs(s - A[i + static_cast<size_t>(j) * n]));
            }
        EXPECT_LE(worst, 1e-13 * n) << n;
        // The kernel must leave the part above the diagonal as it was; the last column is the
        // sample checked, and for n = 1 the loop is empty.
        for (bl_index i = 0; i + 1 < n; ++i)
            EXPECT_EQ(L[i + static_cast<size_t>(n - 1) * n], A[i + static_cast<size_t>(n - 1) * n]);

        // A late pivot made negative: the factorization stops there.
        Block indefinite = A;
        // (n - 1)(n + 1) = n * n - 1 is the last diagonal element, 48 for n = 7. Earlier pivots
        // are unchanged, and the last can just sink further below -1 as squares are subtracted.
        indefinite[static_cast<size_t>(n - 1) * (n + 1)] = -1;
        EXPECT_EQ(bl_dense_cholesky(n, indefinite.data(), n, w.data()), 0) << n;
    }
    double zero = 0, nan = NAN;
    // A zero pivot is refused, but a NaN goes through with 1, so success does not promise a finite
    // factor.
    EXPECT_EQ(bl_dense_cholesky(1, &zero, 1, w.data()), 0);
    EXPECT_EQ(bl_dense_cholesky(1, &nan, 1, w.data()), 1);
}

// The kernels of every width do the same operations on every element in the same order.
TEST(DenseKernels, EveryVectorWidthGivesTheSameBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor has only the plain set";
    const bl_dense_set* sets[] = {&bl_dense_generic_set, &bl_dense_avx2_set};
    std::vector<Block> products, solves, factors;
    for (const bl_dense_set* set : sets) {
        // Asked of the set itself, as the sets may need different amounts. The largest dimension
        // used below is k = 290.
        std::vector<double> w(set->work_size(290));
        // An AVX2 vector holds four doubles, and 203 = 4 * 50 + 3 and 157 = 4 * 39 + 1, so neither
        // size divides evenly into full vectors. The fixed seeds give both sets the same input.
        const bl_index m = 203, n = 157, k = 290;
        const Block A = random_block(m, k, 9), B = random_block(n, k, 10);
        Block C = random_block(m, n, 11);
        set->product(bl_op::plain, bl_op::transposed, m, n, k, A.data(), m, B.data(), n, C.data(), m, w.data(), false);
        Block D = random_block(m, m, 14);
        set->product(bl_op::plain, bl_op::transposed, m, m, k, A.data(), m, A.data(), m, D.data(), m, w.data(), true);
        C.insert(C.end(), D.begin(), D.end());
        products.push_back(C);
        const Block T = random_triangle(n, 12);
        Block X = random_block(m, n, 13);
        set->triangular_solve(bl_side::right, bl_triangle::lower, bl_op::transposed, bl_diagonal::stored, m, n,
                              T.data(), n, X.data(), m, w.data());
        solves.push_back(X);
        Block S(static_cast<size_t>(n) * n, 0.0);
        // The product subtracts, so it leaves -(k I + B B^T) in the lower triangle, and the sign
        // change makes that positive definite, as Cholesky needs.
        for (bl_index j = 0; j < n; ++j) S[j + static_cast<size_t>(j) * n] = -k;
        set->product(bl_op::plain, bl_op::transposed, n, n, k, B.data(), n, B.data(), n, S.data(), n, w.data(), true);
        for (double& v : S) v = -v;
        EXPECT_EQ(set->cholesky(n, S.data(), n, w.data()), 1);
        factors.push_back(S);
    }
    // Compares bytes because == would take 0.0 and -0.0 as equal. Index 0 holds the plain set's
    // result and index 1 the wide one's.
    for (const std::vector<Block>* results : {&products, &solves, &factors})
        EXPECT_EQ(std::memcmp((*results)[0].data(), (*results)[1].data(), (*results)[0].size() * sizeof(double)), 0);
}

}  // namespace
