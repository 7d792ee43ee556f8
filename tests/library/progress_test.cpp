// Progress of the factorizations: the callback's calls counted and bounded in rate, its fractions in
// order, and a stop that frees everything; the flop count of an analysis against its factor.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"

using namespace bl_test;

namespace {

// The calls that reach record, made on the thread that builds this.
struct Calls {
    std::vector<double> fractions;
    int stop_at;  // the call (1, 2, ...) that asks to stop; 0 never
    // Taken when the object is built, so a Calls must be made on the thread that will run the
    // factorization.
    std::thread::id thread = std::this_thread::get_id();
    bool other_thread = false;

    explicit Calls(int stop = 0) : stop_at(stop) {}
};

// A nonzero return asks the factorization to stop. The size is compared after the push, so it is
// at least 1 and a stop_at of 0 matches no call. user must point to a Calls that lives as long as
// the callback is set.
int record(double fraction, void* user) {
    Calls& calls = *static_cast<Calls*>(user);
    calls.fractions.push_back(fraction);
    calls.other_thread = calls.other_thread || std::this_thread::get_id() != calls.thread;
    return static_cast<int>(calls.fractions.size()) == calls.stop_at;
}

// analyze and factor hand over plain pointers that the caller owns. The tests wrap them at once in
// Analysis and Factors, which free them.
struct Factorization {
    std::string name;
    int threads;
    std::function<bl_analysis*()> analyze;
    std::function<bl_factors*(const bl_analysis*)> factor;
};

// The closures keep only the matrix pointers, so the three matrices must outlive the returned
// vector. Each analysis is paired with the factorization that accepts it, and the pairs must stay
// matched when rows are added.
std::vector<Factorization> factorizations(const bl_matrix* grid, const bl_matrix* plane, const bl_matrix* unsymmetric) {
    auto cholesky = [](const bl_matrix* A) { return [A](const bl_analysis* S) { return bl_cholesky_factor(A, S); }; };
    return {
        {"Cholesky column by column", 1, [plane] { return bl_cholesky_analyze(0, plane); }, cholesky(plane)},
        {"Cholesky by supernodes", 1, [grid] { return bl_cholesky_analyze(1, grid); }, cholesky(grid)},
        {"Cholesky by supernodes on 4 threads", 4, [grid] { return bl_cholesky_analyze(1, grid); }, cholesky(grid)},
        {"LU", 1, [unsymmetric] { return bl_qr_analyze(1, unsymmetric, 0); },
         [unsymmetric](const bl_analysis* S) { return bl_lu_factor(unsymmetric, S, 1.0); }},
        {"QR", 1, [unsymmetric] { return bl_qr_analyze(3, unsymmetric, 1); },
         [unsymmetric](const bl_analysis* S) { return bl_qr_factor(unsymmetric, S); }},
    };
}

// Positive diagonal over a random pattern: nonsingular, and LU and QR have work to show.
Matrix unsymmetric_matrix() {
    Dense D = to_dense(random_sparse(800, 800, 0.004, 21).get());
    // Adding in dense form raises a diagonal entry that is already there, where a second sparse
    // entry would be a duplicate.
    for (bl_index j = 0; j < D.cols; ++j) D.at(j, j) += 4;
    return from_dense(D);
}

// The factorizations on matrices large enough that each runs long enough for several calls.
struct Problems {
    // The grid has 24 * 24 * 24 = 13824 unknowns and the plane 120 * 120 = 14400. The list from
    // all() points into these matrices, so the object must stay alive while the list is used.
    const Matrix grid = laplacian_3d(24, 24, 24), plane = laplacian_2d(120, 120), unsymmetric = unsymmetric_matrix();
    std::vector<Factorization> all() const { return factorizations(grid.get(), plane.get(), unsymmetric.get()); }
};

}  // namespace

