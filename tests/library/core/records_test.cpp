// Matrix records, memory operations and finishing operations.
#include <gtest/gtest.h>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"

using namespace bl_test;

// A count below one is raised to one, so the caller still gets a block it can read and release.
// Release hands back null, so a pointer can be cleared in the same statement.
TEST(Memory, ZeroOrNegativeCountsAreServedAsOneElement) {
    for (bl_index n : {0, -1, -100}) {
        void* p = bl_mem_alloc(n, sizeof(double));
        void* z = bl_mem_zero_alloc(n, sizeof(double));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(*static_cast<double*>(z), 0.0);
        EXPECT_EQ(bl_mem_release(p), nullptr);
        EXPECT_EQ(bl_mem_release(z), nullptr);
    }
    EXPECT_EQ(bl_mem_release(nullptr), nullptr);
}

TEST(Memory, ByteCountsBeyondTheLimitAreRefusedAsTooLarge) {
    const long before = live_blocks();
    const size_t beyond = bl_mem_max_bytes() / 2 + 1;  // twice this is past the limit
    bl_clear_status();
    EXPECT_EQ(bl_mem_alloc(2, beyond), nullptr);
    EXPECT_EQ(bl_last_status(), BL_STATUS_TOO_LARGE);
    EXPECT_EQ(bl_mem_zero_alloc(2, beyond), nullptr);
    // Starts at 1 so that the 0 expected below must have been written by the refused resize. The
    // refusal returns the old pointer, which stays the caller's to release.
    int ok = 1;
    void* p = bl_mem_alloc(4, 8);
    EXPECT_EQ(bl_mem_resize(p, 2, beyond, &ok), p);
    EXPECT_EQ(ok, 0);
    bl_mem_release(p);
    EXPECT_EQ(live_blocks(), before);
}

// The standalone library's byte counts are 64-bit: a block of more than 4 GiB is served (and only its
// last page touched).
TEST(Memory, BlocksBeyondThirtyTwoBitByteCountsAreServed) {
    // 536,870,913 doubles take 4,294,967,304 bytes, which is 2^32 + 8. A byte count cut to 32 bits
    // would ask for 8 bytes, and the write to the last element would land far outside the block.
    const bl_index count = (1 << 29) + 1;
    auto* p = static_cast<double*>(bl_mem_alloc(count, sizeof(double)));
    ASSERT_NE(p, nullptr);
    p[count - 1] = 1.5;
    EXPECT_EQ(p[count - 1], 1.5);
    bl_mem_release(p);
}

TEST(Memory, ResizeWithoutAFlagChangesNothing) {
    const long before = live_blocks();
    auto* p = static_cast<bl_index*>(bl_mem_alloc(2, sizeof(bl_index)));
    p[1] = 9;
    // Restarts the count after the block is made, so the 0 below speaks for the resize alone: with
    // no flag to report through, it does not ask the allocator.
    reset_allocations();

    EXPECT_EQ(bl_mem_resize(p, 100, sizeof(bl_index), nullptr), p);

    EXPECT_EQ(allocations(), 0);
    EXPECT_EQ(p[1], 9);
    bl_mem_release(p);
    EXPECT_EQ(live_blocks(), before);
}

TEST(Memory, FailedResizeKeepsTheBlockAndItsContents) {
    int ok = 0;
    auto* p = static_cast<bl_index*>(bl_mem_alloc(2, sizeof(bl_index)));
    p[0] = 7;
    p[1] = 9;
    // The next request is refused. The resize then returns p itself with ok = 0, so assigning its
    // result to p cannot lose the block.
    fail_allocation(1);
    EXPECT_EQ(bl_mem_resize(p, 100, sizeof(bl_index), &ok), p);
    reset_allocations();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(p[1], 9);
    p = static_cast<bl_index*>(bl_mem_resize(p, 100, sizeof(bl_index), &ok));
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(p[0], 7);
    bl_mem_release(p);
}

TEST(MatrixNew, CapacityIsAtLeastOneAndValuesAreOptional) {
    // The capacity of -5 is raised to 1, and a zero fourth argument leaves values null. A
    // triplet_nnz of -1 marks the compressed-column form; in triplet form it counts the entries
    // from 0.
    Matrix A(bl_matrix_new(3, 0, -5, 0, 0));
    ASSERT_TRUE(A);
    EXPECT_EQ(A->nzmax, 1);
    EXPECT_EQ(A->values, nullptr);
    EXPECT_EQ(A->triplet_nnz, -1);
    Matrix T(bl_matrix_new(0, 0, 0, 1, 1));
    ASSERT_TRUE(T);
    EXPECT_EQ(T->nzmax, 1);
    EXPECT_EQ(T->triplet_nnz, 0);
    EXPECT_NE(T->values, nullptr);
}

