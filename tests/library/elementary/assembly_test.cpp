// Triplet assembly, compression, duplicate merging and the prefix sum.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// Starts at 0 by 0 with room for one entry, so the dimensions and capacity a test sees result from
// its own adds. With values false the matrix is a pattern. Failure throws because the ASSERT
// macros only work in functions returning void.
Matrix new_triplet(bool values = true) {
    Matrix T(bl_matrix_new(0, 0, 1, values, 1));
    if (!T) throw std::runtime_error("out of memory");
    return T;
}

// Compares only where entries are nonzero, not how large they are. This suits patterns, where a
// dense copy counts a repeated position as 2 and a merged one as 1.
bool same_positions(const Dense& A, const Dense& B) {
    if (A.rows != B.rows || A.cols != B.cols) return false;
    for (size_t k = 0; k < A.a.size(); ++k)
        if ((A.a[k] != 0) != (B.a[k] != 0)) return false;
    return true;
}

// A triplet matrix of random entries, some positions repeated.
Matrix random_triplet(bl_index m, bl_index n, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<bl_index> row(0, m - 1), col(0, n - 1);
    std::uniform_real_distribution<double> value(-1, 1);
    Matrix T = new_triplet();
    for (int k = 0; k < count; ++k) {
        const bl_index i = row(rng), j = col(rng);
        // Every fifth draw is added twice at the same position with a fresh value, so duplicates
        // are certain whatever the seed. A count of 90 gives 18 repeats and 108 triplets.
        const int repeats = k % 5 == 0 ? 2 : 1;
        for (int r = 0; r < repeats; ++r)
            if (!bl_triplet_add(T.get(), i, j, value(rng))) throw std::runtime_error("add failed");
    }
    // Must come after the adds, which raise the dimensions only as far as the indices drawn.
    T->rows = m;  // the dimensions may exceed the largest index added
    T->cols = n;
    return T;
}

}  // namespace

// Counts {3, 0, 2} become starts {0, 3, 3} plus the total 5 in the extra last slot. The counts are
// then overwritten by the same starts, ready to serve as the next free slot of each column. The -9
// filling would expose any pointer left unwritten.
TEST(PrefixSum, TurnsCountsIntoPointersAndLeavesCursorsInTheCounts) {
    bl_index p[4] = {-9, -9, -9, -9};
    bl_index c[3] = {3, 0, 2};

    EXPECT_EQ(bl_prefix_sum(p, c, 3), 5.0);

    EXPECT_EQ(std::vector<bl_index>(p, p + 4), (std::vector<bl_index>{0, 3, 3, 5}));
    EXPECT_EQ(std::vector<bl_index>(c, c + 3), (std::vector<bl_index>{0, 3, 3}));
}

TEST(PrefixSum, OfNoCountsIsZeroAndNullArraysOrNegativeCountsAreRefused) {
    bl_index p[1] = {7};
    bl_index c[1] = {4};
    // With n = 0 the one pointer p[0] is still written, so an empty matrix gets a valid closing
    // pointer.
    EXPECT_EQ(bl_prefix_sum(p, c, 0), 0.0);
    EXPECT_EQ(p[0], 0);

    // Puts the marker back, since the call above cleared it; the checks at the end rely on it to
    // show that refused calls write nothing.
    p[0] = 7;
    EXPECT_EQ(bl_prefix_sum(nullptr, c, 1), -1.0);
    EXPECT_EQ(bl_prefix_sum(p, nullptr, 1), -1.0);
    // p[n] lies before the array for a negative n.
    bl_index guarded[3] = {5, 7, 5};
    // Passing the middle element keeps p[-1] inside the array, so a stray write would change one
    // of the 5s instead of unrelated memory.
    EXPECT_EQ(bl_prefix_sum(guarded + 1, c, -1), -1.0);
    EXPECT_EQ(std::vector<bl_index>(guarded, guarded + 3), (std::vector<bl_index>{5, 7, 5}));
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(c[0], 4);
}

TEST(TripletAdd, DimensionsGrowToCoverTheIndicesAndNeverShrink) {
    Matrix T(bl_matrix_new(0, 0, 1, 1, 1));

    // Index (5,7) needs 6 rows and 8 columns, as indices count from 0.
    ASSERT_EQ(bl_triplet_add(T.get(), 5, 7, 1.5), 1);
    EXPECT_EQ(T->rows, 6);
    EXPECT_EQ(T->cols, 8);
    ASSERT_EQ(bl_triplet_add(T.get(), 0, 0, 2.5), 1);
    EXPECT_EQ(T->rows, 6);
    EXPECT_EQ(T->cols, 8);

    // In triplet form colptr holds the column index of each entry, not column starts, so entry 1
    // reads back as row 0, column 0.
    ASSERT_EQ(T->triplet_nnz, 2);
    EXPECT_EQ(T->rowind[1], 0);
    EXPECT_EQ(T->colptr[1], 0);
    EXPECT_EQ(T->values[1], 2.5);
}

