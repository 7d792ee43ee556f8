// Every dense kernel variant (the plain and wide-vector sets, the entry points, which are BLAS in a
// BLAS build, and the kernels shared out on threads) against the reference loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dense/dense_kernels.h"
#include "dense/dense_kernels_width.h"
#include "dense/dense_team.h"
#include "random_blocks.h"
#include "reference_kernels.h"

namespace {

using dense_test::Block;
using dense_test::random_block;

constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr bl_index largest = 300;

// How a variant is reached: a built-in set directly, the entry points (the widest built-in set, or BLAS
// in a BLAS build), or the kernels shared out on a team of threads, which offer only the case the
// supernodal factorization shares out (the right/lower/transposed solve with a stored diagonal).
enum class Kind { set, entry_points, team };

struct Variant {
    std::string name;
    Kind kind;
    const bl_dense_set* set;  // of Kind::set
    int threads;              // of Kind::team
};

// Workspace held for the life of the test program, enough for any call below and each thread's slice.
double* work() {
    static std::vector<double> w(bl_dense_work_size(largest) * 4);
    return w.data();
}

bl_dense_team team(const Variant& v) { return {v.threads, work(), bl_dense_work_size(largest)}; }

void product(const Variant& v, bl_op op_a, bl_op op_b, bl_index m, bl_index n, bl_index k, const double* A,
             bl_index lda, const double* B, bl_index ldb, double* C, bl_index ldc) {
    if (v.kind == Kind::set) return v.set->product(op_a, op_b, m, n, k, A, lda, B, ldb, C, ldc, work(), false);
    bl_dense_product(op_a, op_b, m, n, k, A, lda, B, ldb, C, ldc, work());
}

void symmetric_update(const Variant& v, bl_op op, bl_index n, bl_index k, const double* A, bl_index lda, double* C,
                      bl_index ldc) {
    const bl_op other = op == bl_op::plain ? bl_op::transposed : bl_op::plain;
    if (v.kind == Kind::set) return v.set->product(op, other, n, n, k, A, lda, A, lda, C, ldc, work(), true);
    bl_dense_symmetric_update(op, n, k, A, lda, C, ldc, work());
}

void triangular_solve(const Variant& v, bl_side side, bl_triangle triangle, bl_op op, bl_diagonal diagonal, bl_index m,
                      bl_index n, const double* T, bl_index ldt, double* B, bl_index ldb) {
    if (v.kind == Kind::set) return v.set->triangular_solve(side, triangle, op, diagonal, m, n, T, ldt, B, ldb, work());
    if (v.kind == Kind::team) return bl_team_solve_transposed(team(v), m, n, T, ldt, B, ldb);
    bl_dense_triangular_solve(side, triangle, op, diagonal, m, n, T, ldt, B, ldb, work());
}

int cholesky(const Variant& v, bl_index n, double* A, bl_index lda) {
    if (v.kind == Kind::set) return v.set->cholesky(n, A, lda, work());
    return bl_dense_cholesky(n, A, lda, work());
}

std::vector<Variant> variants() {
    std::vector<Variant> all;
#ifndef BRELLIS_TEST_BLAS_KERNELS
    all.push_back({"plain set", Kind::set, &bl_dense_generic_set, 1});
    if (__builtin_cpu_supports("avx2")) all.push_back({"wide-vector set", Kind::set, &bl_dense_avx2_set, 1});
#endif
    all.push_back({"entry points", Kind::entry_points, nullptr, 1});
    for (int threads : {1, 2, 3})
        all.push_back({"on " + std::to_string(threads) + " threads", Kind::team, nullptr, threads});
    return all;
}

Block magnitudes(Block b) {
    for (double& v : b) v = std::fabs(v);
    return b;
}

// Elements within bound * the reference's element scale agree, and elements the reference left
// alone are untouched bit for bit (compared through their bits so that poisoned NaNs count too).
void expect_as_reference(const Block& got, const Block& expected, const Block& scale, double bound,
                         const std::string& what) {
    ASSERT_EQ(got.size(), expected.size());
    double worst = 0;
    for (size_t e = 0; e < got.size(); ++e) {
        if (scale[e] == 0) {
            EXPECT_TRUE(got[e] == expected[e] || (std::isnan(got[e]) && std::isnan(expected[e])))
                << what << ": element " << e << " outside the result was written";
            continue;
        }
        worst = std::max(worst, std::fabs(got[e] - expected[e]) / scale[e]);
    }
    EXPECT_LE(worst, bound) << what;
}

// Sizes that cross the tiles, the packed blocks, the summation depth, the factorization's column
// block and the threads' slabs, and the small direct path.
const bl_index kSizes[] = {1, 3, 7, 13, 65, 130, 300};

// A well-conditioned triangle with NaN outside it (and on a unit diagonal), which no solve may read.
Block poisoned_triangle(bl_index order, bl_triangle triangle, bl_diagonal diagonal, uint32_t seed) {
    Block T = random_block(order, order, seed);
    for (bl_index j = 0; j < order; ++j)
        for (bl_index i = 0; i < order; ++i) {
            double& t = T[i + static_cast<size_t>(j) * order];
            if (i == j) t = diagonal == bl_diagonal::unit ? NAN : 2.5 + t;
            else if (triangle == bl_triangle::lower ? i < j : i > j) t = NAN;
            else t /= order;
        }
    return T;
}

// The SPD matrix G G'/n + n I, well conditioned.
Block spd_block(bl_index n, uint32_t seed) {
    const Block G = random_block(n, n, seed);
    Block A(static_cast<size_t>(n) * n);
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = 0; i < n; ++i) {
            double s = 0;
            for (bl_index p = 0; p < n; ++p) s += G[i + static_cast<size_t>(p) * n] * G[j + static_cast<size_t>(p) * n];
            A[i + static_cast<size_t>(j) * n] = s / n + (i == j ? n : 0.0);
        }
    return A;
}

}  // namespace

