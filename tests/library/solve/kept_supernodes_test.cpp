// The supernodes the factors keep: checked against L's pattern, absent from the column methods' records,
// found again for a record without them, refused when they do not fit, and freed on every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"

using namespace bl_test;

namespace {

struct Factored {
    Analysis S;
    Factors N;
};

Factored supernodal_cholesky(const bl_matrix* A, int threads) {
    const int before = bl_set_threads(threads);
    Factored f;
    f.S.reset(bl_cholesky_analyze(1, A));
    f.N.reset(bl_cholesky_factor(A, f.S.get()));
    bl_set_threads(before);
    return f;
}

Factored blocked_lu(const bl_matrix* A, double tol, int threads) {
    const int before = bl_set_threads(threads);
    Factored f;
    f.S.reset(bl_lu_analyze(1, A));
    f.N.reset(bl_lu_factor_blocked(A, f.S.get(), tol));
    bl_set_threads(before);
    return f;
}

// A grid operator with a wind along x, and with its diagonal weakened at every seventh node so that a
// strict tolerance delays pivots to the parent fronts.
Matrix windy_grid(bl_index side, bool weak_diagonal) {
    const Matrix A = laplacian_3d(side, side, side);
    std::vector<Entry> entries;
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index i = A->rowind[p];
            double v = A->values[p] + (i == j + 1 ? 0.4 : i + 1 == j ? -0.4 : 0.0);
            if (weak_diagonal && i == j && j % 7 == 0) v = 1e-3;
            entries.push_back({i, j, v});
        }
    return make_matrix(A->rows, A->cols, entries);
}

// Whether columns c0 .. c1-1 of L form a supernode: each column j lists j, then j+1 .. c1-1, then the
// rows the last column lists below its diagonal, all of them at or past c1.
bool shares_rows(const bl_matrix* L, bl_index c0, bl_index c1) {
    const bl_index* Lp = L->colptr;
    const bl_index* Li = L->rowind;
    const std::vector<bl_index> below(Li + Lp[c1 - 1] + 1, Li + Lp[c1]);
    for (bl_index i : below)
        if (i < c1) return false;
    for (bl_index j = c0; j < c1; ++j) {
        std::vector<bl_index> expected;
        for (bl_index i = j; i < c1; ++i) expected.push_back(i);
        expected.insert(expected.end(), below.begin(), below.end());
        if (std::vector<bl_index>(Li + Lp[j], Li + Lp[j + 1]) != expected) return false;
    }
    return true;
}

// The starts partition the columns, every supernode shares its rows, and no two neighbours would still
// form one together (each supernode is as long as the pattern allows).
void expect_kept_supernodes_of_the_pattern(const bl_factors* N) {
    const bl_matrix* L = N->lower;
    const bl_index n = L->cols, count = N->supernode_count;
    ASSERT_TRUE(N->supernode_starts);
    ASSERT_GT(count, 0);
    const bl_index* starts = N->supernode_starts;
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[count], n);
    bool long_one = false;
    for (bl_index s = 0; s < count; ++s) {
        ASSERT_LT(starts[s], starts[s + 1]) << "supernode " << s;
        EXPECT_TRUE(shares_rows(L, starts[s], starts[s + 1])) << "supernode " << s;
        if (s + 1 < count) {
            EXPECT_FALSE(shares_rows(L, starts[s], starts[s + 2])) << "supernodes " << s << ", " << s + 1;
        }
        long_one = long_one || starts[s + 1] - starts[s] > 1;
    }
    EXPECT_TRUE(long_one);
}

// Columns that differ from column to column.
std::vector<double> right_hand_sides(bl_index n, bl_index k) {
    std::vector<double> B(static_cast<size_t>(n) * k);
    for (size_t i = 0; i < B.size(); ++i) B[i] = 1.0 + static_cast<double>((i * 37) % 101) / 50.0;
    return B;
}

}  // namespace

