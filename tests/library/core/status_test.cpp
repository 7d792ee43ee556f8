// Failure reasons: each produced on purpose by an operation that meets it, kept by later successes,
// and held per thread.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brellis.h"
#include "cholesky/supernodal.h"
#include "counting_binding.h"
#include "matrices.h"

using namespace bl_test;

namespace {

// The 3D grid Laplacian (eigenvalues in (0, 12)) shifted by -6: symmetric and indefinite, with fronts
// large enough for the supernodal method.
Matrix indefinite_grid() {
    // Goes through a dense copy of 1000 by 1000 so that the diagonal can be shifted by position.
    // The shift moves the eigenvalues into (-6, 6).
    Dense D = to_dense(laplacian_3d(10, 10, 10).get());
    for (bl_index i = 0; i < D.rows; ++i) D.at(i, i) -= 6;
    return from_dense(D);
}

// An arrow whose first row and column are full: in the natural order L is a full lower triangle,
// whose n(n+1)/2 entries do not fit in bl_index for this n.
Matrix full_arrow(bl_index n) {
    // Just row 0 and the diagonal are stored, 2n - 1 entries, with the first column implied by
    // symmetry. For n = 70000 the factor would have 70000 * 70001 / 2 = 2,450,035,000 entries,
    // past the 2,147,483,647 of a signed 32-bit index.
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        entries.push_back({0, j, 1});
        if (j > 0) entries.push_back({j, j, static_cast<double>(n)});
    }
    return make_matrix(n, n, entries, false);
}

// True just when the analysis works and the factorization does not, so a failed analysis cannot
// pass for the expected pivot failure. The temporary Factors frees a factor that was made after
// all.
bool cholesky_fails(const bl_matrix* A, bl_index order) {
    Analysis S(bl_cholesky_analyze(order, A));
    return S && !Factors(bl_cholesky_factor(A, S.get()));
}

bool lu_fails(const bl_matrix* A) {
    Analysis S(bl_qr_analyze(0, A, 0));
    return S && !Factors(bl_lu_factor(A, S.get(), 1.0));
}

}  // namespace

TEST(Status, EveryFailureReasonComesFromTheOperationThatMeetsIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // After the first pivot of 1 the second is 1 - 2 * 2 = -3.
    const Matrix not_definite = make_matrix(2, 2, {{0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}});
    const Matrix grid = indefinite_grid();
    // Eliminating the first column leaves 1 - 1 * 1 = 0 in the second, so no usable pivot remains.
    const Matrix ones = make_matrix(2, 2, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}});
    const Matrix with_nan = make_matrix(3, 3, {{0, 0, 1}, {1, 1, nan}, {2, 2, 1}});
    const Matrix arrow = full_arrow(70000);
    Analysis grid_analysis(bl_cholesky_analyze(1, grid.get()));
    ASSERT_TRUE(grid_analysis);
    // Makes sure the grid cases below, which use the same order 1, exercise the fronts; if the
    // method did not pay, they would repeat the column-by-column case.
    ASSERT_TRUE(bl_supernodal_pays(grid_analysis.get()));
    struct Case {
        std::string name;
        bl_status expected;
        std::function<bool()> fails;
    };
    // Each function returns true when its operation failed, and has released its own analyses and
    // results by then. The matrices captured by reference must outlive the loop that runs the
    // table.
    const std::vector<Case> table = {
        {"a refused allocation", BL_STATUS_OUT_OF_MEMORY,
         [] {
             fail_allocation(1);
             return !Matrix(bl_matrix_new(3, 3, 3, 1, 0));
         }},
        {"a negative pivot, column by column", BL_STATUS_NOT_POSITIVE_DEFINITE,
         [&] { return cholesky_fails(not_definite.get(), 0); }},
        {"a negative pivot in a front", BL_STATUS_NOT_POSITIVE_DEFINITE, [&] { return cholesky_fails(grid.get(), 1); }},
        {"a negative pivot in a front shared among threads", BL_STATUS_NOT_POSITIVE_DEFINITE,
         [&] {
             const int before = bl_set_threads(4);
             const bool failed = cholesky_fails(grid.get(), 1);
             bl_set_threads(before);
             return failed;
         }},
        {"equal columns", BL_STATUS_SINGULAR, [&] { return lu_fails(ones.get()); }},
        {"a NaN as the only pivot candidate", BL_STATUS_NOT_FINITE, [&] { return lu_fails(with_nan.get()); }},
        {"a factor of more entries than an array holds", BL_STATUS_TOO_LARGE,
         [&] { return !Analysis(bl_cholesky_analyze(0, arrow.get())); }},
        {"n+1 column pointers beyond the index range", BL_STATUS_TOO_LARGE,
         [] { return !Matrix(bl_matrix_new(0, BL_INDEX_MAX, 1, 0, 0)); }},
        {"an unknown ordering code", BL_STATUS_INVALID, [&] { return !Analysis(bl_cholesky_analyze(7, ones.get())); }},
        {"a triplet matrix where a compressed one is needed", BL_STATUS_INVALID,
         [] {
             const Matrix T(bl_matrix_new(2, 2, 2, 1, 1));
             return !Matrix(bl_matrix_transpose(T.get(), 1));
         }},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // Successes leave the reason as it is, so without this the previous case's reason could
        // satisfy the check.
        bl_clear_status();
        const long live = live_blocks();

        EXPECT_TRUE(c.fails());

        EXPECT_EQ(bl_last_status(), c.expected) << bl_status_text(bl_last_status());
        EXPECT_EQ(live_blocks(), live);
        // Disarms the refusal planted by the first case, so that it cannot carry over into a later
        // one.
        fail_allocation(0);
    }
}