// Each case's reference is computed once and every variant that offers the case is held to it.

TEST(DenseVariants, ProductsAgreeWithTheReferenceToRoundingAndWriteOnlyTheirResult) {
    const std::vector<Variant> all = variants();
    for (bl_op op_a : {bl_op::plain, bl_op::transposed})
        for (bl_op op_b : {bl_op::plain, bl_op::transposed})
            for (bl_index m : {1, 9, 130})
                for (bl_index n : {2, 7, 100})
                    for (bl_index k : {1, 5, 300}) {
                        const bl_index lda = (op_a == bl_op::plain ? m : k) + 3;
                        const bl_index ldb = (op_b == bl_op::plain ? k : n) + 1, ldc = m + 2;
                        const Block A = random_block(lda, op_a == bl_op::plain ? k : m, 1);
                        const Block B = random_block(ldb, op_b == bl_op::plain ? n : k, 2);
                        const Block C0 = random_block(ldc, n, 3);
                        Block expected = C0, scale(C0.size(), 0.0);
                        reference::product(op_a, op_b, m, n, k, A.data(), lda, B.data(), ldb, expected.data(), ldc);
                        // |C| + |op(A)| |op(B)|, the size of what each element's sum rounds.
                        const Block absA = magnitudes(A), absB = magnitudes(B);
                        reference::product(op_a, op_b, m, n, k, absA.data(), lda, absB.data(), ldb, scale.data(), ldc);
                        for (bl_index j = 0; j < n; ++j)
                            for (bl_index i = 0; i < m; ++i) {
                                double& s = scale[i + static_cast<size_t>(j) * ldc];
                                s = std::fabs(C0[i + static_cast<size_t>(j) * ldc]) - s;
                            }
                        for (const Variant& v : all) {
                            if (v.kind == Kind::team) continue;
                            Block C = C0;
                            product(v, op_a, op_b, m, n, k, A.data(), lda, B.data(), ldb, C.data(), ldc);
                            expect_as_reference(
                                C, expected, scale, 2 * k * eps,
                                v.name + " " + std::to_string(m) + "x" + std::to_string(n) + "x" + std::to_string(k));
                        }
                    }
}

