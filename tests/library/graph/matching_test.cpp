// Maximum matchings checked for validity and size, their search orders, and the seeded column orders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "graph_oracles.h"
#include "index_arrays.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// Both halves must describe the same pairs, each pair a stored entry; since each half holds one partner
// per line, consistency also rules out a line used twice. Returns the number of pairs.
int checked_matching_size(const bl_matrix* A, const bl_index* match) {
    const bl_index m = A->rows, n = A->cols;
    // The first m entries of match name each row's column and the next n each column's row,
    // negative for no partner. The loop goes by rows, so a column naming a row that does not name
    // it back escapes it; the separate column count exposes that case.
    int row_pairs = 0, col_pairs = 0;
    for (bl_index i = 0; i < m; ++i) {
        const bl_index j = match[i];
        if (j < 0) continue;
        ++row_pairs;
        EXPECT_LT(j, n);
        // Such an index has already failed the test; going on would read match beyond its m + n
        // entries.
        if (j >= n) continue;
        EXPECT_EQ(match[m + j], i) << "row " << i << " and column " << j << " disagree";
        EXPECT_TRUE(has_entry(A, i, j)) << "pair (" << i << "," << j << ") is not stored";
    }
    for (bl_index j = 0; j < n; ++j)
        if (match[m + j] >= 0) ++col_pairs;
    EXPECT_EQ(row_pairs, col_pairs);
    return row_pairs;
}

// ASSERT_TRUE needs a void function, so a null result is recorded as a failure here and an empty
// vector is returned instead of reading through the null pointer.
std::vector<bl_index> matching_of(const bl_matrix* A, bl_index seed) {
    IndexArray M(bl_max_transversal(A, seed));
    EXPECT_TRUE(M);
    return M ? as_vector(M.get(), A->rows + A->cols) : std::vector<bl_index>{};
}

// Seed 0 searches the columns in natural order, -1 in reverse, and the others in shuffled orders.
// The order may change which lines are matched, but not how many.
const bl_index seeds[] = {0, -1, 1, 7, 123456};

}  // namespace

TEST(MaxTransversal, RandomPatternsGetValidMatchingsOfMaximumSizeAndStayUnchanged) {
    const struct { bl_index m, n; } shapes[] = {{8, 8}, {12, 7}, {7, 12}, {20, 20}, {25, 14}, {1, 6}, {6, 1}};
    for (const auto& shape : shapes)
        for (double density : {0.05, 0.12, 0.3})
            for (uint32_t matrix_seed = 1; matrix_seed <= 4; ++matrix_seed) {
                Matrix A = random_sparse(shape.m, shape.n, density, matrix_seed, false);
                Matrix before = copy_matrix(A.get());
                const int rank = max_matching_size(A.get());
                for (bl_index seed : seeds) {
                    SCOPED_TRACE(testing::Message() << shape.m << "x" << shape.n << " density " << density << " matrix "
                                                    << matrix_seed << " seed " << seed);
                    IndexArray M(bl_max_transversal(A.get(), seed));
                    ASSERT_TRUE(M);
                    EXPECT_EQ(checked_matching_size(A.get(), M.get()), rank);
                    EXPECT_SAME_MATRIX(A.get(), before.get());
                }
            }
}

TEST(MaxTransversal, FixturesReachTheirKnownStructuralRanks) {
    const struct {
        const char* name;
        int rank;
    } cases[] = {{"kepner_gilbert.mtx", 6}, {"fmm_row3x4.mtx", 1}, {"jl_test11x12.mtx", 4}, {"bp1400.mtx", -1}};
    for (const auto& c : cases) {
        Matrix A = read_fixture(c.name);
        ASSERT_TRUE(A) << c.name;
        const int rank = c.rank >= 0 ? c.rank : max_matching_size(A.get());
        // For the fixtures with a written rank this checks the oracle itself, on which the random
        // patterns above rely.
        EXPECT_EQ(max_matching_size(A.get()), rank) << c.name;
        for (bl_index seed : seeds) {
            IndexArray M(bl_max_transversal(A.get(), seed));
            ASSERT_TRUE(M) << c.name;
            EXPECT_EQ(checked_matching_size(A.get(), M.get()), rank) << c.name << " seed " << seed;
        }
    }
}

