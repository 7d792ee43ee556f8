// Block triangular decomposition: coarse sets by their defining ranks, fine blocks by reachability.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "brellis.h"
#include "graph_oracles.h"
#include "index_arrays.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

std::array<bl_index, 5> coarse(const bl_index* bounds) {
    return {bounds[0], bounds[1], bounds[2], bounds[3], bounds[4]};
}

// Position of each line in its permutation.
std::vector<bl_index> positions(const bl_index* perm, bl_index n) {
    std::vector<bl_index> at(static_cast<size_t>(n));
    for (bl_index k = 0; k < n; ++k) at[perm[k]] = k;
    return at;
}

// Block of each permuted position, from bounds that may include empty blocks.
std::vector<bl_index> block_of_positions(const bl_index* bounds, bl_index blocks, bl_index n) {
    std::vector<bl_index> block(static_cast<size_t>(n));
    for (bl_index b = 0; b < blocks; ++b)
        for (bl_index k = bounds[b]; k < bounds[b + 1]; ++k) block[k] = b;
    return block;
}

bool stored_diagonal(const bl_matrix* A, const bl_index* rows, const bl_index* cols, bl_index count) {
    for (bl_index k = 0; k < count; ++k)
        if (!has_entry(A, rows[k], cols[k])) return false;
    return true;
}

// Checks a decomposition against what the blocks mean, not against how they were found:
// - the sets have the sizes the structural rank r forces (#C0 = n - r, #R0 = m - r, matched sets paired),
//   and the matched pairs lie on stored entries;
// - with by_rank, membership itself: a column is in C0 or C1 exactly when some maximum matching leaves it
//   out (removing it keeps the rank), a row in R3 or R0 exactly when removing it keeps the rank;
// - no entry of R2 lies in C0 or C1, rows of R3 and R0 have entries only in C3;
// - the fine blocks tile the permuted matrix in block upper triangular form, the first and last being the
//   coarse end blocks, every square one strongly connected along its matched diagonal.
void expect_decomposition(const bl_matrix* A, const bl_blocks* D, bool by_rank) {
    const bl_index m = A->rows, n = A->cols;
    ASSERT_TRUE(is_permutation(D->row_perm, m));
    ASSERT_TRUE(is_permutation(D->col_perm, n));
    const bl_index* cr = D->coarse_rows;
    const bl_index* cc = D->coarse_cols;
    ASSERT_EQ(cr[0], 0);
    ASSERT_EQ(cc[0], 0);
    for (int s = 0; s < 4; ++s) {
        ASSERT_LE(cr[s], cr[s + 1]);
        ASSERT_LE(cc[s], cc[s + 1]);
    }
    ASSERT_EQ(cr[4], m);
    ASSERT_EQ(cc[4], n);
    const int rank = max_matching_size(A);
    EXPECT_EQ(cc[1], n - rank) << "#C0";
    EXPECT_EQ(m - cr[3], m - rank) << "#R0";
    EXPECT_EQ(cc[2] - cc[1], cr[1]) << "#C1 = #R1";
    EXPECT_EQ(cc[3] - cc[2], cr[2] - cr[1]) << "#C2 = #R2";
    EXPECT_EQ(cc[4] - cc[3], cr[3] - cr[2]) << "#C3 = #R3";
    EXPECT_TRUE(stored_diagonal(A, D->row_perm, D->col_perm + cc[1], cr[1])) << "R1-C1 matching";
    EXPECT_TRUE(stored_diagonal(A, D->row_perm + cr[1], D->col_perm + cc[2], cr[2] - cr[1])) << "R2-C2";
    EXPECT_TRUE(stored_diagonal(A, D->row_perm + cr[2], D->col_perm + cc[3], cr[3] - cr[2])) << "R3-C3";
    for (int s : {0, 1, 3})
        EXPECT_TRUE(std::is_sorted(D->col_perm + cc[s], D->col_perm + cc[s + 1])) << "column set " << s;
    EXPECT_TRUE(std::is_sorted(D->row_perm + cr[3], D->row_perm + m)) << "R0";

    const std::vector<bl_index> row_at = positions(D->row_perm, m), col_at = positions(D->col_perm, n);
    if (by_rank) {
        for (bl_index j = 0; j < n; ++j)
            EXPECT_EQ(max_matching_size(A, -1, j) == rank, col_at[j] < cc[2]) << "column " << j;
        for (bl_index i = 0; i < m; ++i)
            EXPECT_EQ(max_matching_size(A, i, -1) == rank, row_at[i] >= cr[2]) << "row " << i;
    }
    // Coarse regions: rows R1 | R2 | R3,R0 against columns C0,C1 | C2 | C3.
    auto row_region = [&](bl_index i) { return row_at[i] < cr[1] ? 0 : row_at[i] < cr[2] ? 1 : 2; };
    auto col_region = [&](bl_index j) { return col_at[j] < cc[2] ? 0 : col_at[j] < cc[3] ? 1 : 2; };
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            EXPECT_LE(row_region(A->rowind[p]), col_region(j)) << "entry (" << A->rowind[p] << "," << j << ")";

    const bl_index nb = D->block_count;
    const bl_index* rb = D->row_bounds;
    const bl_index* cb = D->col_bounds;
    ASSERT_EQ(rb[0], 0);
    ASSERT_EQ(cb[0], 0);
    ASSERT_EQ(rb[nb], m);
    ASSERT_EQ(cb[nb], n);
    for (bl_index b = 0; b < nb; ++b) {
        ASSERT_LE(rb[b], rb[b + 1]);
        ASSERT_LE(cb[b], cb[b + 1]);
    }
    const bool first = cc[2] > 0, last = cr[2] < m;
    if (first) {
        EXPECT_EQ(rb[1], cr[1]);
        EXPECT_EQ(cb[1], cc[2]);
    }
    if (last) {
        EXPECT_EQ(rb[nb - 1], cr[2]);
        EXPECT_EQ(cb[nb - 1], cc[3]);
    }
    for (bl_index b = first ? 1 : 0; b < nb - (last ? 1 : 0); ++b) {
        const bl_index size = rb[b + 1] - rb[b];
        EXPECT_GT(size, 0) << "square block " << b;
        EXPECT_EQ(cb[b + 1] - cb[b], size) << "square block " << b;
        const std::vector<bl_index> rows(D->row_perm + rb[b], D->row_perm + rb[b + 1]);
        const std::vector<bl_index> cols(D->col_perm + cb[b], D->col_perm + cb[b] + size);
        EXPECT_TRUE(strongly_connected(A, rows, cols)) << "square block " << b << " is reducible";
    }
    const std::vector<bl_index> row_block = block_of_positions(rb, nb, m), col_block = block_of_positions(cb, nb, n);
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            EXPECT_LE(row_block[row_at[A->rowind[p]]], col_block[col_at[j]])
                << "entry (" << A->rowind[p] << "," << j << ") below the fine blocks";
}