TEST(MatrixResize, TrimToEntryCountInBothForms) {
    Matrix A = make_matrix(3, 3, {{0, 0, 1}, {2, 1, 2}});
    ASSERT_EQ(bl_matrix_resize(A.get(), 10), 1);
    const bl_index* colptr = A->colptr;
    EXPECT_EQ(A->nzmax, 10);
    ASSERT_EQ(bl_matrix_resize(A.get(), 0), 1);
    EXPECT_EQ(A->nzmax, 2);
    EXPECT_EQ(A->colptr, colptr) << "compressed-column pointers are never reallocated";

    Matrix E = make_matrix(2, 2, {});
    ASSERT_EQ(bl_matrix_resize(E.get(), 0), 1);
    // Trimming an empty matrix does reach 0, unlike bl_matrix_new, which raises a capacity of 0 to
    // 1.
    EXPECT_EQ(E->nzmax, 0);

    Matrix T(bl_matrix_new(0, 0, 8, 1, 1));
    // In triplet form the count comes from triplet_nnz, so a capacity of 8 shrinks to 3. Here
    // colptr holds one column index per entry, as rowind holds one row index.
    T->triplet_nnz = 3;
    for (int k = 0; k < 3; ++k) T->rowind[k] = T->colptr[k] = k, T->values[k] = k;
    ASSERT_EQ(bl_matrix_resize(T.get(), 0), 1);
    EXPECT_EQ(T->nzmax, 3);
    EXPECT_EQ(bl_matrix_resize(nullptr, 4), 0);
}

TEST(MatrixResize, AFailedGrowthKeepsTheOldCapacityAndAFailedTrimNeverOverstatesIt) {
    Matrix A = make_matrix(3, 3, {{0, 0, 1}, {2, 1, 2}, {1, 2, 3}});
    ASSERT_EQ(bl_matrix_resize(A.get(), 20), 1);
    fail_allocation(2);  // the values array fails to shrink after the row indices did
    EXPECT_EQ(bl_matrix_resize(A.get(), 0), 0);
    reset_allocations();
    // The row indices now have room for 3 while the values still have room for 20. The capacity
    // must be the smaller one, or a later insert could write past the row indices.
    EXPECT_EQ(A->nzmax, 3);
    fail_allocation(1);  // the row indices fail to grow
    EXPECT_EQ(bl_matrix_resize(A.get(), 50), 0);
    reset_allocations();
    EXPECT_EQ(A->nzmax, 3);
    EXPECT_EQ(to_dense(A.get()).at(1, 2), 3.0);
}

TEST(Records, DeletesAcceptNull) {
    EXPECT_EQ(bl_matrix_delete(nullptr), nullptr);
    EXPECT_EQ(bl_factors_delete(nullptr), nullptr);
    EXPECT_EQ(bl_analysis_delete(nullptr), nullptr);
    EXPECT_EQ(bl_blocks_delete(nullptr), nullptr);
}

TEST(Records, BlocksWithNoColumnsStillHaveMinimumArrays) {
    sweep_allocation_failures([](long k) {
        Blocks D(bl_blocks_new(4, 0));
        ASSERT_EQ(D == nullptr, k != 0);
        if (D) {
            EXPECT_EQ(D->block_count, 0);
        }
    });
}

TEST(Finish, SuccessKeepsTheResultAndFailureFreesIt) {
    const long before = live_blocks();
    bl_matrix* C = bl_matrix_new(2, 2, 2, 1, 0);
    void* w = bl_mem_alloc(4, sizeof(bl_index));
    EXPECT_EQ(bl_finish_matrix(C, w, nullptr, 1), C);
    // Four blocks remain: the record, its column pointers, its row indices and its values. The
    // workspace w is already released.
    EXPECT_EQ(live_blocks(), before + 4);
    EXPECT_EQ(bl_finish_matrix(C, bl_mem_alloc(1, 1), bl_mem_alloc(1, 1), 0), nullptr);
    auto* p = static_cast<bl_index*>(bl_mem_alloc(3, sizeof(bl_index)));
    EXPECT_EQ(bl_finish_index(p, bl_matrix_new(1, 1, 1, 0, 0), nullptr, 0), nullptr);
    // Zeroed memory leaves the members not set here null, and the deletes accept null, so a partly
    // built record can be freed.
    auto* N = static_cast<bl_factors*>(bl_mem_zero_alloc(1, sizeof(bl_factors)));
    N->lower = bl_matrix_new(2, 2, 2, 1, 0);
    EXPECT_EQ(bl_finish_factors(N, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(bl_finish_blocks(bl_blocks_new(2, 2), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(live_blocks(), before);
}
