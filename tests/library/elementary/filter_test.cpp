// Entry filtering: explicit zeros, small entries and caller predicates, in place with the capacity trimmed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// Column 0 holds special values, column 1 ordinary ones, column 2 nothing.
Matrix special_values() {
    // Column 1 lists its rows as 3, 0, 2, 1 on purpose: unsorted rows reveal a filter that
    // reorders the entries it keeps.
    return make_matrix(4, 3,
                       {{0, 0, 0.0},
                        {1, 0, -0.0},
                        {2, 0, NAN},
                        {3, 0, INFINITY},
                        {3, 1, 1e-3},
                        {0, 1, -2},
                        {2, 1, 0.5},
                        {1, 1, -0.5}});
}

// The entries of A in storage order, with their columns.
std::vector<Entry> entries(const bl_matrix* A) {
    // Entries of a pattern are reported as 1.0, the value the filters also pass for them.
    std::vector<Entry> e;
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            e.push_back({A->rowind[p], j, A->values ? A->values[p] : 1.0});
    return e;
}

// The arguments of one predicate call, kept so that a test can check them after the filter has
// returned.
struct Call {
    bl_index i;
    bl_index j;
    double a;
    void* other;
};

// The caller's pointer must refer to a vector of Call. It is stored along with the rest to show
// that it is handed through unchanged. An odd row gives 1 and stays, an even row gives 0 and goes.
int record_and_keep_odd_rows(bl_index i, bl_index j, double a, void* other) {
    static_cast<std::vector<Call>*>(other)->push_back({i, j, a, other});
    return i % 2;
}

int keep_off_diagonal(bl_index i, bl_index j, double, void*) { return i != j; }

int keep_everything(bl_index, bl_index, double, void*) { return 1; }

}  // namespace

TEST(DropZerosAndSmall, KeepExactlyTheEntriesTheirComparisonAccepts) {
    const double nan = NAN;
    // Zeros are dropped by testing a != 0, which NaN passes. Small entries stay only if |a| > tol,
    // which is false whenever either side is NaN. The comparison is strict: at tolerance 0.5 both
    // 0.5 and -0.5 go, and column 1 keeps just the -2 in row 0.
    const struct {
        const char* what;
        bool zeros;  // bl_drop_zeros rather than bl_drop_small
        double tol;
        std::vector<bl_index> col0, col1;  // rows kept in storage order: they tell which entries survived
    } cases[] = {
        {"zeros of either sign", true, 0, {2, 3}, {3, 0, 2, 1}},
        {"tolerance 0: zeros and NaN", false, 0, {3}, {3, 0, 2, 1}},
        {"magnitude equal to the tolerance", false, 0.5, {3}, {0}},
        {"negative tolerance keeps all but NaN", false, -1, {0, 1, 3}, {3, 0, 2, 1}},
        {"NaN tolerance drops everything", false, nan, {}, {}},
    };
    for (const auto& c : cases) {
        // Filtering works in place, so each case needs a new matrix.
        Matrix A = special_values();

        const bl_index kept = c.zeros ? bl_drop_zeros(A.get()) : bl_drop_small(A.get(), c.tol);

        EXPECT_EQ(kept, static_cast<bl_index>(c.col0.size() + c.col1.size())) << c.what;
        // The matrix has three columns, so colptr[3] is the closing pointer and equals the number
        // of entries left.
        EXPECT_EQ(A->colptr[3], kept) << c.what;
        EXPECT_EQ(A->nzmax, kept) << c.what << ": capacity trimmed";
        EXPECT_EQ(column_rows(A.get(), 0), c.col0) << c.what;
        EXPECT_EQ(column_rows(A.get(), 1), c.col1) << c.what;
        EXPECT_EQ(A->colptr[2], A->colptr[3]) << c.what << ": the empty column stays empty";
    }
}

// Each entry counts as the value 1, so it passes the zero test and a tolerance of 0.999, but 1 > 1
// fails and tolerance 1 empties the matrix.
TEST(DropZerosAndSmall, SeeEveryEntryOfAPatternAsOne) {
    const struct {
        bool zeros;
        double tol;
        bl_index kept;
    } cases[] = {{true, 0, 3}, {false, 0.999, 3}, {false, 1, 0}};
    for (const auto& c : cases) {
        Matrix A = make_matrix(3, 2, {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}, false);

        EXPECT_EQ(c.zeros ? bl_drop_zeros(A.get()) : bl_drop_small(A.get(), c.tol), c.kept);

        EXPECT_EQ(A->colptr[2], c.kept);
        EXPECT_EQ(A->values, nullptr);
    }
}