TEST(KeptSupernodes, TheSupernodalCholeskyAndTheBlockedLuKeepTheSupernodesOfTheirL) {
    const Matrix grid = laplacian_3d(10, 9, 8);
    const Matrix windy = windy_grid(12, false), weak = windy_grid(12, true);
    struct Case {
        std::string name;
        Factored f;
        bl_method method;
    };
    std::vector<Case> table;
    for (int threads : {1, 3}) {
        const std::string on = ", " + std::to_string(threads) + " threads";
        table.push_back({"cholesky, 3D grid" + on, supernodal_cholesky(grid.get(), threads), BL_METHOD_SUPERNODAL});
        table.push_back({"blocked lu" + on, blocked_lu(windy.get(), 0.1, threads), BL_METHOD_BLOCKED});
        table.push_back({"blocked lu with delays" + on, blocked_lu(weak.get(), 1.0, threads), BL_METHOD_BLOCKED});
    }
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.f.N);
        ASSERT_EQ(c.f.N->method, c.method);
        expect_kept_supernodes_of_the_pattern(c.f.N.get());
    }
    // The weakened diagonal does delay pivots: the factors' column order is not the analysis' one.
    const Factored& delayed = table[2].f;
    ASSERT_TRUE(delayed.N->col_order);
    EXPECT_NE(std::memcmp(delayed.N->col_order, delayed.S->col_order, weak->cols * sizeof(bl_index)), 0);
}

// The column methods keep none; the block solves find them for the call and give the one-vector bits.
TEST(KeptSupernodes, TheColumnMethodsRecordsKeepNoneAndAreSolvedAlike) {
    const Matrix A = laplacian_2d(6, 5);
    Factored c;
    c.S.reset(bl_cholesky_analyze(1, A.get()));
    c.N.reset(bl_cholesky_factor(A.get(), c.S.get()));
    Factored l;
    l.S.reset(bl_lu_analyze(1, A.get()));
    l.N.reset(bl_lu_factor(A.get(), l.S.get(), 1.0));
    for (const Factored* f : {&c, &l}) {
        ASSERT_TRUE(f->N);
        EXPECT_EQ(f->N->method, BL_METHOD_COLUMNS);
        EXPECT_EQ(f->N->supernode_starts, nullptr);
        EXPECT_EQ(f->N->supernode_count, 0);
    }
    const bl_index n = A->cols, k = 7;
    const std::vector<double> B = right_hand_sides(n, k);
    std::vector<double> X = B, Y = B;
    ASSERT_EQ(bl_cholesky_factors_solve_many(c.S.get(), c.N.get(), X.data(), k), 1);
    ASSERT_EQ(bl_lu_factors_solve_many(l.S.get(), l.N.get(), Y.data(), k), 1);
    for (bl_index col = 0; col < k; ++col) {
        std::vector<double> x(B.begin() + col * n, B.begin() + (col + 1) * n), y = x;
        ASSERT_EQ(bl_cholesky_factors_solve(c.S.get(), c.N.get(), x.data()), 1);
        ASSERT_EQ(bl_lu_factors_solve(l.S.get(), l.N.get(), y.data()), 1);
        EXPECT_EQ(std::memcmp(x.data(), X.data() + col * n, n * sizeof(double)), 0) << "column " << col;
        EXPECT_EQ(std::memcmp(y.data(), Y.data() + col * n, n * sizeof(double)), 0) << "column " << col;
    }
}

// Without its supernodes a record is solved through the ones found for the call, to the same bits;
// finding them again restores the very starts the factorization kept.
TEST(KeptSupernodes, ARecordWithoutThemIsSolvedToTheSameBitsAndFindsThemAgain) {
    const Matrix grid = laplacian_3d(9, 8, 7), windy = windy_grid(12, false);
    Factored c = supernodal_cholesky(grid.get(), 1), l = blocked_lu(windy.get(), 0.1, 1);
    struct Case {
        const char* name;
        Factored* f;
        int (*many)(const bl_analysis*, const bl_factors*, double*, bl_index);
    };
    for (const Case& c_ :
         {Case{"cholesky", &c, bl_cholesky_factors_solve_many}, Case{"blocked lu", &l, bl_lu_factors_solve_many}}) {
        SCOPED_TRACE(c_.name);
        bl_factors* N = c_.f->N.get();
        ASSERT_TRUE(N && N->supernode_starts);
        const bl_index n = N->lower->cols, k = 19;
        const std::vector<bl_index> kept(N->supernode_starts, N->supernode_starts + N->supernode_count + 1);
        const std::vector<double> B = right_hand_sides(n, k);
        std::vector<double> with = B, without = B;
        ASSERT_EQ(c_.many(c_.f->S.get(), N, with.data(), k), 1);

        N->supernode_starts = static_cast<bl_index*>(bl_mem_release(N->supernode_starts));
        N->supernode_count = 0;
        ASSERT_EQ(c_.many(c_.f->S.get(), N, without.data(), k), 1);
        EXPECT_EQ(std::memcmp(with.data(), without.data(), with.size() * sizeof(double)), 0);

        ASSERT_EQ(bl_factors_find_supernodes(N), 1);
        EXPECT_EQ(std::vector<bl_index>(N->supernode_starts, N->supernode_starts + N->supernode_count + 1), kept);
    }
}