struct Expected {
    std::vector<bl_index> row_perm, col_perm;
    std::array<bl_index, 5> coarse_rows, coarse_cols;
    std::vector<bl_index> row_bounds, col_bounds;
};

void expect_exactly(const bl_blocks* D, bl_index m, bl_index n, const Expected& e) {
    EXPECT_EQ(as_vector(D->row_perm, m), e.row_perm);
    EXPECT_EQ(as_vector(D->col_perm, n), e.col_perm);
    EXPECT_EQ(coarse(D->coarse_rows), e.coarse_rows);
    EXPECT_EQ(coarse(D->coarse_cols), e.coarse_cols);
    ASSERT_EQ(D->block_count + 1, static_cast<bl_index>(e.row_bounds.size()));
    EXPECT_EQ(as_vector(D->row_bounds, D->block_count + 1), e.row_bounds);
    EXPECT_EQ(as_vector(D->col_bounds, D->block_count + 1), e.col_bounds);
}

}  // namespace

TEST(DmDecompose, RandomPatternsOfEveryShapeSplitIntoTheirCoarseSetsAndIrreducibleBlocks) {
    const struct { bl_index m, n; } shapes[] = {{8, 8}, {11, 7}, {7, 11}, {16, 16}, {12, 20}, {1, 4}, {4, 1}};
    for (const auto& shape : shapes)
        for (double density : {0.05, 0.12, 0.25})
            for (uint32_t matrix_seed = 1; matrix_seed <= 3; ++matrix_seed) {
                Matrix A = random_sparse(shape.m, shape.n, density, matrix_seed);
                Matrix before = copy_matrix(A.get());
                std::array<bl_index, 5> rows_at_seed0{}, cols_at_seed0{};
                for (bl_index seed : {0, -1, 5}) {
                    SCOPED_TRACE(testing::Message() << shape.m << "x" << shape.n << " density " << density << " matrix "
                                                    << matrix_seed << " seed " << seed);
                    Blocks D(bl_dm_decompose(A.get(), seed));
                    ASSERT_TRUE(D);
                    expect_decomposition(A.get(), D.get(), true);
                    EXPECT_SAME_MATRIX(A.get(), before.get());
                    if (seed == 0) {
                        rows_at_seed0 = coarse(D->coarse_rows);
                        cols_at_seed0 = coarse(D->coarse_cols);
                    }
                    EXPECT_EQ(coarse(D->coarse_rows), rows_at_seed0) << "coarse row sets depend on the seed";
                    EXPECT_EQ(coarse(D->coarse_cols), cols_at_seed0) << "coarse column sets depend on the seed";
                }
            }
}

