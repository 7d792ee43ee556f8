// The multifrontal LU's front tree: against a symbolic elimination of
// C + C' done by hand, every column's count and parent, the rows each front holds, and the order of
// the fronts that the stacks rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brellis.h"
#include "index_arrays.h"
#include "lu/lu_fronts.h"
#include "matrices.h"

using namespace bl_test;

namespace {

// The pattern of the Cholesky factor of C + C', C = A(order, order), by eliminating a dense pattern:
// column k of the result holds the rows i >= k of L.
std::vector<std::vector<bl_index>> eliminated_pattern(const bl_matrix* A, const bl_index* order) {
    const bl_index n = A->cols;
    std::vector<bl_index> position(n);
    for (bl_index k = 0; k < n; ++k) position[order[k]] = k;
    std::vector<std::vector<char>> M(n, std::vector<char>(n, 0));
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index a = position[A->rowind[p]], b = position[j];
            M[a][b] = M[b][a] = 1;
        }
    std::vector<std::vector<bl_index>> L(n);
    for (bl_index k = 0; k < n; ++k) {
        L[k].push_back(k);
        for (bl_index i = k + 1; i < n; ++i)
            if (M[i][k]) L[k].push_back(i);
        for (size_t a = 1; a < L[k].size(); ++a)
            for (size_t b = 1; b < L[k].size(); ++b) M[L[k][a]][L[k][b]] = 1;
    }
    return L;
}

// An arrowhead: leaves 0 .. n-2 joined to the hub n-1 only.
Matrix arrowhead(bl_index n) {
    std::vector<Entry> entries;
    for (bl_index i = 0; i + 1 < n; ++i) {
        entries.push_back({i, i, 4});
        entries.push_back({n - 1, i, 1});
        entries.push_back({i, n - 1, 1});
    }
    entries.push_back({n - 1, n - 1, 4});
    return make_matrix(n, n, entries);
}

// An unsymmetric random pattern with a full diagonal and one dense row and column.
Matrix random_with_dense_line(bl_index n, uint32_t seed) {
    Dense D = to_dense(random_sparse(n, n, 0.02, seed).get());
    for (bl_index i = 0; i < n; ++i) {
        D.at(i, i) = 4;
        D.at(n / 2, i) = D.at(i, n / 3) = 1;
    }
    return from_dense(D);
}

struct TreeCase {
    std::string name;
    Matrix A;
    bl_index ordering;  // minimum degree code, 0 for the natural order
};

std::vector<TreeCase> tree_cases() {
    std::vector<TreeCase> all;
    all.push_back({"2D grid", laplacian_2d(14, 13), 1});
    all.push_back({"3D grid", laplacian_3d(6, 5, 6), 1});
    all.push_back({"2D grid in its natural order", laplacian_2d(12, 12), 0});
    all.push_back({"arrowhead", arrowhead(40), 0});
    all.push_back({"random unsymmetric with a dense line", random_with_dense_line(150, 5), 1});
    all.push_back({"random unsymmetric", random_sparse(120, 120, 0.03, 9), 1});
    return all;
}

TEST(LuFrontTree, KeepsTheFillAndGivesEachFrontTheRowsOfItsColumns) {
    for (TreeCase& c : tree_cases()) {
        SCOPED_TRACE(c.name);
        const bl_matrix* A = c.A.get();
        const bl_index n = A->cols;
        bl_index* q = bl_min_degree(c.ordering, A);
        bl_lu_tree T;
        ASSERT_TRUE(bl_lu_tree_measure(T, A, q));
        ASSERT_TRUE(bl_lu_tree_finish(T, A));
        bl_mem_release(q);
        ASSERT_TRUE(is_permutation(T.order, n));
        const std::vector<std::vector<bl_index>> L = eliminated_pattern(A, T.order);

        // Counts and tree as the elimination in T's order gives them.
        for (bl_index v = 0; v < n; ++v) {
            ASSERT_EQ(T.Lp[v + 1] - T.Lp[v], static_cast<bl_index>(L[v].size())) << "column " << v;
            EXPECT_EQ(T.parent[v], L[v].size() > 1 ? L[v][1] : -1) << "column " << v;
        }
        // Fronts: contiguous columns, children before parents, each subtree a range ending at its
        // root (the order the contribution stacks need), and the rows below each front increasing,
        // past its columns and holding every row of L its columns have there.
        const bl_supernodes* P = T.P;
        ASSERT_EQ(P->first[0], 0);
        ASSERT_EQ(P->first[P->count], n);
        std::vector<bl_index> lowest(P->count);
        for (bl_index s = 0; s < P->count; ++s) lowest[s] = s;
        for (bl_index s = 0; s < P->count; ++s) {
            ASSERT_LT(P->first[s], P->first[s + 1]);
            const bl_index p = P->parent[s];
            if (p < 0) continue;
            ASSERT_GT(p, s);
            if (lowest[s] < lowest[p]) lowest[p] = lowest[s];
        }
        for (bl_index s = 0; s < P->count; ++s)
            for (bl_index t = lowest[s]; t < s; ++t) {
                bl_index up = t;
                while (up != -1 && up < s) up = P->parent[up];
                EXPECT_EQ(up, s) << "front " << t << " lies inside the range of front " << s;
            }
        for (bl_index s = 0; s < P->count; ++s) {
            const bl_index last = P->first[s + 1] - 1;
            const std::vector<bl_index> rows(T.below + T.below_start[s], T.below + T.below_start[s + 1]);
            for (size_t k = 0; k < rows.size(); ++k) {
                EXPECT_GT(rows[k], last);
                if (k > 0) {
                    EXPECT_LT(rows[k - 1], rows[k]);
                }
            }
            for (bl_index v = P->first[s]; v <= last; ++v)
                for (bl_index i : L[v])
                    if (i > last) {
                        EXPECT_TRUE(std::binary_search(rows.begin(), rows.end(), i)) << "row " << i;
                    }
        }
        bl_lu_tree_release(T);
    }
}

// Every stored entry of X as a dense matrix, repeated entries summed.
std::vector<std::vector<double>> dense(const bl_matrix* X) {
    std::vector<std::vector<double>> D(X->rows, std::vector<double>(X->cols, 0.0));
    for (bl_index j = 0; j < X->cols; ++j)
        for (bl_index p = X->colptr[j]; p < X->colptr[j + 1]; ++p) D[X->rowind[p]][j] += X->values[p];
    return D;
}

TEST(LuFrontTree, HoldsTheReorderedMatrixAndItsTransposeOnAnyThreadCount) {
    Matrix A = random_sparse(90, 90, 0.05, 4);
    const std::vector<std::vector<double>> D = dense(A.get());
    bl_index* q = bl_min_degree(1, A.get());
    for (int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const int before = bl_set_threads(threads);
        bl_lu_tree T;
        ASSERT_TRUE(bl_lu_tree_measure(T, A.get(), q));
        ASSERT_TRUE(bl_lu_tree_finish(T, A.get()));
        bl_set_threads(before);
        const std::vector<std::vector<double>> C = dense(T.C), CT = dense(T.CT);
        for (bl_index r = 0; r < 90; ++r)
            for (bl_index c = 0; c < 90; ++c) {
                EXPECT_EQ(C[r][c], D[T.order[r]][T.order[c]]) << r << ", " << c;
                EXPECT_EQ(CT[c][r], C[r][c]) << r << ", " << c;
            }
        EXPECT_EQ(T.C->colptr[90], A->colptr[90]);
        EXPECT_EQ(T.CT->colptr[90], A->colptr[90]);
        bl_lu_tree_release(T);
    }
    bl_mem_release(q);
}

}  // namespace
