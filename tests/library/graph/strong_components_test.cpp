// Strongly connected components: a partition into irreducible blocks in block upper triangular order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "brellis.h"
#include "graph_oracles.h"
#include "index_arrays.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// The blocks must partition the nodes, each in increasing order; every entry (i, j) must lie on or above
// the diagonal blocks once rows and columns are permuted alike; and every block must be strongly
// connected. Together these make the blocks exactly the components.
void expect_components(const bl_matrix* A, const bl_blocks* D) {
    const bl_index n = A->cols;
    // Checked first because the nodes serve as indices into block_of below. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    ASSERT_TRUE(is_permutation(D->row_perm, n));
    // Zero blocks are accepted for an empty matrix only; both bounds assertions then read the same
    // entry, which must be 0.
    ASSERT_GE(D->block_count, n > 0 ? 1 : 0);
    ASSERT_EQ(D->row_bounds[0], 0);
    ASSERT_EQ(D->row_bounds[D->block_count], n);
    std::vector<bl_index> block_of(static_cast<size_t>(n));
    for (bl_index b = 0; b < D->block_count; ++b) {
        // Strictly rising bounds from 0 to n cut row_perm into non-empty slices that together hold
        // every node once.
        ASSERT_LT(D->row_bounds[b], D->row_bounds[b + 1]) << "block " << b << " is empty";
        const std::vector<bl_index> nodes(D->row_perm + D->row_bounds[b], D->row_perm + D->row_bounds[b + 1]);
        EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end())) << "block " << b;
        EXPECT_TRUE(strongly_connected(A, nodes, nodes)) << "block " << b << " is reducible";
        // block_of inverts the partition, so that the entry check below can compare two nodes by
        // block number.
        for (bl_index node : nodes) block_of[node] = b;
    }
    // Entry (i, j) is the edge from j to i, so an edge may stay in its block or lead to an earlier
    // one. An edge to a later block would lie below the diagonal blocks.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            EXPECT_LE(block_of[A->rowind[p]], block_of[j])
                << "entry (" << A->rowind[p] << "," << j << ") lies below the diagonal blocks";
}

Matrix chain(bl_index n, bool closed) {
    std::vector<Entry> entries;
    // Entry (j+1, j) lets node j reach j+1. The closing entry (0, n-1) leads from the last node
    // back to the first, which turns n separate components into one.
    for (bl_index j = 0; j + 1 < n; ++j) entries.push_back({j + 1, j, 1});
    if (closed) entries.push_back({0, n - 1, 1});
    return make_matrix(n, n, entries, false);
}

}  // namespace

TEST(StrongComponents, RandomSquarePatternsSplitIntoIrreducibleBlocksInUpperTriangularOrder) {
    for (bl_index n : {1, 6, 15, 40})
        for (double density : {0.03, 0.08, 0.2})
            for (uint32_t seed = 1; seed <= 4; ++seed) {
                SCOPED_TRACE(testing::Message() << "n " << n << " density " << density << " seed " << seed);
                Matrix A = random_sparse(n, n, density, seed);
                Matrix before = copy_matrix(A.get());
                Blocks D(bl_strong_components(A.get()));
                ASSERT_TRUE(D);
                expect_components(A.get(), D.get());
                EXPECT_SAME_MATRIX(A.get(), before.get()) << "column pointers not restored";
            }
}

TEST(StrongComponents, FixturesWithTheirMatchingOnTheDiagonalHaveTheirKnownBlocks) {
    const struct {
        const char* name;
        bl_index blocks;
        bl_index largest;
    } cases[] = {{"bp1400.mtx", 403, 372}, {"nist_ex1.mtx", 5, 1}};
    for (const auto& c : cases) {
        Matrix A = read_fixture(c.name);
        ASSERT_TRUE(A) << c.name;
        // The fixture as stored is checked for a valid partition only; the known block counts
        // belong to the permuted matrix, since moving columns changes the graph.
        Blocks raw(bl_strong_components(A.get()));
        ASSERT_TRUE(raw) << c.name;
        expect_components(A.get(), raw.get());
        // Column q[i] is the one matched to row i, so A(:,q) has a zero-free diagonal.
        IndexArray match(bl_max_transversal(A.get(), 0));
        ASSERT_TRUE(match) << c.name;
        // The row half comes first in match, so its pointer serves directly as the column
        // permutation. That requires every row to be matched, as a -1 would name no column.
        Matrix matched(bl_matrix_permute(A.get(), nullptr, match.get(), 0));
        ASSERT_TRUE(matched) << c.name;
        Blocks D(bl_strong_components(matched.get()));
        ASSERT_TRUE(D) << c.name;
        expect_components(matched.get(), D.get());
        EXPECT_EQ(D->block_count, c.blocks) << c.name;
        // For nist_ex1, five blocks with a largest size of 1 mean five nodes and a matched matrix
        // that can be permuted to triangular form.
        bl_index largest = 0;
        for (bl_index b = 0; b < D->block_count; ++b)
            largest = std::max(largest, D->row_bounds[b + 1] - D->row_bounds[b]);
        EXPECT_EQ(largest, c.largest) << c.name;
    }
}