TEST(DenseVariants, SymmetricUpdatesAgreeWithTheReferenceOnTheLowerTriangleAndLeaveTheRest) {
    const std::vector<Variant> all = variants();
    for (bl_op op : {bl_op::plain, bl_op::transposed})
        for (bl_index n : kSizes)
            for (bl_index k : {1, 40, 270}) {
                const bl_index lda = op == bl_op::plain ? n : k;
                const Block A = random_block(lda, op == bl_op::plain ? k : n, 4);
                const Block C0 = random_block(n, n, 5);
                Block expected = C0, scale(C0.size(), 0.0);
                reference::symmetric_update(op, n, k, A.data(), lda, expected.data(), n);
                const Block absA = magnitudes(A);
                reference::symmetric_update(op, n, k, absA.data(), lda, scale.data(), n);
                for (bl_index j = 0; j < n; ++j)
                    for (bl_index i = j; i < n; ++i) {
                        double& s = scale[i + static_cast<size_t>(j) * n];
                        s = std::fabs(C0[i + static_cast<size_t>(j) * n]) - s;
                    }
                for (const Variant& v : all) {
                    if (v.kind == Kind::team) continue;
                    Block C = C0;
                    symmetric_update(v, op, n, k, A.data(), lda, C.data(), n);
                    expect_as_reference(C, expected, scale, 2 * k * eps,
                                        v.name + " " + std::to_string(n) + "x" + std::to_string(k));
                }
            }
}

TEST(DenseVariants, TriangularSolvesAgreeWithSubstitutionAndReadOnlyTheirTriangle) {
    const std::vector<Variant> all = variants();
    for (bl_side side : {bl_side::left, bl_side::right})
        for (bl_triangle triangle : {bl_triangle::lower, bl_triangle::upper})
            for (bl_op op : {bl_op::plain, bl_op::transposed})
                for (bl_diagonal diagonal : {bl_diagonal::stored, bl_diagonal::unit})
                    for (bl_index order : {1, 5, 70, 150}) {
                        const bool shared_case = side == bl_side::right && triangle == bl_triangle::lower &&
                                                 op == bl_op::transposed && diagonal == bl_diagonal::stored;
                        const bl_index other = 33, ldb = (side == bl_side::left ? order : other) + 2;
                        const bl_index m = side == bl_side::left ? order : other;
                        const bl_index n = side == bl_side::left ? other : order;
                        const Block T = poisoned_triangle(order, triangle, diagonal, 6);
                        const Block B = random_block(ldb, n, 7);
                        Block expected = B;
                        reference::triangular_solve(side, triangle, op, diagonal, m, n, T.data(), order,
                                                    expected.data(), ldb);
                        // The triangles are well conditioned: the solutions agree to a few roundings of
                        // the largest, and the rows beyond m are left as they were.
                        double largest_x = 0;
                        for (double x : expected) largest_x = std::max(largest_x, std::fabs(x));
                        Block scale(B.size(), 0.0);
                        for (bl_index j = 0; j < n; ++j)
                            for (bl_index i = 0; i < m; ++i) scale[i + static_cast<size_t>(j) * ldb] = largest_x;
                        for (const Variant& v : all) {
                            if (v.kind == Kind::team && !shared_case) continue;
                            Block X = B;
                            triangular_solve(v, side, triangle, op, diagonal, m, n, T.data(), order, X.data(), ldb);
                            expect_as_reference(X, expected, scale, 8 * order * eps,
                                                v.name + " order " + std::to_string(order));
                        }
                    }
}

TEST(DenseVariants, CholeskyAgreesWithTheReferenceAndRefusesWhereItDoes) {
    const std::vector<Variant> all = variants();
    for (bl_index n : kSizes) {
        const Block A = spd_block(n, 8);
        Block expected = A;
        ASSERT_EQ(reference::cholesky(n, expected.data(), n), 1);
        double largest_a = 0;
        for (double a : A) largest_a = std::max(largest_a, std::fabs(a));
        // L's elements are at most sqrt(largest_a); above the diagonal nothing is written.
        Block scale(A.size(), 0.0);
        for (bl_index j = 0; j < n; ++j)
            for (bl_index i = j; i < n; ++i) scale[i + static_cast<size_t>(j) * n] = std::sqrt(largest_a);
        // A late pivot made negative.
        Block indefinite = A;
        indefinite[static_cast<size_t>(n - 1) * (n + 1)] = -1;
        Block refused = indefinite;
        const int reference_verdict = reference::cholesky(n, refused.data(), n);
        for (const Variant& v : all) {
            if (v.kind == Kind::team) continue;
            Block L = A;
            ASSERT_EQ(cholesky(v, n, L.data(), n), 1) << v.name << " " << n;
            expect_as_reference(L, expected, scale, 8 * n * eps, v.name + " " + std::to_string(n));
            Block copy = indefinite;
            EXPECT_EQ(cholesky(v, n, copy.data(), n), reference_verdict) << v.name << " " << n;
        }
    }
}