TEST(Status, SuccessesLeaveTheReasonAndEachThreadKeepsItsOwn) {
    const Matrix A = laplacian_2d(3, 3);
    EXPECT_EQ(bl_matrix_transpose(nullptr, 1), nullptr);
    ASSERT_EQ(bl_last_status(), BL_STATUS_INVALID);

    EXPECT_TRUE(Matrix(bl_matrix_transpose(A.get(), 1)));
    double b[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(bl_cholesky_solve(1, A.get(), b), 1);

    EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID);
    // Preset to a different value, so the OK must come from the new thread. Joining before the
    // read orders the two accesses.
    bl_status other = BL_STATUS_INVALID;
    std::thread([&] { other = bl_last_status(); }).join();
    EXPECT_EQ(other, BL_STATUS_OK);
    bl_clear_status();
    EXPECT_EQ(bl_last_status(), BL_STATUS_OK);
}

TEST(Status, EveryReasonHasWordsOfItsOwn) {
    std::set<std::string> texts;
    // The loop relies on the reason codes being consecutive between these two ends.
    for (int s = BL_STATUS_OK; s <= BL_STATUS_INTERRUPTED; ++s) {
        const std::string text = bl_status_text(static_cast<bl_status>(s));
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
}

// Natural orders, empty arrays and recovered trims are no failures: a run of successes leaves no reason.
TEST(Status, OperationsThatSucceedLeaveNoReason) {
    const Matrix plane = laplacian_2d(6, 5), grid = laplacian_3d(10, 10, 10);
    // With more columns than rows, b must hold 3 numbers: 2 go in as the right-hand side and 3
    // come out as the solution.
    const Matrix wide = make_matrix(2, 3, {{0, 0, 1}, {1, 1, 2}, {0, 2, 3}});
    bl_clear_status();
    for (bl_index order : {0, 1, 2, 3}) {
        for (const bl_matrix* A : {plane.get(), grid.get()}) {
            Analysis S(bl_cholesky_analyze(order, A));
            Factors N(bl_cholesky_factor(A, S.get()));
            std::vector<double> B(static_cast<size_t>(A->cols) * 3, 1.0);
            EXPECT_EQ(bl_cholesky_factors_solve_many(S.get(), N.get(), B.data(), 3), 1);
            Analysis U(bl_qr_analyze(order, A, 0));
            Factors F(bl_lu_factor(A, U.get(), 0.5));
            // The solves work in place, so LU starts from what Cholesky left in B; just success
            // and the status matter here.
            EXPECT_EQ(bl_lu_factors_solve_many(U.get(), F.get(), B.data(), 3), 1);
        }
        std::vector<double> b(3, 1.0);
        EXPECT_EQ(bl_qr_solve(order, wide.get(), b.data()), 1);
        EXPECT_EQ(bl_last_status(), BL_STATUS_OK) << "order " << order << ": " << bl_status_text(bl_last_status());
    }
    EXPECT_TRUE(Matrix(bl_matrix_new(0, 0, 0, 1, 0)));
    // Null with an OK status means the natural order, while a null from a failure leaves a reason,
    // so a caller has to look at both.
    EXPECT_EQ(bl_random_perm(5, 0), nullptr);           // the identity, which has no array
    EXPECT_EQ(bl_min_degree(0, plane.get()), nullptr);  // the natural order, likewise
    EXPECT_EQ(bl_last_status(), BL_STATUS_OK) << bl_status_text(bl_last_status());
}