TEST(DmDecompose, FixturesSplitAsTheirStructureRequires) {
    for (const char* name : {"kepner_gilbert.mtx", "jl_test11x12.mtx", "nist_ex1.mtx", "amgx12.mtx"}) {
        Matrix A = read_fixture(name);
        ASSERT_TRUE(A) << name;
        for (bl_index seed : {0, -1, 3}) {
            Blocks D(bl_dm_decompose(A.get(), seed));
            ASSERT_TRUE(D) << name;
            SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
            expect_decomposition(A.get(), D.get(), true);
        }
    }

    Matrix bp = read_fixture("bp1400.mtx");
    ASSERT_TRUE(bp);
    Blocks D(bl_dm_decompose(bp.get(), 0));
    ASSERT_TRUE(D);
    expect_decomposition(bp.get(), D.get(), false);
    EXPECT_EQ(D->block_count, 403);
    bl_index largest = 0;
    for (bl_index b = 0; b < D->block_count; ++b) largest = std::max(largest, D->row_bounds[b + 1] - D->row_bounds[b]);
    EXPECT_EQ(largest, 372);
}

TEST(DmDecompose, SmallPatternsGiveTheirExactDecomposition) {
    const struct {
        const char* label;
        bl_index m, n;
        std::vector<Entry> entries;
        Expected expected;
    } cases[] = {
        {"no lines", 0, 0, {}, {{}, {}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0}, {0}}},
        {"upper triangular with a full diagonal",
         3,
         3,
         {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}, {2, 2, 1}},
         {{0, 1, 2}, {0, 1, 2}, {0, 0, 3, 3, 3}, {0, 0, 0, 3, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}},
        {"strongly connected with a full diagonal",
         3,
         3,
         {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {0, 2, 1}},
         {{0, 1, 2}, {0, 1, 2}, {0, 0, 3, 3, 3}, {0, 0, 0, 3, 3}, {0, 3}, {0, 3}}},
        {"single entry (0,0) of a 2-by-2",
         2,
         2,
         {{0, 0, 1}},
         {{0, 1}, {1, 0}, {0, 0, 1, 1, 2}, {0, 1, 1, 2, 2}, {0, 0, 1, 2}, {0, 1, 2, 2}}},
        {"one full row over two empty ones",
         3,
         4,
         {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}},
         {{0, 1, 2}, {1, 2, 3, 0}, {0, 1, 1, 1, 3}, {0, 3, 4, 4, 4}, {0, 1, 3}, {0, 4, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Matrix A = make_matrix(c.m, c.n, c.entries);
        Blocks D(bl_dm_decompose(A.get(), 0));
        ASSERT_TRUE(D);
        expect_exactly(D.get(), c.m, c.n, c.expected);
        expect_decomposition(A.get(), D.get(), true);
    }
}

TEST(DmDecompose, RefusesNullAndTripletMatrices) {
    Matrix T(bl_matrix_new(2, 2, 4, 1, 1));
    EXPECT_EQ(bl_dm_decompose(nullptr, 0), nullptr);
    EXPECT_EQ(bl_dm_decompose(T.get(), 0), nullptr);
}

TEST(DmDecompose, MillionLineChainIsDecomposedWithoutTheCallStack) {
    // Column j holds rows j and j+1, the last column row 0: the matching needs one path through every
    // column, and the square part is a chain of a million single blocks.
    const bl_index n = 1000000;
    Matrix A = chain_closed_by_corner(n);
    Blocks D(bl_dm_decompose(A.get(), 0));
    ASSERT_TRUE(D);
    EXPECT_EQ(coarse(D->coarse_rows), (std::array<bl_index, 5>{0, 0, n, n, n}));
    EXPECT_EQ(coarse(D->coarse_cols), (std::array<bl_index, 5>{0, 0, 0, n, n}));
    EXPECT_EQ(D->block_count, n);
    EXPECT_TRUE(is_permutation(D->row_perm, n));
    EXPECT_TRUE(is_permutation(D->col_perm, n));
    EXPECT_TRUE(stored_diagonal(A.get(), D->row_perm, D->col_perm, n));
}