TEST(StrongComponents, SmallPatternsGiveTheirExactBlocks) {
    // In the lower 2-by-2 case entry (1,0) makes node 0 reach node 1, so 1 comes first and the
    // order is {1, 0}. In the cycle case node 1 reaches 3 without a way back, so 3 forms block 0
    // and nodes 0 to 2 form block 1, with bounds 0, 1, 4.
    const struct {
        const char* label;
        bl_index n;
        std::vector<Entry> entries;
        std::vector<bl_index> row_perm;
        std::vector<bl_index> row_bounds;
    } cases[] = {
        {"no nodes", 0, {}, {}, {0}},
        {"no entries", 3, {}, {0, 1, 2}, {0, 1, 2, 3}},
        {"diagonal", 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, {0, 1, 2}, {0, 1, 2, 3}},
        {"upper triangular", 3, {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {0, 2, 1}}, {0, 1, 2}, {0, 1, 2, 3}},
        {"lower 2-by-2", 2, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {1, 0}, {0, 1, 2}},
        {"full 2-by-2", 2, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {0, 1}, {0, 2}},
        {"cycle 0 -> 1 -> 2 -> 0 reaching 3", 4, {{1, 0, 1}, {0, 2, 1}, {2, 1, 1}, {3, 1, 1}}, {3, 0, 1, 2}, {0, 1, 4}},
    };
    for (const auto& c : cases) {
        Matrix A = make_matrix(c.n, c.n, c.entries, false);
        Blocks D(bl_strong_components(A.get()));
        ASSERT_TRUE(D) << c.label;
        EXPECT_EQ(D->block_count + 1, static_cast<bl_index>(c.row_bounds.size())) << c.label;
        EXPECT_EQ(as_vector(D->row_perm, c.n), c.row_perm) << c.label;
        EXPECT_EQ(as_vector(D->row_bounds, D->block_count + 1), c.row_bounds) << c.label;
    }
}

TEST(StrongComponents, RefusesNullTripletAndNonSquareMatrices) {
    Matrix T(bl_matrix_new(2, 2, 4, 1, 1));
    Matrix tall = make_matrix(3, 2, {{0, 0, 1}, {2, 1, 1}});
    Matrix before = copy_matrix(tall.get());
    EXPECT_EQ(bl_strong_components(nullptr), nullptr);
    EXPECT_EQ(bl_strong_components(T.get()), nullptr);
    EXPECT_EQ(bl_strong_components(tall.get()), nullptr);
    EXPECT_SAME_MATRIX(tall.get(), before.get());
}

TEST(StrongComponents, MillionNodeChainsAreSearchedWithoutTheCallStack) {
    const bl_index n = 1000000;
    Matrix open = chain(n, false);
    Blocks D(bl_strong_components(open.get()));
    ASSERT_TRUE(D);
    EXPECT_EQ(D->block_count, n);
    // Node j reaches j+1 only, so the later nodes come first for the permuted chain to lie above the diagonal.
    bool reversed = true;
    for (bl_index k = 0; k < n; ++k) reversed = reversed && D->row_perm[k] == n - 1 - k;
    EXPECT_TRUE(reversed);

    Matrix closed = chain(n, true);
    Blocks E(bl_strong_components(closed.get()));
    ASSERT_TRUE(E);
    EXPECT_EQ(E->block_count, 1);
    // The closed chain is a single cycle, so one block spans all n nodes.
    EXPECT_EQ(E->row_bounds[1], n);
}
