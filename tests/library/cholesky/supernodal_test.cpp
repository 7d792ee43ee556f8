// The supernodal Cholesky factorization against the column method and against P*A*P' = L*L'.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brellis.h"
#include "cholesky/supernodal.h"
#include "cholesky/supernodal_fronts.h"
#include "factor_residuals.h"
#include "matrices.h"

using namespace bl_test;

namespace {

struct Case {
    std::string name;
    Matrix A;
    bl_index order;
};

// Grids give large fundamental supernodes at the separators and chains that only relaxation joins;
// random matrices give bushy trees of small supernodes and, when dense, one big front.
std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"2D grid 17x13, minimum degree", laplacian_2d(17, 13), 1});
    c.push_back({"2D grid 12x12, natural order", laplacian_2d(12, 12), 0});
    c.push_back({"3D grid 7x6x5, minimum degree", laplacian_3d(7, 6, 5), 1});
    c.push_back({"random spd 60, sparse", random_spd(60, 0.03, 5), 1});
    c.push_back({"random spd 150, dense", random_spd(150, 0.4, 6), 0});
    c.push_back({"one column", random_spd(1, 1.0, 7), 0});
    c.push_back({"upper triangle of a 2D grid", upper_triangle(laplacian_2d(9, 9).get()), 1});
    c.push_back({"fixture g20", read_fixture("g20.mtx"), 1});
    c.push_back({"fixture isai_spd", read_fixture("isai_spd.mtx"), 1});
    c.push_back({"fixture smallmesh", read_fixture("smallmesh.mtx"), 1});
    return c;
}

double largest_magnitude(const Dense& D) {
    double scale = 0;
    for (double v : D.a) scale = std::max(scale, std::fabs(v));
    return scale;
}

TEST(SupernodalCholesky, MatchesTheColumnMethodAndReproducesTheMatrix) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Analysis S(bl_cholesky_analyze(c.order, c.A.get()));
        ASSERT_NE(S, nullptr);
        const Factors by_columns(bl_cholesky_factor_columns(c.A.get(), S.get()));
        const Factors by_supernodes(bl_cholesky_factor_supernodal(c.A.get(), S.get()));
        ASSERT_NE(by_columns, nullptr);
        ASSERT_NE(by_supernodes, nullptr);
        const bl_matrix* L = by_supernodes->lower;
        const bl_matrix* R = by_columns->lower;
        const bl_index n = c.A->cols;
        ASSERT_TRUE(std::equal(L->colptr, L->colptr + n + 1, R->colptr));
        ASSERT_TRUE(std::equal(L->rowind, L->rowind + L->colptr[n], R->rowind));
        EXPECT_EQ(L->nzmax, R->nzmax);
        double worst = 0;
        for (bl_index p = 0; p < L->colptr[n]; ++p)
            worst = std::max(worst, std::fabs(L->values[p] - R->values[p]) / (1 + std::fabs(R->values[p])));
        EXPECT_LE(worst, 1e-10) << "beyond the conditioning of the fixtures";

        const Dense B = symmetric_twin(c.A.get(), S->perm_inv);
        EXPECT_LE(max_abs_difference(product_with_transpose(L), B), 1e-13 * n * largest_magnitude(B));
        EXPECT_CHOLESKY_RESIDUAL_SMALL(c.A.get(), S.get(), by_supernodes.get());
    }
}

// A pivot that turns negative only after updates from many earlier columns, and one that is
// negative from the start: both methods refuse the matrix.
TEST(SupernodalCholesky, RefusesMatricesThatAreNotPositiveDefinite) {
    for (double shift : {-2.0, -5.0}) {
        Matrix A = laplacian_3d(6, 6, 6);
        const Analysis S(bl_cholesky_analyze(1, A.get()));
        ASSERT_NE(S, nullptr);
        // Lower every diagonal entry: the grid Laplacian's smallest eigenvalue is below 2.
        for (bl_index j = 0; j < A->cols; ++j)
            for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
                if (A->rowind[p] == j) A->values[p] += shift;
        EXPECT_EQ(Factors(bl_cholesky_factor_columns(A.get(), S.get())), nullptr) << shift;
        EXPECT_EQ(Factors(bl_cholesky_factor_supernodal(A.get(), S.get())), nullptr) << shift;
        EXPECT_EQ(Factors(bl_cholesky_factor(A.get(), S.get())), nullptr) << shift;
    }
}