// The first add fits the initial capacity of 1, the second doubles it to 2, the third to 4, the
// fourth still fits and the fifth doubles it to 8.
TEST(TripletAdd, CapacityDoublesFromOneAsEntriesArrive) {
    Matrix T = new_triplet();
    std::vector<bl_index> capacities;

    for (bl_index k = 0; k < 5; ++k) {
        ASSERT_EQ(bl_triplet_add(T.get(), k, k, k), 1);
        capacities.push_back(T->nzmax);
    }

    EXPECT_EQ(capacities, (std::vector<bl_index>{1, 2, 4, 4, 8}));
    // The entry at (0,0) has value 0, which the dense check below cannot tell from a missing one;
    // the count shows that it was stored.
    EXPECT_EQ(T->triplet_nnz, 5);
    const Dense D = to_dense(T.get());
    for (bl_index k = 0; k < 5; ++k) EXPECT_EQ(D.at(k, k), k);
}

TEST(TripletAdd, RefusesWhatItCannotStoreAndLeavesTheMatrixUnchanged) {
    Matrix T = new_triplet();
    ASSERT_EQ(bl_triplet_add(T.get(), 1, 2, 3.0), 1);
    Matrix before = copy_matrix(T.get());
    // A matrix in compressed form, where colptr holds column starts and a single entry cannot
    // simply be appended.
    Matrix compressed = make_matrix(3, 3, {{0, 0, 1}});

    EXPECT_EQ(bl_triplet_add(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(bl_triplet_add(compressed.get(), 0, 0, 1), 0);
    EXPECT_EQ(bl_triplet_add(T.get(), -1, 0, 1), 0);
    EXPECT_EQ(bl_triplet_add(T.get(), 0, -1, 1), 0);
    // The dimension i+1 or j+1 would not be representable.
    EXPECT_EQ(bl_triplet_add(T.get(), BL_INDEX_MAX, 0, 1), 0);
    EXPECT_EQ(bl_triplet_add(T.get(), 0, BL_INDEX_MAX, 1), 0);

    EXPECT_SAME_MATRIX(T.get(), before.get());
    EXPECT_EQ(T->nzmax, before->nzmax);
}

TEST(TripletAdd, RefusesAFullMatrixWhoseCapacityCannotDouble) {
    // A trimmed empty triplet matrix has capacity 0, which doubling would never enlarge.
    Matrix T = new_triplet();
    // With no entries stored, the capacity can really drop to 0.
    ASSERT_EQ(bl_matrix_resize(T.get(), 0), 1);
    ASSERT_EQ(T->nzmax, 0);
    EXPECT_EQ(bl_triplet_add(T.get(), 0, 0, 1), 0);
    EXPECT_EQ(T->triplet_nnz, 0);
    EXPECT_EQ(T->rows, 0);

    // A full matrix whose doubled capacity would not fit in bl_index; the add must refuse before
    // touching the (here deliberately tiny) arrays.
    bl_index colptr[1] = {0}, rowind[1] = {0};
    double values[1] = {0};
    // The entry count equals the capacity, so the matrix is full and the add has to grow it. Twice
    // BL_INDEX_MAX / 2 + 1 is one more than BL_INDEX_MAX. The struct is a plain local over local
    // arrays, so it must not be handed to a Matrix, which would free it.
    bl_matrix huge{BL_INDEX_MAX / 2 + 1, 4, 4, colptr, rowind, values, BL_INDEX_MAX / 2 + 1};
    EXPECT_EQ(bl_triplet_add(&huge, 0, 0, 1), 0);
    EXPECT_EQ(huge.nzmax, BL_INDEX_MAX / 2 + 1);
    EXPECT_EQ(huge.triplet_nnz, BL_INDEX_MAX / 2 + 1);
}

TEST(TripletAdd, AFailedGrowthKeepsEntriesAndCapacity) {
    // Growth resizes three arrays; whichever request fails, the matrix keeps what it had.
    for (long k = 1; k <= 3; ++k) {
        Matrix T = new_triplet();
        ASSERT_EQ(bl_triplet_add(T.get(), 2, 1, 4.0), 1);
        // The second entry brings the capacity to 2 and fills it, so the add under test cannot
        // succeed without growing.
        ASSERT_EQ(bl_triplet_add(T.get(), 0, 3, 5.0), 1);
        Matrix before = copy_matrix(T.get());
        // Taken after the copy is made, so that only blocks leaked by the failing add could change
        // the count.
        const long live = live_blocks();

        // Armed only now, so that k counts the requests of the next add and not those of the
        // setup.
        fail_allocation(k);
        const int added = bl_triplet_add(T.get(), 1, 1, 6.0);
        // Without this check a k beyond the number of requests would go unnoticed as a run in
        // which nothing failed.
        const bool served = failure_injected();
        // Injection ends before the assertions, whose helpers may allocate too.
        reset_allocations();

        EXPECT_TRUE(served) << "request " << k;
        EXPECT_EQ(added, 0) << "request " << k;
        EXPECT_SAME_MATRIX(T.get(), before.get()) << "request " << k;
        EXPECT_EQ(T->nzmax, 2) << "request " << k;
        EXPECT_EQ(live_blocks(), live);
        ASSERT_EQ(bl_triplet_add(T.get(), 1, 1, 6.0), 1) << "the matrix stays usable";
    }
}

// The 9.0 passed to each add has nowhere to go in a pattern and is ignored; only the positions
// reach the compressed matrix.
TEST(TripletAdd, APatternAcceptsEntriesWithoutValues) {
    Matrix T = new_triplet(false);
    ASSERT_EQ(bl_triplet_add(T.get(), 1, 0, 9.0), 1);
    ASSERT_EQ(bl_triplet_add(T.get(), 0, 2, 9.0), 1);

    Matrix C(bl_triplet_compress(T.get()));

    ASSERT_TRUE(C);
    EXPECT_EQ(C->values, nullptr);
    // A triplet_nnz of -1 marks the compressed form; zero or more is the entry count of a triplet
    // matrix.
    EXPECT_EQ(C->triplet_nnz, -1);
    EXPECT_EQ(column_rows(C.get(), 0), std::vector<bl_index>{1});
    EXPECT_EQ(column_rows(C.get(), 2), std::vector<bl_index>{0});
}

// Column 0 receives rows 2, 0, 2 with values 1, 2, 3. Merging adds the 3 to the first entry of row
// 2, leaving rows 2, 0 with values 4, 2, so the place of the first occurrence is kept and nothing
// gets sorted.
TEST(TripletCompress, KeepsTripletOrderWithinColumnsAndMergingSumsRepeatedRows) {
    Matrix T = new_triplet();
    for (const Entry& e : std::vector<Entry>{{2, 0, 1}, {1, 1, 7}, {0, 0, 2}, {2, 0, 3}})
        ASSERT_EQ(bl_triplet_add(T.get(), e.row, e.col, e.value), 1);
    Matrix before = copy_matrix(T.get());

    Matrix C(bl_triplet_compress(T.get()));

    ASSERT_TRUE(C);
    EXPECT_SAME_MATRIX(T.get(), before.get());
    EXPECT_EQ(C->rows, 3);
    EXPECT_EQ(C->cols, 2);
    // Compression reserves one slot per triplet, duplicates included; the merge below trims this
    // to the 3 entries left.
    EXPECT_EQ(C->nzmax, 4);
    EXPECT_EQ(column_rows(C.get(), 0), (std::vector<bl_index>{2, 0, 2}));
    EXPECT_EQ(column_values(C.get(), 0), (std::vector<double>{1, 2, 3}));

    ASSERT_EQ(bl_sum_duplicates(C.get()), 1);

    EXPECT_EQ(column_rows(C.get(), 0), (std::vector<bl_index>{2, 0}));
    EXPECT_EQ(column_values(C.get(), 0), (std::vector<double>{4, 2}));
    EXPECT_EQ(column_rows(C.get(), 1), std::vector<bl_index>{1});
    EXPECT_EQ(C->nzmax, 3);
}

// The capacity of 5 asked for here is not carried over: the result is sized by the entries, with 1
// as the least. Four columns need five pointers, all 0.
TEST(TripletCompress, AnEmptyTripletMatrixGivesEmptyColumnsOfCapacityOne) {
    Matrix T(bl_matrix_new(3, 4, 5, 1, 1));

    Matrix C(bl_triplet_compress(T.get()));

    ASSERT_TRUE(C);
    EXPECT_EQ(C->nzmax, 1);
    EXPECT_EQ(std::vector<bl_index>(C->colptr, C->colptr + 5), std::vector<bl_index>(5, 0));
}

TEST(TripletCompress, CompressedThenMergedEqualsTheSumOfTheTriplets) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        Matrix T = random_triplet(17, 11, 90, seed);

        Matrix C(bl_triplet_compress(T.get()));
        ASSERT_TRUE(C);
        // Nothing is merged during compression, so the last pointer still counts every triplet.
        EXPECT_EQ(C->colptr[C->cols], T->triplet_nnz);
        ASSERT_EQ(bl_sum_duplicates(C.get()), 1);

        EXPECT_EQ(C->rows, 17);
        EXPECT_EQ(C->cols, 11);
        EXPECT_FALSE(has_duplicates(C.get()));
        EXPECT_EQ(C->nzmax, C->colptr[C->cols]);
        // The merged values are floating-point sums of repeated entries, hence a tiny tolerance in
        // place of exact equality.
        EXPECT_LE(max_abs_difference(to_dense(C.get()), to_dense(T.get())), 1e-15);
    }
}