TEST(MaxTransversal, FullLeadingDiagonalIsMatchedToItselfWithoutSearching) {
    Matrix square = make_matrix(4, 4, {{0, 0, 1}, {2, 0, 1}, {1, 1, 1}, {0, 2, 1}, {2, 2, 1}, {3, 3, 1}, {1, 3, 1}});
    // Counting starts once the matrix is built. Seed 5 would call for a shuffled column order, so
    // a single allocation shows that neither that order nor any search workspace was created.
    reset_allocations();
    EXPECT_EQ(matching_of(square.get(), 5), (std::vector<bl_index>{0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(allocations(), 1) << "only the result is allocated";

    Matrix wide = make_matrix(2, 4, {{0, 0, 1}, {1, 1, 1}, {0, 3, 1}, {1, 2, 1}});
    EXPECT_EQ(matching_of(wide.get(), 0), (std::vector<bl_index>{0, 1, 0, 1, -1, -1}));
}

TEST(MaxTransversal, MatricesWithoutEntriesAreLeftUnmatched) {
    for (const auto& size : std::vector<std::pair<bl_index, bl_index>>{{3, 4}, {4, 3}, {0, 3}, {3, 0}, {0, 0}}) {
        Matrix A = make_matrix(size.first, size.second, {});
        // With 3 rows and 4 columns this is seven times -1. The 0-by-0 case expects an array of
        // length zero, since matching_of reports null as a failure.
        EXPECT_EQ(matching_of(A.get(), 0), std::vector<bl_index>(size.first + size.second, -1));
    }
}

TEST(MaxTransversal, CheapAssignmentTakesTheFirstFreeRow) {
    // Column 1 stores row 0 before row 1.
    Matrix A = make_matrix(2, 2, {{1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, false);
    EXPECT_EQ(matching_of(A.get(), 0), (std::vector<bl_index>{1, 0, 1, 0}));
}

TEST(MaxTransversal, SeedDecidesWhichColumnIsLeftUnmatched) {
    // Columns 0 and 1 compete for row 0 alone; whichever is searched first wins it.
    Matrix A = make_matrix(3, 3, {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {2, 2, 1}}, false);
    // Under seed 0 column 0 takes row 0, column 1 finds nothing, and column 2 takes row 1, its
    // first entry. Under -1 column 1 comes before column 0 and takes row 0 instead.
    EXPECT_EQ(matching_of(A.get(), 0), (std::vector<bl_index>{0, 2, -1, 0, -1, 1}));
    EXPECT_EQ(matching_of(A.get(), -1), (std::vector<bl_index>{1, 2, -1, -1, 0, 1}));
}

TEST(MaxTransversal, WideMatrixIsMatchedThroughItsTransposeInTheSameLayout) {
    Matrix A = read_fixture("fmm_row3x4.mtx");
    ASSERT_TRUE(A);
    // The three row entries come first, so the 0 at index 3 is column 0's partner. Had the result
    // kept the transpose's layout, with four entries in front, that 0 would stand at index 4.
    EXPECT_EQ(matching_of(A.get(), 0), (std::vector<bl_index>{0, -1, -1, 0, -1, -1, -1}));
    EXPECT_EQ(matching_of(A.get(), -1), (std::vector<bl_index>{0, -1, -1, 0, -1, -1, -1}));
}

TEST(MaxTransversal, RepeatedDiagonalEntryDoesNotStandInForAMissingOne) {
    // Two diagonal entries equal the matrix size, yet (1,1) is absent, so counting entries alone
    // would wrongly report a full diagonal.
    Matrix twice = make_matrix(2, 2, {{0, 0, 1}, {0, 0, 2}});
    EXPECT_EQ(matching_of(twice.get(), 0), (std::vector<bl_index>{0, -1, 0, -1}));

    // Again three diagonal entries for three columns, but at only two positions. Columns 1 and 2
    // both depend on row 1, and row 2 is empty, so two pairs are the most possible.
    Matrix A = make_matrix(3, 3, {{0, 0, 1}, {0, 0, 1}, {1, 1, 1}, {1, 2, 1}});
    IndexArray M(bl_max_transversal(A.get(), 0));
    ASSERT_TRUE(M);
    EXPECT_EQ(checked_matching_size(A.get(), M.get()), 2);
}

TEST(MaxTransversal, RefusesNullTripletAndUncountableMatrices) {
    Matrix T(bl_matrix_new(2, 2, 4, 1, 1));
    ASSERT_TRUE(T);
    EXPECT_EQ(bl_max_transversal(nullptr, 0), nullptr);
    EXPECT_EQ(bl_max_transversal(T.get(), 0), nullptr);
    // Rows cost nothing to store, but one result entry per row and column would not be countable.
    Matrix huge(bl_matrix_new(BL_INDEX_MAX, 2, 1, 0, 0));
    ASSERT_TRUE(huge);
    // Zero column pointers make both columns empty and the matrix well formed, which leaves the
    // BL_INDEX_MAX + 2 result entries as the reason to refuse it.
    huge->colptr[0] = huge->colptr[1] = huge->colptr[2] = 0;
    EXPECT_EQ(bl_max_transversal(huge.get(), 0), nullptr);
}

TEST(MaxTransversal, AugmentingPathThroughAMillionColumnsNeedsNoCallStack) {
    // Column j holds rows j and j+1, the last column row 0 alone: every column but the last takes its
    // diagonal cheaply, and the last column's search must walk the whole chain to the free row n-1.
    const bl_index n = 1000000;
    Matrix A = chain_closed_by_corner(n);
    IndexArray M(bl_max_transversal(A.get(), 0));
    ASSERT_TRUE(M);
    // With n = 3 the columns hold rows {0,1}, {1,2} and {0}. Column 2 takes row 0 from column 0,
    // which moves to row 1 and pushes column 1 to row 2. One flag gathers the comparisons, so a
    // failure is reported once and not up to a million times.
    bool shifted = M.get()[n + n - 1] == 0;
    for (bl_index j = 0; j + 1 < n; ++j) shifted = shifted && M.get()[n + j] == j + 1;
    EXPECT_TRUE(shifted);
}

TEST(RandomPerm, SeedZeroIsTheIdentityAndMinusOneTheReverse) {
    EXPECT_EQ(bl_random_perm(5, 0), nullptr);
    IndexArray reverse(bl_random_perm(5, -1));
    ASSERT_TRUE(reverse);
    EXPECT_EQ(as_vector(reverse.get(), 5), (std::vector<bl_index>{4, 3, 2, 1, 0}));
    for (bl_index seed : {-1, 3}) {
        IndexArray empty(bl_random_perm(0, seed));
        EXPECT_TRUE(empty) << "an empty order is still an array, not the identity's null";
    }
}

TEST(RandomPerm, OtherSeedsGiveShufflesThatRepeatForTheSameSeed) {
    const bl_index n = 50;
    std::vector<std::vector<bl_index>> shuffles;
    for (bl_index seed : {1, 2, 12345, -7, BL_INDEX_MAX}) {
        IndexArray p(bl_random_perm(n, seed)), again(bl_random_perm(n, seed));
        ASSERT_TRUE(p && again);
        EXPECT_TRUE(is_permutation(p.get(), n)) << "seed " << seed;
        EXPECT_EQ(as_vector(p.get(), n), as_vector(again.get(), n)) << "seed " << seed;
        shuffles.push_back(as_vector(p.get(), n));
    }
    for (size_t a = 0; a < shuffles.size(); ++a)
        for (size_t b = a + 1; b < shuffles.size(); ++b) EXPECT_NE(shuffles[a], shuffles[b]);
    // The generator is the library's own, so a seed gives this order on every platform.
    IndexArray pinned(bl_random_perm(8, 1));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(as_vector(pinned.get(), 8), (std::vector<bl_index>{6, 7, 5, 4, 2, 0, 3, 1}));
}

TEST(RandomPerm, ShuffleLeavesTheProcessGeneratorAlone) {
    std::srand(11);
    const int expected = std::rand();
    // Restarting the sequence makes the next rand() return expected again, unless the shuffle drew
    // from it or reseeded it in between.
    std::srand(11);
    IndexArray p(bl_random_perm(100, 42));
    ASSERT_TRUE(p);
    EXPECT_EQ(std::rand(), expected);
}