// An analysis of a pattern containing A's leaves room that A's factor does not fill; the column
// method closes it up, and the supernodal method hands such a matrix to it.
TEST(SupernodalCholesky, AnAnalysisOfALargerPatternGivesTheColumnMethodsFactor) {
    const Matrix full = laplacian_2d(8, 8);
    const Analysis S(bl_cholesky_analyze(1, full.get()));
    std::vector<Entry> entries;
    for (bl_index j = 0; j < full->cols; ++j) entries.push_back({j, j, 4.0});
    const Matrix diagonal = make_matrix(full->rows, full->cols, entries);
    const Factors by_columns(bl_cholesky_factor_columns(diagonal.get(), S.get()));
    const Factors by_supernodes(bl_cholesky_factor_supernodal(diagonal.get(), S.get()));
    ASSERT_NE(by_supernodes, nullptr);
    EXPECT_TRUE(same_matrix(by_supernodes->lower, by_columns->lower));
    EXPECT_EQ(by_supernodes->lower->colptr[full->cols], full->cols);
}

// A matrix with an entry its analysis has no room for, joining the first column in the analysis' order
// to the last, is refused as not fitting the analysis on every thread count: with threads the entry's
// walk crosses from a thread's subtrees into the columns above them.
TEST(SupernodalCholesky, AnEntryBeyondTheAnalysisIsRefusedOnEveryThreadCount) {
    const Matrix grid = laplacian_3d(9, 8, 7);
    const Analysis S(bl_cholesky_analyze(1, grid.get()));
    const bl_index n = grid->cols;
    bl_index first = 0, last = 0;
    for (bl_index i = 0; i < n; ++i) {
        if (S->perm_inv[i] == 0) first = i;
        if (S->perm_inv[i] == n - 1) last = i;
    }
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = grid->colptr[j]; p < grid->colptr[j + 1]; ++p)
            entries.push_back({grid->rowind[p], j, grid->values[p]});
    entries.push_back({first, last, -0.5});
    entries.push_back({last, first, -0.5});
    const Matrix joined = make_matrix(n, n, entries);
    for (int threads : {1, 2, 3, 4}) {
        bl_set_threads(threads);
        const Factors N(bl_cholesky_factor_supernodal(joined.get(), S.get()));
        EXPECT_EQ(N, nullptr) << threads;
        EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID) << threads;
    }
    bl_set_threads(1);
}

// With threads, subtrees of the supernode tree go to different threads and fronts large enough are
// split among them by slabs, each computed as one thread would: the factor is the same to the last
// bit for every thread count. The grid has a bushy tree, the dense matrix one front of order 520.
TEST(SupernodalCholesky, EveryThreadCountGivesTheSameBits) {
    const Case problems[] = {{"3D grid", laplacian_3d(9, 8, 7), 1}, {"dense", random_spd(520, 0.2, 9), 0}};
    for (const Case& c : problems) {
        SCOPED_TRACE(c.name);
        const Analysis S(bl_cholesky_analyze(c.order, c.A.get()));
        std::vector<Factors> results;
        for (int threads : {1, 2, 3}) {
            bl_set_threads(threads);
            results.emplace_back(bl_cholesky_factor(c.A.get(), S.get()));
            ASSERT_NE(results.back(), nullptr) << threads;
        }
        EXPECT_EQ(bl_set_threads(1), 3);
        const bl_matrix* L = results[0]->lower;
        const size_t bytes = L->colptr[L->cols] * sizeof(double);
        for (const Factors& N : results) {
            EXPECT_TRUE(std::equal(L->rowind, L->rowind + L->colptr[L->cols], N->lower->rowind));
            EXPECT_EQ(std::memcmp(N->lower->values, L->values, bytes), 0);
        }
        const Dense B = symmetric_twin(c.A.get(), S->perm_inv);
        EXPECT_LE(max_abs_difference(product_with_transpose(L), B), 1e-13 * c.A->cols * largest_magnitude(B));
    }
}

namespace {

long threads_of_this_process() {
    long count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists();
    return count;
}

}  // namespace