// Five stored positions shrink to three: rows 3, 1, 3 become 3, 1 and rows 2, 2 become 2, with no
// values array to add up.
TEST(SumDuplicates, MergesAPatternWithoutValues) {
    Matrix A = make_matrix(4, 2, {{3, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 1, 0}, {2, 1, 0}}, false);

    ASSERT_EQ(bl_sum_duplicates(A.get()), 1);

    EXPECT_EQ(A->values, nullptr);
    EXPECT_EQ(column_rows(A.get(), 0), (std::vector<bl_index>{3, 1}));
    EXPECT_EQ(column_rows(A.get(), 1), std::vector<bl_index>{2});
    EXPECT_EQ(A->nzmax, 3);
}

// Row 1 occurs in all three columns, but only its two entries in column 2 combine, 3 + 4 = 7. What
// the merge remembers about a row must therefore not carry over from one column to the next.
TEST(SumDuplicates, RowsRepeatedInDifferentColumnsAreNotMerged) {
    Matrix A = make_matrix(3, 3, {{1, 0, 1}, {1, 1, 2}, {1, 2, 3}, {1, 2, 4}});

    ASSERT_EQ(bl_sum_duplicates(A.get()), 1);

    EXPECT_EQ(std::vector<bl_index>(A->colptr, A->colptr + 4), (std::vector<bl_index>{0, 1, 2, 3}));
    EXPECT_EQ(column_values(A.get(), 2), std::vector<double>{7});
}