// Starts that would send the block solve past a column's entries, or outside the columns, are refused
// with B as it came; one vector at a time needs no supernodes and is still solved.
TEST(KeptSupernodes, SupernodesThatDoNotFitTheColumnsAreRefused) {
    const Matrix grid = laplacian_3d(9, 8, 7);
    Factored f = supernodal_cholesky(grid.get(), 1);
    ASSERT_TRUE(f.N && f.N->supernode_count > 2);
    bl_factors* N = f.N.get();
    const bl_index n = N->lower->cols, count = N->supernode_count;
    const std::vector<bl_index> kept(N->supernode_starts, N->supernode_starts + count + 1);
    bl_index longest = 0;
    for (bl_index s = 0; s < count; ++s)
        if (kept[s + 1] - kept[s] > kept[longest + 1] - kept[longest]) longest = s;
    ASSERT_GT(kept[longest + 1] - kept[longest], 1);
    struct Case {
        const char* name;
        std::vector<bl_index> starts;
        bl_index count;
    };
    std::vector<Case> table;
    std::vector<bl_index> merged = kept;  // the longest supernode joined to the next one
    merged.erase(merged.begin() + longest + 1);
    if (longest + 1 < count) table.push_back({"two supernodes joined", merged, count - 1});
    std::vector<bl_index> first_elsewhere = kept;
    first_elsewhere[0] = 1;
    table.push_back({"not starting at column 0", first_elsewhere, count});
    std::vector<bl_index> short_end = kept;
    short_end[count] = n - 1;
    table.push_back({"ending before the last column", short_end, count});
    std::vector<bl_index> empty = kept;
    empty[1] = 0;
    table.push_back({"an empty supernode", empty, count});
    table.push_back({"a negative count", kept, -1});
    table.push_back({"more supernodes than columns", std::vector<bl_index>(n + 2, 0), n + 1});
    const std::vector<double> B = right_hand_sides(n, 3);
    for (Case& c : table) {
        SCOPED_TRACE(c.name);
        bl_index* own = N->supernode_starts;
        N->supernode_starts = c.starts.data();
        N->supernode_count = c.count;
        std::vector<double> X = B;
        bl_clear_status();

        EXPECT_EQ(bl_cholesky_factors_solve_many(f.S.get(), N, X.data(), 3), 0);
        EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID);
        EXPECT_EQ(X, B);
        EXPECT_EQ(bl_cholesky_factors_solve(f.S.get(), N, X.data()), 1);

        N->supernode_starts = own;
        N->supernode_count = count;
    }
    bl_clear_status();
    EXPECT_EQ(bl_factors_find_supernodes(nullptr), 0);
    EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID);
}

// Every allocation failure of finding the supernodes leaves the record as it was; every one of a block
// solve that finds them for the call leaves B as it came. Nothing leaks either way.
TEST(KeptSupernodes, EveryAllocationFailureLeavesTheRecordAndTheRightHandSidesAsTheyCame) {
    const Matrix grid = laplacian_3d(9, 8, 7);
    Factored f = supernodal_cholesky(grid.get(), 1);
    ASSERT_TRUE(f.N && f.N->supernode_starts);
    bl_factors* N = f.N.get();
    const std::vector<bl_index> kept(N->supernode_starts, N->supernode_starts + N->supernode_count + 1);
    sweep_allocation_failures([&](long k) {
        const bl_index* before = N->supernode_starts;
        const int ok = bl_factors_find_supernodes(N);
        EXPECT_EQ(ok, k == 0 ? 1 : 0);
        if (!ok) {
            EXPECT_EQ(N->supernode_starts, before);
        }
        EXPECT_EQ(std::vector<bl_index>(N->supernode_starts, N->supernode_starts + N->supernode_count + 1), kept);
    });

    N->supernode_starts = static_cast<bl_index*>(bl_mem_release(N->supernode_starts));
    N->supernode_count = 0;
    const bl_index n = N->lower->cols;
    const std::vector<double> B = right_hand_sides(n, 5);
    sweep_allocation_failures([&](long k) {
        std::vector<double> X = B;
        const int ok = bl_cholesky_factors_solve_many(f.S.get(), N, X.data(), 5);
        EXPECT_EQ(ok, k == 0 ? 1 : 0);
        if (!ok) {
            EXPECT_EQ(X, B);
        }
    });
}
