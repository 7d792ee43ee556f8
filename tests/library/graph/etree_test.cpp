// Elimination trees against the factor's first subdiagonal rows, postorders, the child-list search.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "brellis.h"
#include "index_arrays.h"
#include "matrices.h"
#include "matrix_assertions.h"
#include "symbolic_cholesky.h"

using namespace bl_test;

namespace {

// Checks three linked steps: building an elimination tree from a matrix pattern, ordering a parent
// array into a postorder, and the child-list search that places one tree. Trees are compared with
// the parents read off an independently computed symbolic factor, of A's upper triangle when ata
// is 0 and of A'A when it is 1. Postorders are checked against exact small answers or by their
// defining property. This helper turns a null tree into a recorded failure and an empty vector, so
// the caller's comparison fails as well and the null is never read.
std::vector<bl_index> tree_of(const bl_matrix* A, int ata) {
    IndexArray parent(bl_elimination_tree(A, ata));
    EXPECT_TRUE(parent);
    return parent ? as_vector(parent.get(), A->cols) : std::vector<bl_index>();
}

// The same entries with every column's rows in a scrambled order.
Matrix shuffled_columns(const bl_matrix* A, uint32_t seed) {
    // The shuffle works on a copy, so the caller's matrix keeps its order. Only row indices move
    // within their own column; values are not carried along, so the result is fit for pattern
    // tests only.
    Matrix B = copy_matrix(A);
    std::mt19937 rng(seed);
    for (bl_index j = 0; j < B->cols; ++j) std::shuffle(B->rowind + B->colptr[j], B->rowind + B->colptr[j + 1], rng);
    return B;
}

// A random forest whose parents are numbered in any order (a parent array need not be a tree of
// elimination): a random labelling of a random tree shape, some nodes left as roots.
std::vector<bl_index> random_forest(bl_index n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<bl_index> label(n);
    for (bl_index i = 0; i < n; ++i) label[i] = i;
    std::shuffle(label.begin(), label.end(), rng);
    std::vector<bl_index> parent(n, -1);
    // Each node may hang only under a label placed earlier in the shuffled list, which rules out
    // cycles. The first label is always a root, and each later one stays a root when the draw is a
    // multiple of 5.
    for (bl_index k = 1; k < n; ++k)
        if (rng() % 5 != 0) parent[label[k]] = label[rng() % k];
    return parent;
}

}  // namespace

TEST(EliminationTree, MatchesTheFirstSubdiagonalRowOfEachFactorColumn) {
    struct Case {
        std::string name;
        Matrix A;
    };
    std::vector<Case> cases;
    cases.push_back({"diagonal", pattern_matrix(5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}})});
    cases.push_back({"tridiagonal", laplacian_2d(6, 1)});
    cases.push_back({"2D grid", laplacian_2d(5, 4)});
    cases.push_back({"3D grid", laplacian_3d(3, 3, 3)});
    for (uint32_t seed = 1; seed <= 6; ++seed)
        cases.push_back({"random " + std::to_string(seed), random_spd(30, 0.04 * seed, seed)});
    cases.push_back({"fixture", read_fixture("bp1400.mtx")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<bl_index> expected = SymbolicFactor(pattern_from_upper(c.A.get())).parent();

        const std::vector<bl_index> full = tree_of(c.A.get(), 0);
        Matrix upper = upper_triangle(c.A.get());
        const std::vector<bl_index> from_upper = tree_of(upper.get(), 0);
        // Row order inside a column carries no meaning, so a tree that changes here would show
        // that the algorithm relies on sorted columns.
        Matrix scrambled = shuffled_columns(c.A.get(), 7);

        EXPECT_EQ(full, expected);
        EXPECT_EQ(from_upper, expected);
        EXPECT_EQ(tree_of(scrambled.get(), 0), expected);
        // A parent is the first row below the diagonal in its factor column, so it must be
        // numbered above its child. Scanning nodes in increasing order therefore meets children
        // before parents.
        for (size_t k = 0; k < full.size(); ++k)
            EXPECT_TRUE(full[k] == -1 || full[k] > static_cast<bl_index>(k)) << "node " << k;
    }
}