TEST(FilterEntries, CallsThePredicateOncePerEntryInStorageOrderAndKeepsTheSurvivorsInOrder) {
    Matrix A = special_values();
    // Recorded first because the filter overwrites the storage it walks through.
    const std::vector<Entry> before = entries(A.get());
    std::vector<Call> calls;

    const bl_index kept = bl_filter_entries(A.get(), record_and_keep_odd_rows, &calls);

    // Must stop the test on a mismatch, since the loop indexes both lists with the same k.
    ASSERT_EQ(calls.size(), before.size());
    std::vector<Entry> expected;
    for (size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(calls[k].i, before[k].row);
        EXPECT_EQ(calls[k].j, before[k].col);
        // NaN never equals itself, so the NaN entry in row 2 needs a test of its own.
        EXPECT_TRUE(calls[k].a == before[k].value || (std::isnan(calls[k].a) && std::isnan(before[k].value)));
        EXPECT_EQ(calls[k].other, &calls);
        // Rebuilds the expected survivors from the snapshot, independently of what the predicate
        // returned.
        if (before[k].row % 2) expected.push_back(before[k]);
    }
    EXPECT_EQ(kept, static_cast<bl_index>(expected.size()));
    const std::vector<Entry> after = entries(A.get());
    ASSERT_EQ(after.size(), expected.size());
    for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(after[k].row, expected[k].row);
        EXPECT_EQ(after[k].col, expected[k].col);
        // Plain equality is enough here: the only NaN sits in an even row and was dropped.
        EXPECT_EQ(after[k].value, expected[k].value);
    }
}

TEST(FilterEntries, RemovingTheDiagonalMatchesTheDenseTwin) {
    Matrix A = random_sparse(30, 25, 0.2, 4);
    Dense expected = to_dense(A.get());
    // There are fewer columns than rows, so every column has a diagonal position to clear.
    for (bl_index j = 0; j < 25; ++j) expected.at(j, j) = 0;

    const bl_index kept = bl_filter_entries(A.get(), keep_off_diagonal, nullptr);

    EXPECT_EQ(kept, A->colptr[A->cols]);
    EXPECT_EQ(max_abs_difference(to_dense(A.get()), expected), 0);
    // The dense comparison cannot tell a stored zero from an absent entry, so the storage itself
    // is searched for diagonal entries.
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) EXPECT_NE(A->rowind[p], j);
}

TEST(FilterEntries, KeepingEverythingOnlyTrimsTheCapacity) {
    Matrix A = random_sparse(10, 10, 0.3, 9);
    // Adds 50 unused slots, giving the filter something to trim even though it removes nothing.
    ASSERT_EQ(bl_matrix_resize(A.get(), A->colptr[10] + 50), 1);
    Matrix before = copy_matrix(A.get());

    EXPECT_EQ(bl_filter_entries(A.get(), keep_everything, nullptr), before->colptr[10]);

    EXPECT_SAME_MATRIX(A.get(), before.get());
    EXPECT_EQ(A->nzmax, before->colptr[10]);
}

TEST(FilterEntries, AMatrixWithoutEntriesStaysEmpty) {
    Matrix A = make_matrix(3, 4, {});

    // Zero is a valid result here, the number of entries kept; refusals are reported as -1
    // instead.
    EXPECT_EQ(bl_drop_zeros(A.get()), 0);

    EXPECT_EQ(std::vector<bl_index>(A->colptr, A->colptr + 5), std::vector<bl_index>(5, 0));
}

TEST(FilterEntries, RefusesMissingArgumentsAndTripletMatricesUnchanged) {
    Matrix A = special_values();
    Matrix before = copy_matrix(A.get());
    Matrix T(bl_matrix_new(2, 2, 1, 1, 1));
    // The stored value is an explicit zero, which bl_drop_zeros would have removed if it had
    // accepted the triplet form. The count of 1 at the end shows that it did not.
    ASSERT_EQ(bl_triplet_add(T.get(), 0, 0, 0.0), 1);

    EXPECT_EQ(bl_filter_entries(nullptr, keep_everything, nullptr), -1);
    EXPECT_EQ(bl_filter_entries(A.get(), nullptr, nullptr), -1);
    EXPECT_EQ(bl_filter_entries(T.get(), keep_everything, nullptr), -1);
    EXPECT_EQ(bl_drop_zeros(T.get()), -1);
    EXPECT_EQ(bl_drop_small(nullptr, 1), -1);

    EXPECT_SAME_MATRIX(A.get(), before.get());
    EXPECT_EQ(T->triplet_nnz, 1);
}

TEST(FilterEntries, AFailedTrimStillLeavesAValidFilteredMatrix) {
    // The inputs are made before the sweep so that only the filter's own requests are counted.
    std::vector<Matrix> inputs;
    for (int k = 0; k < 8; ++k) inputs.push_back(special_values());
    // All inputs are built alike, so the capacity of the first one serves as the upper bound for
    // every run.
    const bl_index capacity = inputs[0]->nzmax;
    size_t next = 0;

    sweep_allocation_failures([&](long k) {
        ASSERT_LT(next, inputs.size());
        bl_matrix* A = inputs[next++].get();

        const bl_index kept = bl_drop_zeros(A);

        // Two of the eight entries are zeros, leaving 6. The count is returned even when the trim
        // fails, unlike bl_sum_duplicates, which reports a failed trim with 0.
        EXPECT_EQ(kept, 6) << "request " << k;
        EXPECT_EQ(A->colptr[3], 6);
        EXPECT_EQ(column_rows(A, 0), (std::vector<bl_index>{2, 3}));
        EXPECT_EQ(column_rows(A, 1), (std::vector<bl_index>{3, 0, 2, 1}));
        // A failed trim may leave some arrays at the old size; the capacity then claims no more
        // than the smallest holds, and never less than the entries kept.
        EXPECT_GE(A->nzmax, 6) << "request " << k;
        // Only run 0, where no request fails, has to reach the exact size; in the others the old
        // capacity is the limit.
        EXPECT_LE(A->nzmax, k == 0 ? 6 : capacity) << "request " << k;
    });
}
