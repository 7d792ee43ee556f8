// Column counts against the symbolic factor of A (upper triangle) and of A'A; the leaf test; row lists.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "brellis.h"
#include "index_arrays.h"
#include "matrices.h"
#include "matrix_assertions.h"
#include "symbolic_cholesky.h"

using namespace bl_test;

namespace {

std::vector<bl_index> counts_of(const bl_matrix* A, int ata) {
    IndexArray parent(bl_elimination_tree(A, ata));
    IndexArray post(parent ? bl_postorder(parent.get(), A->cols) : nullptr);
    IndexArray counts(post ? bl_column_counts(A, parent.get(), post.get(), ata) : nullptr);
    EXPECT_TRUE(counts);
    return counts ? as_vector(counts.get(), A->cols) : std::vector<bl_index>();
}

// The four arrays of the leaf test, each one entry per node.
struct LeafWork {
    std::vector<bl_index> first, maxfirst, prevleaf, ancestor;
    bl_index test(bl_index i, bl_index j, int* jleaf) {
        return bl_leaf_test(i, j, first.data(), maxfirst.data(), prevleaf.data(), ancestor.data(), jleaf);
    }
};

}  // namespace

TEST(ColumnCounts, MatchTheSymbolicFactorOfTheSymmetricMatrix) {
    struct Case {
        std::string name;
        Matrix A;
    };
    std::vector<Case> cases;
    cases.push_back({"2D grid", laplacian_2d(7, 5)});
    cases.push_back({"3D grid", laplacian_3d(4, 3, 3)});
    for (uint32_t seed = 1; seed <= 6; ++seed)
        cases.push_back({"random " + std::to_string(seed), random_spd(35, 0.03 * seed, seed)});
    cases.push_back({"fixture", read_fixture("bp1400.mtx")});
    cases.push_back({"unsymmetric fixture", read_fixture("ani1_nonsymm.mtx")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<bl_index> expected = SymbolicFactor(pattern_from_upper(c.A.get())).counts();
        Matrix upper = upper_triangle(c.A.get());

        EXPECT_EQ(counts_of(c.A.get(), 0), expected);
        EXPECT_EQ(counts_of(upper.get(), 0), expected);
    }
}

TEST(ColumnCounts, OfTheSimplestShapes) {
    const bl_index n = 5;
    std::vector<std::pair<bl_index, bl_index>> diagonal, full_upper, arrow;
    for (bl_index j = 0; j < n; ++j) {
        diagonal.push_back({j, j});
        arrow.push_back({j, j});
        if (j < n - 1) arrow.push_back({j, n - 1});
        for (bl_index i = 0; i <= j; ++i) full_upper.push_back({i, j});
    }

    EXPECT_EQ(counts_of(pattern_matrix(n, n, diagonal).get(), 0), (std::vector<bl_index>{1, 1, 1, 1, 1}));
    EXPECT_EQ(counts_of(pattern_matrix(n, n, full_upper).get(), 0), (std::vector<bl_index>{5, 4, 3, 2, 1}));
    EXPECT_EQ(counts_of(pattern_matrix(n, n, arrow).get(), 0), (std::vector<bl_index>{2, 2, 2, 2, 1}));
}

TEST(ColumnCounts, OfTheProductWithTheTransposeMatchItsSymbolicFactor) {
    std::vector<Matrix> cases;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        cases.push_back(random_sparse(50, 30, 0.03 * seed, seed, false));  // tall
        cases.push_back(random_sparse(15, 30, 0.04 * seed, seed, false));  // wide, empty columns likely
    }
    cases.push_back(read_fixture("jl_test11x12.mtx"));
    cases.push_back(read_fixture("smallmesh.mtx"));
    for (const Matrix& A : cases) {
        SCOPED_TRACE(std::to_string(A->rows) + "x" + std::to_string(A->cols));
        EXPECT_EQ(counts_of(A.get(), 1), SymbolicFactor(pattern_of_ata(A.get())).counts());
    }
}

TEST(ColumnCounts, OfTheProductWithTheTransposeHandleFullEmptyRowsAndEmptyColumns) {
    // Row 0 full, row 2 empty: the product is full.
    Matrix full_row = pattern_matrix(3, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}});
    // Column 1 empty: a root and a leaf with count 1; row 1 empty changes nothing.
    Matrix empty_column = pattern_matrix(3, 3, {{0, 0}, {2, 0}, {2, 2}});

    EXPECT_EQ(counts_of(full_row.get(), 1), (std::vector<bl_index>{4, 3, 2, 1}));
    EXPECT_EQ(counts_of(empty_column.get(), 1), (std::vector<bl_index>{2, 1, 1}));
}

TEST(ColumnCounts, TreatRowsBeyondAWideMatrixAsEmpty) {
    // Without ata the rows of A are its upper part; a 2-by-4 matrix has no rows 2 and 3 to read.
    Matrix wide = pattern_matrix(2, 4, {{0, 0}, {0, 2}, {1, 3}, {0, 3}});
    const std::vector<bl_index> expected = SymbolicFactor(pattern_from_upper(wide.get())).counts();

    EXPECT_EQ(counts_of(wide.get(), 0), expected);
}