TEST(EliminationTree, PathsAndForestsOfTheSimplestShapes) {
    const bl_index n = 6;
    std::vector<std::pair<bl_index, bl_index>> upper, lower;
    // The diagonal goes to the upper pattern, so the lower one is strictly below it.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = 0; i < n; ++i) (i <= j ? upper : lower).push_back({i, j});
    std::vector<bl_index> path(n), roots(n, -1);
    // For n = 6 this is {1, 2, 3, 4, 5, -1}: in a full factor, the first row below the diagonal of
    // column k is k + 1.
    for (bl_index k = 0; k < n; ++k) path[k] = k + 1 < n ? k + 1 : -1;

    EXPECT_EQ(tree_of(pattern_matrix(n, n, upper).get(), 0), path);
    // Without ata only the upper part is read, so strictly lower entries link nothing and every
    // node stays a root.
    EXPECT_EQ(tree_of(pattern_matrix(n, n, lower).get(), 0), roots);
}

TEST(EliminationTree, OfTheProductWithTheTransposeMatchesTheFactorOfThatProduct) {
    std::vector<Matrix> cases;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        cases.push_back(random_sparse(40, 25, 0.05 * seed, seed, false));  // tall
        cases.push_back(random_sparse(12, 25, 0.05 * seed, seed, false));  // wide
    }
    cases.push_back(read_fixture("jl_test11x12.mtx"));
    cases.push_back(read_fixture("fmm_row3x4.mtx"));
    for (const Matrix& A : cases) {
        SCOPED_TRACE(std::to_string(A->rows) + "x" + std::to_string(A->cols));
        const std::vector<bl_index> expected = SymbolicFactor(pattern_of_ata(A.get())).parent();
        Matrix scrambled = shuffled_columns(A.get(), 3);
        EXPECT_EQ(tree_of(A.get(), 1), expected);
        EXPECT_EQ(tree_of(scrambled.get(), 1), expected);
    }
}

TEST(EliminationTree, OfTheProductWithTheTransposeHandlesFullEmptyRowsAndEmptyColumns) {
    // Row 0 is full, row 1 is empty: the product is full, so its tree is a path.
    Matrix full_row = pattern_matrix(3, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {2, 1}});
    EXPECT_EQ(tree_of(full_row.get(), 1), (std::vector<bl_index>{1, 2, 3, -1}));

    // Column 1 is empty: it shares no row, so it is a root without children.
    Matrix with_empty_column = pattern_matrix(3, 3, {{0, 0}, {1, 0}, {1, 2}});
    Matrix without_empty_row = pattern_matrix(2, 3, {{0, 0}, {1, 0}, {1, 2}});
    // Row 1 holds columns 0 and 2, so the product has an entry (2, 0) and node 0 gets parent 2.
    // Dropping the empty row 2 must not change that.
    const std::vector<bl_index> expected{2, -1, -1};
    EXPECT_EQ(tree_of(with_empty_column.get(), 1), expected);
    EXPECT_EQ(tree_of(without_empty_row.get(), 1), expected);
}

TEST(EliminationTree, RefusesMissingOrTripletMatricesAndServesEmptyOnes) {
    Matrix T(bl_matrix_new(2, 2, 4, 0, 1));
    Matrix empty = pattern_matrix(0, 0, {});
    Matrix no_columns = pattern_matrix(3, 0, {});

    EXPECT_EQ(bl_elimination_tree(nullptr, 0), nullptr);
    EXPECT_EQ(bl_elimination_tree(T.get(), 1), nullptr);
    // A matrix without columns still yields a non-null array, which keeps success apart from the
    // null of a refusal.
    EXPECT_TRUE(IndexArray(bl_elimination_tree(empty.get(), 0)));
    EXPECT_TRUE(IndexArray(bl_elimination_tree(no_columns.get(), 1)));
}

TEST(Postorder, PlacesChildrenInIncreasingOrderBeforeTheirParent) {
    struct Case {
        std::vector<bl_index> parent;
        std::vector<bl_index> post;
    };
    // Roots are also taken in increasing order. In the last case root 1 comes first, then the tree
    // of 4: its child 0 must wait for 2 and 3, giving 1, 2, 3, 0, 4.
    const std::vector<Case> cases = {
        {{2, 2, -1}, {0, 1, 2}},
        {{-1, 0, 0}, {1, 2, 0}},
        {{-1, -1, -1}, {0, 1, 2}},
        {{1, 2, 3, -1}, {0, 1, 2, 3}},
        {{4, -1, 0, 0, -1}, {1, 2, 3, 0, 4}},
    };
    for (const Case& c : cases) {
        const bl_index n = static_cast<bl_index>(c.parent.size());
        IndexArray post(bl_postorder(c.parent.data(), n));
        ASSERT_TRUE(post);
        EXPECT_EQ(as_vector(post.get(), n), c.post);
    }
}

