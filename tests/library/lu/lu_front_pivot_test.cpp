// One dense front's threshold pivoting against plain right-looking elimination under the same rule:
// the same pivots and delays, values within a rounding bound, and the same bytes for every team size
// and kernel width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dense/dense_kernels.h"
#include "lu/lu_fronts.h"
#include "matrices.h"

using namespace bl_test;

namespace {

const double eps = std::numeric_limits<double>::epsilon();

// A front of order m whose first nfs rows and columns are fully summed, its variables those of its
// positions. Random entries; every third fully summed column has a small diagonal, so rows exchange;
// the columns in `delayed` are far larger in the rows that are not fully summed, so that no fully
// summed row may be their pivot and they pass on.
struct FrontCase {
    bl_index m, nfs;
    std::vector<double> F;
    std::vector<bl_index> rows, cols;
};

FrontCase front_case(bl_index m, bl_index nfs, const std::vector<bl_index>& delayed, uint32_t seed) {
    FrontCase c{m, nfs, random_vector(m * m, seed), {}, {}};
    for (bl_index j = 0; j < nfs; j += 3) c.F[j + static_cast<size_t>(j) * m] *= 1e-3;
    for (bl_index j : delayed)
        for (bl_index r = nfs; r < m; ++r) c.F[r + static_cast<size_t>(j) * m] *= 1e4;
    for (bl_index i = 0; i < m; ++i) {
        c.rows.push_back(i);
        c.cols.push_back(i);
    }
    return c;
}

// Gaussian elimination one pivot at a time, every remaining entry updated after each, with the rule
// bl_lu_front_pivots states. Returns the pivots taken.
bl_index eliminate_plainly(FrontCase& c, double tol) {
    const bl_index m = c.m;
    auto at = [&](bl_index i, bl_index j) -> double& { return c.F[i + static_cast<size_t>(j) * m]; };
    bl_index j = 0, end = c.nfs;
    while (j < end) {
        double best = 0, largest = 0;
        bl_index pivot = -1, diagonal = -1;
        for (bl_index r = j; r < m; ++r) {
            const double t = std::fabs(at(r, j));
            if (r < c.nfs && best < t) {
                best = t;
                pivot = r;
            }
            if (largest < t) largest = t;
            if (r < c.nfs && c.rows[r] == c.cols[j]) diagonal = r;
        }
        if (diagonal >= 0 && at(diagonal, j) != 0 && std::fabs(at(diagonal, j)) >= tol * largest) pivot = diagonal;
        else if (pivot >= 0 && best < tol * largest) pivot = -1;
        if (pivot < 0) {
            --end;
            for (bl_index r = 0; r < m; ++r) std::swap(at(r, j), at(r, end));
            std::swap(c.cols[j], c.cols[end]);
            continue;
        }
        for (bl_index k = 0; k < m; ++k) std::swap(at(pivot, k), at(j, k));
        std::swap(c.rows[pivot], c.rows[j]);
        for (bl_index r = j + 1; r < m; ++r) at(r, j) /= at(j, j);
        for (bl_index k = j + 1; k < m; ++k)
            for (bl_index r = j + 1; r < m; ++r) at(r, k) -= at(r, j) * at(j, k);
        ++j;
    }
    return end;
}

// The blocked pivoting of the front on a team of `threads`.
bl_index eliminate_blocked(FrontCase& c, double tol, int threads) {
    const size_t stride = bl_dense_work_size(c.m);
    std::vector<double> work(stride * threads), saved(static_cast<size_t>(bl_lu_panel) * c.m);
    std::vector<bl_index> row_position(c.m);
    for (bl_index i = 0; i < c.m; ++i) row_position[c.rows[i]] = i;
    const bl_dense_team team{threads, work.data(), stride};
    return bl_lu_front_pivots(c.F.data(), c.m, c.nfs, tol, c.rows.data(), c.cols.data(), row_position.data(),
                              saved.data(), team);
}

// Every entry of the blocked result within a few rounding errors of |L||U| plus the plain one.
void expect_close(const FrontCase& blocked, const FrontCase& plain, bl_index pivots) {
    const bl_index m = plain.m;
    auto at = [&](const FrontCase& c, bl_index i, bl_index j) { return c.F[i + static_cast<size_t>(j) * m]; };
    double worst = 0;
    for (bl_index j = 0; j < m; ++j)
        for (bl_index i = 0; i < m; ++i) {
            double bound = std::fabs(at(plain, i, j));
            const bl_index through = std::min({i, j, pivots});
            for (bl_index t = 0; t < through; ++t) bound += std::fabs(at(plain, i, t) * at(plain, t, j));
            if (i < pivots && i >= j) bound += std::fabs(at(plain, j, j));  // L's unit diagonal, U's pivot
            const double gap = std::fabs(at(blocked, i, j) - at(plain, i, j));
            ASSERT_LE(gap, 16 * m * eps * bound) << "entry (" << i << ", " << j << ")";
            if (bound > 0) worst = std::max(worst, gap / (m * eps * bound));
        }
    EXPECT_GT(worst, 0) << "another order of operations should round some entries apart";
}

}  // namespace

TEST(LuFrontPivot, AgreesWithPlainEliminationAcrossBlocksPanelsAndDelays) {
    // Several blocks and panels; delayed columns in the first panel, at a panel's edge, across a
    // block's edge and in the last block, whose places the columns from the end then take.
    const std::vector<bl_index> delayed = {5, 31, 32, 100, 127, 128, 200, 300, 301, 330};
    for (double tol : {0.1, 1.0}) {
        SCOPED_TRACE("tol " + std::to_string(tol));
        FrontCase plain = front_case(420, 360, delayed, 3);
        FrontCase blocked = plain;
        const bl_index pivots = eliminate_plainly(plain, tol);
        ASSERT_LT(pivots, plain.nfs);
        ASSERT_EQ(eliminate_blocked(blocked, tol, 1), pivots);
        EXPECT_EQ(blocked.rows, plain.rows);
        EXPECT_EQ(blocked.cols, plain.cols);
        expect_close(blocked, plain, pivots);
    }
}

TEST(LuFrontPivot, GivesTheSameBytesForEveryTeamSizeAndKernelWidth) {
    // Large enough that the block products and the panels' catching up are shared out, and that one
    // thread pivots the next block while the others update: delays inside such blocks, and a front
    // whose columns are mostly not fully summed.
    const FrontCase starts[] = {front_case(720, 700, {3, 40, 150, 400, 690}, 9),
                                front_case(900, 400, {130, 131, 255, 256, 399}, 11)};
    for (const FrontCase& start : starts) {
        SCOPED_TRACE("order " + std::to_string(start.m));
        FrontCase reference = start;
        const bl_index pivots = eliminate_blocked(reference, 0.1, 1);
        auto expect_same = [&](const FrontCase& c, bl_index taken) {
            ASSERT_EQ(taken, pivots);
            EXPECT_EQ(c.rows, reference.rows);
            EXPECT_EQ(c.cols, reference.cols);
            EXPECT_EQ(std::memcmp(c.F.data(), reference.F.data(), c.F.size() * sizeof(double)), 0);
        };
        for (int threads : {2, 3, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            FrontCase c = start;
            expect_same(c, eliminate_blocked(c, 0.1, threads));
        }
        bl_dense_prefer_generic(true);
        FrontCase generic = start;
        const bl_index taken = eliminate_blocked(generic, 0.1, 3);
        bl_dense_prefer_generic(false);
        SCOPED_TRACE("generic kernels");
        expect_same(generic, taken);
    }
}