TEST(SumDuplicates, RefusesATripletMatrixAndNull) {
    Matrix T = new_triplet();
    ASSERT_EQ(bl_triplet_add(T.get(), 0, 0, 1), 1);
    // The same position twice gives the merge something to do, so an unchanged matrix proves the
    // refusal.
    ASSERT_EQ(bl_triplet_add(T.get(), 0, 0, 1), 1);
    Matrix before = copy_matrix(T.get());

    EXPECT_EQ(bl_sum_duplicates(T.get()), 0);
    EXPECT_EQ(bl_sum_duplicates(nullptr), 0);
    EXPECT_EQ(bl_triplet_compress(nullptr), nullptr);
    Matrix compressed = make_matrix(2, 2, {{0, 0, 1}});
    EXPECT_EQ(bl_triplet_compress(compressed.get()), nullptr);

    EXPECT_SAME_MATRIX(T.get(), before.get());
}

TEST(SumDuplicates, AFailedWorkspaceChangesNothingAndAFailedTrimStillMerges) {
    for (bool values : {true, false}) {
        // Five entries at three distinct positions, so the merge always has two slots to give back
        // and reaches the trim.
        Matrix original = make_matrix(5, 3, {{4, 0, 1}, {0, 0, 2}, {4, 0, 3}, {2, 2, 4}, {2, 2, 5}}, values);
        const Dense expected = to_dense(original.get());
        // The in-place operation needs a fresh input per run: copies made before the sweep.
        std::vector<Matrix> inputs;
        for (int k = 0; k < 8; ++k) inputs.push_back(copy_matrix(original.get()));
        size_t next = 0;

        sweep_allocation_failures([&](long k) {
            // Stops a run that would index past the prepared copies. Inside a lambda, ASSERT
            // leaves only the lambda and not the whole test.
            ASSERT_LT(next, inputs.size());
            bl_matrix* A = inputs[next++].get();

            const int merged = bl_sum_duplicates(A);

            // Run 0 has no failure, run 1 fails the workspace request made before any entry moves,
            // and later runs fail the trim after merging. A return of 0 therefore does not tell
            // the caller that the matrix is unchanged.
            if (k == 0) {
                EXPECT_EQ(merged, 1);
                EXPECT_EQ(A->nzmax, 3);
            } else if (k == 1) {
                EXPECT_EQ(merged, 0);
                EXPECT_SAME_MATRIX(A, original.get()) << "workspace failure changes nothing";
            } else {
                EXPECT_EQ(merged, 0);
                EXPECT_EQ(A->colptr[A->cols], 3) << "merged although the trim failed";
                EXPECT_GE(A->nzmax, 3);
            }
            // A merged pattern counts each position once where the dense twin counted repeats.
            if (values || k == 1) {
                // Exact comparison is fine because the sums are small whole numbers, 1 + 3 = 4 and
                // 4 + 5 = 9.
                EXPECT_EQ(max_abs_difference(to_dense(A), expected), 0.0);
            } else {
                EXPECT_TRUE(same_positions(to_dense(A), expected));
            }
        });
    }
}