// The workers are started once and serve every later factorization, also two running at once from
// different callers, each of which still gets the one-thread bits.
TEST(SupernodalCholesky, FactorizationsAtOnceShareOneSetOfWorkersAndKeepTheirBits) {
    const Matrix grid = laplacian_3d(9, 8, 7), dense = random_spd(520, 0.2, 9);
    const Analysis grid_analysis(bl_cholesky_analyze(1, grid.get())),
        dense_analysis(bl_cholesky_analyze(0, dense.get()));
    const Factors grid_alone(bl_cholesky_factor(grid.get(), grid_analysis.get()));
    const Factors dense_alone(bl_cholesky_factor(dense.get(), dense_analysis.get()));
    ASSERT_TRUE(grid_alone && dense_alone);
    auto same_bits = [](const bl_factors* N, const bl_factors* expected) {
        const bl_matrix *L = N->lower, *E = expected->lower;
        return L->colptr[L->cols] == E->colptr[E->cols] &&
               std::memcmp(L->values, E->values, E->colptr[E->cols] * sizeof(double)) == 0;
    };
    const long before = threads_of_this_process();
    bl_set_threads(3);
    std::vector<long> counts;
    for (int round = 0; round < 4; ++round) {
        bool grid_same = false, dense_same = false;
        std::thread other([&] {
            const Factors N(bl_cholesky_factor(dense.get(), dense_analysis.get()));
            dense_same = N && same_bits(N.get(), dense_alone.get());
        });
        const Factors N(bl_cholesky_factor(grid.get(), grid_analysis.get()));
        grid_same = N && same_bits(N.get(), grid_alone.get());
        other.join();
        EXPECT_TRUE(grid_same) << "round " << round;
        EXPECT_TRUE(dense_same) << "round " << round;
        counts.push_back(threads_of_this_process());
    }
    bl_set_threads(1);
    // This thread and the two workers the runs with 3 threads keep, however many runs came before.
    EXPECT_GE(counts[0], 3);
    EXPECT_LE(counts[0], before + 2);
    for (long c : counts) EXPECT_EQ(c, counts[0]);
}