TEST(Progress, CallsComeFromTheCallingThreadAtMostFiveTimesASecondWithGrowingFractions) {
    const Problems problems;
    for (const Factorization& f : problems.all()) {
        SCOPED_TRACE(f.name);
        // bl_set_threads returns the previous setting, which is put back after the run so that
        // later tests are not affected.
        const int before = bl_set_threads(f.threads);
        Analysis S(f.analyze());
        ASSERT_TRUE(S);
        Calls calls;
        // Set only after the analysis, so that the calls recorded are those of the factorization.
        bl_set_progress(record, &calls);
        const auto start = std::chrono::steady_clock::now();

        Factors N(f.factor(S.get()));

        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Switched off before an assertion can leave the test: calls is a local, and a callback
        // still set would point to a dead object.
        bl_set_progress(nullptr, nullptr);
        bl_set_threads(before);
        ASSERT_TRUE(N);
        ASSERT_GE(calls.fractions.size(), 1u);
        // One call at the start, five for each second, and one more for timing slack. A run of 1.3
        // seconds allows 1 + 6.5 + 1 = 8.5, so at most 8 calls.
        EXPECT_LE(calls.fractions.size(), 1 + seconds * 5 + 1);
        EXPECT_FALSE(calls.other_thread);
        for (size_t k = 0; k < calls.fractions.size(); ++k) {
            // Equal neighbours are allowed, so the fractions may stand still but not fall. The
            // first is compared with 0.
            EXPECT_GE(calls.fractions[k], k == 0 ? 0.0 : calls.fractions[k - 1]) << "call " << k;
            EXPECT_LE(calls.fractions[k], 1.0) << "call " << k;
        }
    }
}

TEST(Progress, AStopFreesEverythingAndSaysInterrupted) {
    const Problems problems;
    for (const Factorization& f : problems.all()) {
        SCOPED_TRACE(f.name);
        const int before = bl_set_threads(f.threads);
        Analysis S(f.analyze());
        ASSERT_TRUE(S);
        // Asks to stop at the very first call.
        Calls calls(1);
        bl_set_progress(record, &calls);
        bl_clear_status();
        const long live = live_blocks();

        Factors N(f.factor(S.get()));

        bl_set_progress(nullptr, nullptr);
        bl_set_threads(before);
        EXPECT_FALSE(N);
        // Exactly one call: after the stop was asked for, the callback must not be called again.
        EXPECT_EQ(calls.fractions.size(), 1u);
        EXPECT_EQ(bl_last_status(), BL_STATUS_INTERRUPTED);
        EXPECT_EQ(live_blocks(), live);
    }
}

TEST(Progress, IsSetPerThreadAndANullCallbackTurnsItOff) {
    const Matrix plane = laplacian_2d(40, 40);
    Analysis S(bl_cholesky_analyze(0, plane.get()));
    ASSERT_TRUE(S);
    Calls calls;
    bl_set_progress(record, &calls);
    bl_set_progress(nullptr, &calls);
    // The other thread sets the callback and ends before the factorization starts. A setting
    // shared between threads would now be active here, and record would fill calls.fractions.
    std::thread([&] { bl_set_progress(record, &calls); }).join();

    EXPECT_TRUE(Factors(bl_cholesky_factor(plane.get(), S.get())));

    EXPECT_TRUE(calls.fractions.empty());
}

TEST(AnalysisFlops, CountsTheSquaredColumnCountsOfTheCholeskyFactorAndIsUnknownForQr) {
    const Matrix A = laplacian_3d(6, 5, 4);
    for (bl_index order : {0, 1}) {
        Analysis S(bl_cholesky_analyze(order, A.get()));
        Factors N(bl_cholesky_factor(A.get(), S.get()));
        ASSERT_TRUE(N);
        double expected = 0;
        for (bl_index j = 0; j < A->cols; ++j) {
            // The count includes the diagonal, so a column of 3 entries adds 9.
            const double count = N->lower->colptr[j + 1] - N->lower->colptr[j];
            expected += count * count;
        }
        // Exact comparison is right, since sums of small squared integers have no rounding in a
        // double.
        EXPECT_EQ(bl_analysis_flops(S.get()), expected) << "order " << order;
    }
    // The same function and matrix, with only the last argument differing: the LU analysis yields
    // a positive count, while the QR one and a null analysis yield -1 for unknown.
    Analysis lu(bl_qr_analyze(1, A.get(), 0)), qr(bl_qr_analyze(1, A.get(), 1));
    EXPECT_GT(bl_analysis_flops(lu.get()), 0);
    EXPECT_EQ(bl_analysis_flops(qr.get()), -1);
    EXPECT_EQ(bl_analysis_flops(nullptr), -1);
}