TEST(ColumnCounts, RefuseMissingArgumentsAndServeEmptyMatrices) {
    Matrix A = laplacian_2d(2, 2);
    Matrix T(bl_matrix_new(2, 2, 4, 0, 1));
    Matrix empty = pattern_matrix(0, 0, {});
    const std::vector<bl_index> parent{1, 3, 3, -1}, post{0, 1, 2, 3};
    bl_index none = 0;

    EXPECT_EQ(bl_column_counts(nullptr, parent.data(), post.data(), 0), nullptr);
    EXPECT_EQ(bl_column_counts(T.get(), parent.data(), post.data(), 0), nullptr);
    EXPECT_EQ(bl_column_counts(A.get(), nullptr, post.data(), 0), nullptr);
    EXPECT_EQ(bl_column_counts(A.get(), parent.data(), nullptr, 1), nullptr);
    EXPECT_TRUE(IndexArray(bl_column_counts(empty.get(), &none, &none, 0)));
    EXPECT_TRUE(IndexArray(bl_column_counts(empty.get(), &none, &none, 1)));
}

TEST(LeafTest, FindsFirstAndLaterLeavesAndTheirCommonAncestor) {
    // Tree 0 -> 2, 1 -> 2, 2 -> 3, postorder 0 1 2 3; row 3 of L has entries in columns 0 and 1.
    LeafWork w{{0, 1, 0, 0}, std::vector<bl_index>(4, -1), std::vector<bl_index>(4, -1), {0, 1, 2, 3}};
    int jleaf = -7;

    EXPECT_EQ(w.test(3, 0, &jleaf), 3);
    EXPECT_EQ(jleaf, 1);
    w.ancestor[0] = 2;  // node 0 is done: it joins its parent's set
    EXPECT_EQ(w.test(3, 1, &jleaf), 2);
    EXPECT_EQ(jleaf, 2);
    EXPECT_EQ(w.prevleaf[3], 1);
    EXPECT_EQ(w.maxfirst[3], 1);
    // Node 2's first descendant (0) is not beyond the largest already seen for row 3: not a leaf.
    EXPECT_EQ(w.test(3, 2, &jleaf), -1);
    EXPECT_EQ(jleaf, 0);
}

TEST(LeafTest, CompressesThePathToTheRepresentative) {
    LeafWork w{{0, 1, 2, 3, 4}, std::vector<bl_index>(5, -1), {-1, -1, -1, -1, 0}, {1, 2, 3, 3, 4}};
    int jleaf = 0;

    EXPECT_EQ(w.test(4, 3, &jleaf), 3);

    EXPECT_EQ(jleaf, 2);
    EXPECT_EQ(w.ancestor, (std::vector<bl_index>{3, 3, 3, 3, 4}));
}

TEST(LeafTest, RejectsRowsNotBelowTheNodeAndMissingArraysWithoutChangingAnything) {
    LeafWork w{{0, 1, 2}, std::vector<bl_index>(3, -1), std::vector<bl_index>(3, -1), {0, 1, 2}};
    const LeafWork before = w;
    int jleaf = 5;

    EXPECT_EQ(w.test(1, 1, &jleaf), -1);
    EXPECT_EQ(jleaf, 0);
    EXPECT_EQ(w.test(0, 2, &jleaf), -1);
    EXPECT_EQ(std::tie(w.maxfirst, w.prevleaf, w.ancestor),
              std::tie(before.maxfirst, before.prevleaf, before.ancestor));
    jleaf = 5;
    EXPECT_EQ(bl_leaf_test(2, 0, nullptr, w.maxfirst.data(), w.prevleaf.data(), w.ancestor.data(), &jleaf), -1);
    EXPECT_EQ(w.test(2, 0, nullptr), -1);
    EXPECT_EQ(jleaf, 5);
}

TEST(AtaRowLists, ListEachRowUnderItsFirstColumnInPostorderWithEmptyRowsLast) {
    // A is 4-by-3: row 0 {1, 2}, row 1 {} , row 2 {0, 2}, row 3 {2}. Postorder 2 0 1.
    Matrix A = pattern_matrix(4, 3, {{2, 0}, {0, 1}, {0, 2}, {2, 2}, {3, 2}});
    Matrix AT(bl_matrix_transpose(A.get(), 0));
    ASSERT_TRUE(AT);
    const std::vector<bl_index> post{2, 0, 1};
    std::vector<bl_index> w(4 * 3 + 4 + 4, -1);
    bl_index* head = nullptr;
    bl_index* next = nullptr;

    bl_ata_row_lists(AT.get(), post.data(), w.data(), &head, &next);

    // Where in the workspace the lists lie is the operation's own choice; that they lie inside it is not.
    const auto inside = [&w](const bl_index* list) { return list >= w.data() && list + 4 <= w.data() + w.size(); };
    ASSERT_TRUE(inside(head) && inside(next));
    // Position 0 (column 2) gets rows 3, 2, 0 in decreasing order; position 3 holds the empty row.
    EXPECT_EQ(std::vector<bl_index>(head, head + 4), (std::vector<bl_index>{3, -1, -1, 1}));
    EXPECT_EQ(std::vector<bl_index>(next, next + 4), (std::vector<bl_index>{-1, -1, 0, 2}));
}