// A child of fork has none of its parent's workers: its factorizations start workers of its own.
TEST(SupernodalCholesky, AForkedChildFactorsOnThreadsOfItsOwn) {
    const Matrix grid = laplacian_3d(9, 8, 7);
    const Analysis S(bl_cholesky_analyze(1, grid.get()));
    const Factors alone(bl_cholesky_factor(grid.get(), S.get()));
    ASSERT_TRUE(alone);
    bl_set_threads(3);
    ASSERT_TRUE(Factors(bl_cholesky_factor(grid.get(), S.get())));  // the parent's workers are started
    const pid_t child = fork();
    if (child == 0) {
        const Factors N(bl_cholesky_factor(grid.get(), S.get()));
        const bl_matrix *L = N ? N->lower : nullptr, *E = alone->lower;
        const bool same = L && std::memcmp(L->values, E->values, E->colptr[E->cols] * sizeof(double)) == 0;
        _exit(same ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    bl_set_threads(1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A front's slabs give every column of a lower trapezoid its own run of storage, from its diagonal
// down, all within the size counted for it: several full slabs, a partial last one, one alone, the
// whole triangle (a complement) and fewer columns than rows (a panel).
TEST(SupernodalCholesky, FrontSlabsHoldEveryColumnOnceWithinTheirSize) {
    const bl_index w = bl_front_slab;
    const std::pair<bl_index, bl_index> shapes[] = {{0, 0},          {1, 1},
                                                    {w - 1, w - 1},  {w, w},
                                                    {w + 1, w + 1},  {2 * w + 88, 2 * w + 88},
                                                    {2 * w + 88, 1}, {2 * w + 88, w + 3},
                                                    {3 * w, 2 * w}};
    for (const auto& [m, columns] : shapes) {
        SCOPED_TRACE(std::to_string(m) + " rows, " + std::to_string(columns) + " columns");
        const size_t size = bl_slab_size(m, columns);
        std::vector<int> owner(size, -1);
        for (bl_index j = 0; j < columns; ++j) {
            const size_t start = bl_slab_column(j, m);
            ASSERT_LE(start + (m - j), size);
            for (size_t e = start; e < start + (m - j); ++e) {
                EXPECT_EQ(owner[e], -1) << "column " << j << " overlaps column " << owner[e];
                owner[e] = static_cast<int>(j);
            }
        }
        // Only the slabs' corners above the diagonal are left over.
        const size_t used = static_cast<size_t>(columns) * (2 * static_cast<size_t>(m) - columns + 1) / 2;
        const size_t corners = static_cast<size_t>((columns + w - 1) / w) * w * (w - 1) / 2;
        EXPECT_LE(size, used + corners);
    }
}

// A front whose rest spans several slabs, the last one partial: twelve columns joined to 600 others,
// which they fill in completely. On one thread and on three (sharing the front), with the same bits.
TEST(SupernodalCholesky, AFrontWhoseComplementSpansSeveralSlabsReproducesTheMatrix) {
    const bl_index hubs = 12, n = hubs + 2 * bl_front_slab + 88;
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) entries.push_back({j, j, j < hubs ? 1.0 * n : 4.0});
    for (bl_index j = 0; j < hubs; ++j)
        for (bl_index i = hubs; i < n; ++i) {
            const double v = -0.5 / (1 + (i * 7 + j * 3) % 11);
            entries.push_back({i, j, v});
            entries.push_back({j, i, v});
        }
    const Matrix A = make_matrix(n, n, entries);
    const Analysis S(bl_cholesky_analyze(0, A.get()));
    ASSERT_NE(S, nullptr);
    bl_set_threads(1);
    const Factors one(bl_cholesky_factor_supernodal(A.get(), S.get()));
    bl_set_threads(3);
    const Factors three(bl_cholesky_factor_supernodal(A.get(), S.get()));
    bl_set_threads(1);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(three, nullptr);
    const bl_matrix* L = one->lower;
    EXPECT_EQ(std::memcmp(L->values, three->lower->values, L->colptr[n] * sizeof(double)), 0);
    const Dense B = symmetric_twin(A.get(), S->perm_inv);
    EXPECT_LE(max_abs_difference(product_with_transpose(L), B), 1e-13 * n * largest_magnitude(B));
    const Factors by_columns(bl_cholesky_factor_columns(A.get(), S.get()));
    EXPECT_LE(max_abs_difference(product_with_transpose(by_columns->lower), product_with_transpose(L)),
              1e-13 * n * largest_magnitude(B));
}

TEST(SupernodalCholesky, IsChosenForDenseEnoughFactorsOnly) {
    const Matrix grid = laplacian_3d(12, 12, 12);
    const Analysis dense_enough(bl_cholesky_analyze(1, grid.get()));
    EXPECT_TRUE(bl_supernodal_pays(dense_enough.get()));
    const Matrix tridiagonal = laplacian_2d(50, 1);
    const Analysis sparse(bl_cholesky_analyze(0, tridiagonal.get()));
    EXPECT_FALSE(bl_supernodal_pays(sparse.get()));
}

// Every supernode's columns are consecutive, share their rows below the run, and hang in a tree
// whose postorder puts children first.
TEST(SupernodalCholesky, PartitionCoversTheColumnsInTreeOrder) {
    const Matrix A = laplacian_3d(5, 6, 7);
    const Analysis S(bl_cholesky_analyze(1, A.get()));
    const Factors N(bl_cholesky_factor_columns(A.get(), S.get()));
    const bl_index n = A->cols;
    bl_supernodes* P = bl_supernodes_new(S->tree_parent, S->col_starts, n);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->first[0], 0);
    EXPECT_EQ(P->first[P->count], n);
    std::vector<bl_index> place(P->count);
    for (bl_index t = 0; t < P->count; ++t) place[P->order[t]] = t;
    const bl_matrix* L = N->lower;
    for (bl_index s = 0; s < P->count; ++s) {
        const bl_index last = P->first[s + 1] - 1;
        ASSERT_LT(P->first[s], P->first[s + 1]);
        const std::vector<bl_index> below(L->rowind + L->colptr[last] + 1, L->rowind + L->colptr[last + 1]);
        for (bl_index j = P->first[s]; j < last; ++j) {
            EXPECT_EQ(S->tree_parent[j], j + 1);
            for (bl_index p = L->colptr[j]; p < L->colptr[j + 1]; ++p)
                if (L->rowind[p] > last) {
                    EXPECT_TRUE(std::binary_search(below.begin(), below.end(), L->rowind[p]));
                }
        }
        if (P->parent[s] >= 0) {
            EXPECT_LT(place[s], place[P->parent[s]]);
        }
    }
    bl_supernodes_delete(P);
}

}  // namespace