TEST(Postorder, IsAValidPostorderOfEveryForest) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        // Parents here may be numbered below their children, so the postorder cannot lean on the
        // increasing numbering of elimination trees.
        const std::vector<bl_index> parent = random_forest(60, seed);
        IndexArray post(bl_postorder(parent.data(), 60));
        ASSERT_TRUE(post);
        EXPECT_TRUE(is_postorder(parent, post.get())) << "seed " << seed;
    }
    Matrix grid = laplacian_2d(12, 9);
    const std::vector<bl_index> tree = tree_of(grid.get(), 0);
    IndexArray post(bl_postorder(tree.data(), grid->cols));
    EXPECT_TRUE(is_postorder(tree, post.get()));
}

TEST(Postorder, WalksAPathOfAMillionNodesWithoutRecursion) {
    const bl_index n = 1000000;
    std::vector<bl_index> parent(n);
    // Node 0 is the deepest and the last node the root, so the only valid postorder is the
    // identity.
    for (bl_index k = 0; k < n; ++k) parent[k] = k + 1 < n ? k + 1 : -1;

    IndexArray post(bl_postorder(parent.data(), n));

    ASSERT_TRUE(post);
    for (bl_index k = 0; k < n; ++k) ASSERT_EQ(post.get()[k], k);
}

TEST(Postorder, RefusesAMissingParentArrayAndServesAnEmptyForest) {
    EXPECT_EQ(bl_postorder(nullptr, 3), nullptr);
    // The parent array is real and only the count is zero, so success here depends on n alone.
    const std::vector<bl_index> parent = random_forest(30, 9);
    EXPECT_TRUE(IndexArray(bl_postorder(parent.data(), 0)));
}

TEST(TreeSearch, PostordersOneTreeFromTheGivenPositionAndConsumesOnlyItsHeads) {
    // Tree of 4: children 1 and 0 (in that list order), 0 has child 2. Node 3 has child 5, apart.
    std::vector<bl_index> head{2, -1, -1, 5, 1, -1};
    const std::vector<bl_index> next{-1, 0, -1, -1, -1, -1};
    // The -9 fill shows which positions the search wrote; those outside the tree's range must keep
    // it.
    std::vector<bl_index> post(6, -9), stack(6, -9);

    // The tree has four nodes and starts at position 1, so it fills positions 1 to 4 and the call
    // returns 5, the next free position, from which another tree could continue.
    const bl_index k = bl_tree_dfs(4, 1, head.data(), next.data(), post.data(), stack.data());

    EXPECT_EQ(k, 5);
    // Node 4 leads to 1, a leaf placed first; then 0 is reached through next[1], but its child 2
    // goes before it, and 4 closes the tree.
    EXPECT_EQ(post, (std::vector<bl_index>{-9, 1, 2, 0, 4, -9}));
    // Each visited node's head is used up to -1, so the lists must be rebuilt before searching
    // this tree again. Node 3 was not reached and keeps its child 5.
    EXPECT_EQ(head, (std::vector<bl_index>{-1, -1, -1, 5, -1, -1}));
}

TEST(TreeSearch, PlacesAChildlessNodeAloneAndRefusesMissingArrays) {
    std::vector<bl_index> head{-1, -1}, next{-1, -1}, post(2, -9), stack(2);

    EXPECT_EQ(bl_tree_dfs(1, 0, head.data(), next.data(), post.data(), stack.data()), 1);
    EXPECT_EQ(post[0], 1);
    EXPECT_EQ(head[1], -1);
    // Each array is left out in turn. The -1 cannot be mistaken for a next position, which is
    // never negative.
    EXPECT_EQ(bl_tree_dfs(0, 0, nullptr, next.data(), post.data(), stack.data()), -1);
    EXPECT_EQ(bl_tree_dfs(0, 0, head.data(), nullptr, post.data(), stack.data()), -1);
    EXPECT_EQ(bl_tree_dfs(0, 0, head.data(), next.data(), nullptr, stack.data()), -1);
    EXPECT_EQ(bl_tree_dfs(0, 0, head.data(), next.data(), post.data(), nullptr), -1);
}
