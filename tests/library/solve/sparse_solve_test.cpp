// Sparse right-hand-side solves: reach against graph closure, topological order, residuals, marks undone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "brellis.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// Nodes reachable from the rows of B(:,k) along the edges j -> i of the entries (i, j) of G, where
// node j's edges are those of column col_of[j] (no edges when it is negative).
std::set<bl_index> reachable(const bl_matrix* G, const bl_matrix* B, bl_index k, const std::vector<bl_index>& col_of) {
    // A depth-first walk with an explicit stack. It reads G's column pointers as they are, so G
    // must carry no marks when this runs.
    std::set<bl_index> seen;
    std::vector<bl_index> work;
    for (bl_index p = B->colptr[k]; p < B->colptr[k + 1]; ++p) work.push_back(B->rowind[p]);
    while (!work.empty()) {
        const bl_index j = work.back();
        work.pop_back();
        // A node can be pushed once per incoming edge and once per entry of B, but it is expanded
        // only on its first visit. This ends the walk despite the self-edge that every stored
        // diagonal entry makes.
        if (!seen.insert(j).second) continue;
        const bl_index c = col_of[j];
        // A node without a column is already in seen at this point: it belongs to the reach and
        // merely leads nowhere.
        if (c < 0) continue;
        for (bl_index p = G->colptr[c]; p < G->colptr[c + 1]; ++p) work.push_back(G->rowind[p]);
    }
    return seen;
}

// The column map for a matrix whose node j owns column j. The helpers take it where the solve
// itself is given a null pinv.
std::vector<bl_index> identity(bl_index n) {
    std::vector<bl_index> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Every edge between pattern nodes goes forward in the pattern.
bool topologically_ordered(const bl_matrix* G, const std::vector<bl_index>& pattern,
                           const std::vector<bl_index>& col_of) {
    // Nodes outside the pattern keep position -1, so an edge that leaves the pattern also fails
    // the test below. The pattern therefore has to be closed under the edges as well as ordered.
    std::vector<long> position(col_of.size(), -1);
    for (size_t q = 0; q < pattern.size(); ++q) position[pattern[q]] = static_cast<long>(q);
    for (const bl_index j : pattern) {
        const bl_index c = col_of[j];
        if (c < 0) continue;
        for (bl_index p = G->colptr[c]; p < G->colptr[c + 1]; ++p) {
            const bl_index i = G->rowind[p];
            // The diagonal entry is an edge from j to itself and is exempt, since no position
            // comes before itself.
            if (i != j && position[i] <= position[j]) return false;
        }
    }
    return true;
}

// max |M x - b(:,k)| for a node-indexed matrix M given by its columns col_of; columns of nodes with
// no column act as unit columns, since such nodes keep what they receive.
double residual(const bl_matrix* G, const std::vector<bl_index>& col_of, const std::vector<double>& x,
                const bl_matrix* B, bl_index k) {
    const bl_index n = G->cols;
    std::vector<double> r(n, 0.0);
    for (bl_index j = 0; j < n; ++j) {
        const bl_index c = col_of[j];
        if (c < 0) {
            r[j] += x[j];
            continue;
        }
        // Row indices of G are node numbers even when the columns are stored in another order, so
        // r is indexed by node while only the column is looked up through col_of.
        for (bl_index p = G->colptr[c]; p < G->colptr[c + 1]; ++p) r[G->rowind[p]] += G->values[p] * x[j];
    }
    // A row repeated in B(:,k) would be subtracted once per entry here, whereas the solve keeps
    // only the later one. This measure therefore fits right-hand sides with distinct rows.
    for (bl_index p = B->colptr[k]; p < B->colptr[k + 1]; ++p) r[B->rowind[p]] -= B->values[p];
    double worst = 0;
    for (const double v : r) worst = std::max(worst, std::fabs(v));
    return worst;
}

// What one call left behind. The pattern is xi[top .. n-1], so top equals n for an empty reach.
// After a refusal top is negative and both pattern and solution stay empty.
struct SolveResult {
    bl_index top;
    std::vector<bl_index> pattern;
    std::vector<double> x;         // as the caller's array holds it afterwards
    std::vector<double> solution;  // zero outside the pattern
};

// Fills x before each solve. A position outside the reach must still hold exactly this value
// afterwards, which shows that the solve neither cleared nor wrote it.
constexpr double untouched = 777.0;

SolveResult solve(bl_matrix* G, const bl_matrix* B, bl_index k, const bl_index* pinv, int lo) {
    const bl_index n = G->cols;
    std::vector<bl_index> xi(2 * static_cast<size_t>(n) + 1);
    SolveResult r;
    r.x.assign(n, untouched);
    r.top = bl_sparse_solve(G, B, k, xi.data(), r.x.data(), pinv, lo);
    // A negative top must not reach the next line, where it would form an iterator before the
    // start of xi.
    if (r.top < 0) return r;
    r.pattern.assign(xi.begin() + r.top, xi.begin() + n);
    r.solution.assign(n, 0.0);
    // Only the reached positions are copied, so the filler value in the rest of x cannot enter a
    // residual.
    for (const bl_index j : r.pattern) r.solution[j] = r.x[j];
    return r;
}

// Equal infinities, which a zero diagonal can produce, already satisfy a == b. NaN differs even
// from itself and needs the second test.
bool same_numbers(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

TEST(SparseSolve, ThePatternIsTheReachInTopologicalOrderAndTheValuesSolveTheSystem) {
    for (const int lo : {1, 0}) {
        for (const uint32_t seed : {1u, 2u, 3u}) {
            const bl_index n = 80;
            Matrix G = random_triangular(n, 0.04, seed, lo);
            Matrix B = random_sparse(n, 3, 0.03, seed + 10);
            // Searching marks nodes by changing G's column pointers. The copy is compared after
            // every solve, because a mark left behind would corrupt the next column's search and
            // the helpers' own walks.
            Matrix before = copy_matrix(G.get());
            for (bl_index k = 0; k < B->cols; ++k) {
                const SolveResult r = solve(G.get(), B.get(), k, nullptr, lo);

                ASSERT_GE(r.top, 0);
                const std::set<bl_index> pattern(r.pattern.begin(), r.pattern.end());
                // The set drops duplicates, so its size matches the vector's only when each node
                // is listed once. Comparing the sets alone would miss a repeat.
                EXPECT_EQ(pattern.size(), r.pattern.size()) << "a node is listed twice";
                EXPECT_EQ(pattern, reachable(G.get(), B.get(), k, identity(n)));
                EXPECT_TRUE(topologically_ordered(G.get(), r.pattern, identity(n)));
                EXPECT_LT(residual(G.get(), identity(n), r.solution, B.get(), k), 1e-12);
                for (bl_index j = 0; j < n; ++j)
                    EXPECT_TRUE(pattern.count(j) || r.x[j] == untouched) << "x outside the pattern, row " << j;
                EXPECT_SAME_MATRIX(G.get(), before.get()) << "marks left in the column pointers";
            }
        }
    }
}

TEST(SparseSolve, WithAnInverseRowPermutationEachNodeUsesItsOwnColumnAndNodesWithoutOneStayUndivided) {
    // Node j's column of a lower triangular matrix is stored as column pinv[j]; nodes given -1 have
    // no column yet, as in a factorization still in progress, and simply keep what they receive.
    const bl_index n = 50;
    Matrix L = random_triangular(n, 0.08, 21, true);
    std::mt19937 rng(5);
    std::vector<bl_index> slots = identity(n);
    std::shuffle(slots.begin(), slots.end(), rng);
    std::vector<bl_index> pinv(n);
    // Nodes 3, 10, 17 and so on up to 45 get no column. The slots drawn for them stay behind as
    // empty columns of G that no node refers to.
    for (bl_index j = 0; j < n; ++j) pinv[j] = j % 7 == 3 ? -1 : slots[j];
    // The columns are gathered in storage order, c = 0 .. n-1, while row indices remain node
    // numbers. G is thus triangular only when read through pinv, yet each used column keeps the
    // entry order it had in L.
    std::vector<Entry> entries;
    for (bl_index c = 0; c < n; ++c)
        for (bl_index j = 0; j < n; ++j)
            if (pinv[j] == c)
                for (bl_index p = L->colptr[j]; p < L->colptr[j + 1]; ++p)
                    entries.push_back({L->rowind[p], c, L->values[p]});
    Matrix G = make_matrix(n, n, entries);
    Matrix B = random_sparse(n, 4, 0.06, 8);
    Matrix before = copy_matrix(G.get());

    for (bl_index k = 0; k < B->cols; ++k) {
        const SolveResult r = solve(G.get(), B.get(), k, pinv.data(), 1);

        ASSERT_GE(r.top, 0);
        const std::set<bl_index> pattern(r.pattern.begin(), r.pattern.end());
        // Nodes given -1 can still be reached and must appear in the pattern. They just contribute
        // no successors.
        EXPECT_EQ(pattern, reachable(G.get(), B.get(), k, pinv));
        EXPECT_TRUE(topologically_ordered(G.get(), r.pattern, pinv));
        EXPECT_LT(residual(G.get(), pinv, r.solution, B.get(), k), 1e-12);
        EXPECT_SAME_MATRIX(G.get(), before.get());
    }
}

TEST(SparseSolve, SearchesFromLaterEntriesComeFirstInThePattern) {
    // L holds its diagonal and L(2,0); b has entries in rows 0 and then 1.
    Matrix L = make_matrix(3, 3, {{0, 0, 2}, {2, 0, 1}, {1, 1, 4}, {2, 2, 5}});
    // The search from row 0 finishes 2 and then 0, giving 0, 2. The search from row 1 then goes in
    // front, giving 1, 0, 2. The values are x0 = 4/2 = 2, x1 = 8/4 = 2 and x2 = (0 - 1*2)/5 =
    // -0.4.
    Matrix B = make_matrix(3, 1, {{0, 0, 4}, {1, 0, 8}});

    const SolveResult r = solve(L.get(), B.get(), 0, nullptr, 1);

    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.pattern, (std::vector<bl_index>{1, 0, 2}));
    EXPECT_EQ(r.x, (std::vector<double>{2, 2, -0.4}));
}

TEST(SparseSolve, RightHandSidesWithNoEntryOneEntryOrARepeatedRow) {
    Matrix L = make_matrix(3, 3, {{0, 0, 2}, {2, 0, 1}, {1, 1, 4}, {2, 2, 5}});
    // Column 0 is empty, column 1 holds one entry, and column 2 lists row 0 twice.
    Matrix B = make_matrix(3, 3, {{1, 1, 8}, {0, 2, 100}, {0, 2, 6}});

    const SolveResult none = solve(L.get(), B.get(), 0, nullptr, 1);
    // With nothing reached the pattern is the empty range that starts at n = 3, which is a valid
    // result and distinct from the -1 of a refusal.
    EXPECT_EQ(none.top, 3);
    EXPECT_EQ(none.x, std::vector<double>(3, untouched));

    const SolveResult single = solve(L.get(), B.get(), 1, nullptr, 1);
    EXPECT_EQ(single.pattern, std::vector<bl_index>{1});
    EXPECT_EQ(single.x[1], 2);

    // The later of the two entries in row 0 is the right-hand side, not their sum.
    const SolveResult repeated = solve(L.get(), B.get(), 2, nullptr, 1);
    // Row 0 yields 6/2 = 3 and row 2 yields (0 - 3)/5 = -0.6. Adding the two entries would have
    // given 106/2 = 53 for row 0. The repeated row is still listed once.
    EXPECT_EQ(repeated.pattern, (std::vector<bl_index>{0, 2}));
    EXPECT_EQ(repeated.x[0], 3);
    EXPECT_EQ(repeated.x[2], -0.6);
}

TEST(SparseSolve, AnEmptyColumnReachedActsAsAZeroDiagonalWithoutReadingOutsideTheMatrix) {
    // Empty columns at the start and end, where the diagonal's position lies outside the arrays
    // (caught by the address sanitizer); the result equals that of an explicit zero diagonal.
    const struct {
        int lo;
        std::vector<Entry> emptied, zeroed;
    } cases[] = {
        {1,
         {{0, 0, 2}, {1, 0, 1}, {2, 0, 1}, {1, 1, 4}, {2, 1, 3}},
         {{0, 0, 2}, {1, 0, 1}, {2, 0, 1}, {1, 1, 4}, {2, 1, 3}, {2, 2, 0}}},
        {1, {{0, 0, 2}, {1, 0, 1}, {2, 0, 1}, {2, 2, 3}}, {{0, 0, 2}, {1, 0, 1}, {2, 0, 1}, {1, 1, 0}, {2, 2, 3}}},
        {0, {{0, 1, 1}, {1, 1, 4}, {0, 2, 1}, {2, 2, 5}}, {{0, 0, 0}, {0, 1, 1}, {1, 1, 4}, {0, 2, 1}, {2, 2, 5}}},
    };
    // Every row has an entry, so the empty column is reached in each case. With the explicit zero
    // in the first case, x0 = 1/2, x1 = (2 - 0.5)/4 = 0.375 and x2 = (3 - 0.5 - 1.125)/0, an
    // infinity.
    Matrix B = make_matrix(3, 1, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}});
    for (const auto& c : cases) {
        Matrix emptied = make_matrix(3, 3, c.emptied);
        Matrix zeroed = make_matrix(3, 3, c.zeroed);
        Matrix before = copy_matrix(emptied.get());

        const SolveResult e = solve(emptied.get(), B.get(), 0, nullptr, c.lo);
        const SolveResult z = solve(zeroed.get(), B.get(), 0, nullptr, c.lo);

        ASSERT_EQ(e.top, 0);
        ASSERT_EQ(e.pattern, z.pattern);
        for (bl_index j = 0; j < 3; ++j) EXPECT_TRUE(same_numbers(e.x[j], z.x[j])) << "row " << j;
        EXPECT_SAME_MATRIX(emptied.get(), before.get());
    }
}

TEST(SparseSolve, ALongChainIsSearchedWithoutRecursionDepthLimits) {
    // x_j - x_(j-1) = 0 with x_0 = 3: every node is reached, in chain order.
    const bl_index n = 200000;
    for (const int lo : {1, 0}) {
        std::vector<Entry> entries;
        for (bl_index j = 0; j < n; ++j) {
            const bl_index next = lo ? j + 1 : j - 1;
            // The order of the pushes matters: a lower triangular column stores its diagonal first
            // and an upper triangular one stores it last, so the neighbour goes in after or before
            // the diagonal accordingly.
            if (!lo && next >= 0) entries.push_back({next, j, -1});
            entries.push_back({j, j, 1});
            if (lo && next < n) entries.push_back({next, j, -1});
        }
        Matrix G = make_matrix(n, n, entries);
        const bl_index start = lo ? 0 : n - 1;
        Matrix B = make_matrix(n, 1, {{start, 0, 3}});

        const SolveResult r = solve(G.get(), B.get(), 0, nullptr, lo);

        ASSERT_EQ(r.top, 0);
        // ASSERT stops at the first wrong node, where EXPECT could report up to 200000 failures.
        for (bl_index q = 0; q < n; ++q) ASSERT_EQ(r.pattern[q], lo ? q : n - 1 - q);
        EXPECT_EQ(r.x, std::vector<double>(n, 3));
    }
}

TEST(SparseSolve, RefusesInvalidSystemsWithoutTouchingAnything) {
    Matrix G = make_matrix(3, 3, {{0, 0, 2}, {2, 0, 1}, {1, 1, 4}, {2, 2, 5}});
    Matrix wide = make_matrix(3, 4, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}});
    Matrix B = make_matrix(3, 2, {{0, 0, 1}, {1, 1, 1}});
    // Its only entry lies in row 3, which is no node of the 3 by 3 matrix G.
    Matrix tall_B = make_matrix(4, 1, {{3, 0, 1}});
    Matrix T(bl_matrix_new(3, 3, 1, 1, 1));
    Matrix before = copy_matrix(G.get());
    // Both arrays are sized for the largest dimension in the table, 4, with two xi entries per
    // node. Their fill values reveal any write made by a refused call.
    std::vector<bl_index> xi(8, -5);
    std::vector<double> x(4, untouched);
    const struct {
        const char* what;
        bl_matrix* G;
        const bl_matrix* B;
        bl_index k;
        bl_index* xi;
        double* x;
    } cases[] = {
        {"null G", nullptr, B.get(), 0, xi.data(), x.data()},
        {"triplet G", T.get(), B.get(), 0, xi.data(), x.data()},
        {"null B", G.get(), nullptr, 0, xi.data(), x.data()},
        {"triplet B", G.get(), T.get(), 0, xi.data(), x.data()},
        {"null xi", G.get(), B.get(), 0, nullptr, x.data()},
        {"G not square", wide.get(), B.get(), 0, xi.data(), x.data()},
        {"B with more rows than G", G.get(), tall_B.get(), 0, xi.data(), x.data()},
        {"negative k", G.get(), B.get(), -1, xi.data(), x.data()},
        {"k past the columns of B", G.get(), B.get(), 2, xi.data(), x.data()},
    };
    // Each case goes through both entry points, which share these checks. A null x and matrices
    // without values concern only the solve, so they are tried separately below.
    for (const auto& c : cases) {
        EXPECT_EQ(bl_sparse_solve(c.G, c.B, c.k, c.xi, c.x, nullptr, 1), -1) << c.what;
        EXPECT_EQ(bl_solution_pattern(c.G, c.B, c.k, c.xi, nullptr), -1) << c.what;
    }
    EXPECT_EQ(bl_sparse_solve(G.get(), B.get(), 0, xi.data(), nullptr, nullptr, 1), -1) << "null x";
    Matrix pattern_G = make_matrix(3, 3, {{0, 0, 2}, {1, 1, 4}, {2, 2, 5}}, false);
    Matrix pattern_B = make_matrix(3, 1, {{0, 0, 1}}, false);
    EXPECT_EQ(bl_sparse_solve(pattern_G.get(), B.get(), 0, xi.data(), x.data(), nullptr, 1), -1) << "pattern G";
    EXPECT_EQ(bl_sparse_solve(G.get(), pattern_B.get(), 0, xi.data(), x.data(), nullptr, 1), -1) << "pattern B";

    EXPECT_SAME_MATRIX(G.get(), before.get());
    EXPECT_EQ(xi, std::vector<bl_index>(8, -5));
    EXPECT_EQ(x, std::vector<double>(4, untouched));
}

TEST(SolutionPattern, ListsTheReachWithoutComputingValues) {
    Matrix G = make_matrix(4, 4, {{0, 0, 1}, {3, 0, 1}, {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {3, 3, 1}});
    // The search starts at row 1, the first entry stored, and yields 1, 2. The search from row 0
    // then puts 0, 3 in front, so the result is 0, 3, 1, 2.
    Matrix B = make_matrix(4, 1, {{1, 0, 1}, {0, 0, 1}});
    Matrix before = copy_matrix(G.get());
    std::vector<bl_index> xi(8);

    const bl_index top = bl_solution_pattern(G.get(), B.get(), 0, xi.data(), nullptr);

    ASSERT_EQ(top, 0);
    EXPECT_EQ(std::vector<bl_index>(xi.begin(), xi.begin() + 4), (std::vector<bl_index>{0, 3, 1, 2}));
    EXPECT_SAME_MATRIX(G.get(), before.get());
}

TEST(DepthFirst, SuccessiveSearchesPrependTheirNodesAndLeaveTheirMarks) {
    // Edges 0 -> 1 and 2 -> 3.
    Matrix G = make_matrix(4, 4, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 2, 1}, {3, 3, 1}});
    Matrix before = copy_matrix(G.get());
    std::vector<bl_index> xi(4), pstack(4);

    // The third argument is the current top of the pattern, n = 4 when nothing is listed yet. The
    // return value is the new top, which must be handed to the next search so that its nodes land
    // in front.
    const bl_index first = bl_depth_first(2, G.get(), 4, xi.data(), pstack.data(), nullptr);
    ASSERT_EQ(first, 2);
    EXPECT_EQ(std::vector<bl_index>(xi.begin() + 2, xi.end()), (std::vector<bl_index>{2, 3}));

    const bl_index second = bl_depth_first(0, G.get(), first, xi.data(), pstack.data(), nullptr);
    ASSERT_EQ(second, 0);
    EXPECT_EQ(xi, (std::vector<bl_index>{0, 1, 2, 3}));

    for (bl_index j = 0; j < 4; ++j) {
        ASSERT_LT(G->colptr[j], 0) << "node " << j << " left unmarked";
        // A marked pointer p is stored as -p - 2, which is negative even for p = 0, and applying
        // the same formula again restores it: 3 becomes -5 and then 3. Unlike the solve, a bare
        // search leaves this undoing to its caller.
        G->colptr[j] = -G->colptr[j] - 2;
    }
    EXPECT_SAME_MATRIX(G.get(), before.get());
}

TEST(DepthFirst, RefusesMissingOrTripletArguments) {
    Matrix G = make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}});
    Matrix T(bl_matrix_new(2, 2, 1, 1, 1));
    std::vector<bl_index> xi(2), pstack(2);

    EXPECT_EQ(bl_depth_first(0, nullptr, 2, xi.data(), pstack.data(), nullptr), -1);
    EXPECT_EQ(bl_depth_first(0, T.get(), 2, xi.data(), pstack.data(), nullptr), -1);
    EXPECT_EQ(bl_depth_first(0, G.get(), 2, nullptr, pstack.data(), nullptr), -1);
    EXPECT_EQ(bl_depth_first(0, G.get(), 2, xi.data(), nullptr, nullptr), -1);
    // A refused search must not have marked its start node either.
    EXPECT_GE(G->colptr[0], 0);
}

namespace {

// The pattern order the solve promises, by recursion: the searches run from the entries of B(:,k) in order,
// each node's successors in their storage order, and every finished node goes in front of the pattern.
void finish_in_front(const bl_matrix* G, bl_index j, std::vector<bool>& seen, std::vector<bl_index>& pattern) {
    // Marking before the loop makes the diagonal entry, an edge from j to itself, skip the
    // recursion. Callers test seen before calling, since a second call would list j twice.
    seen[j] = true;
    for (bl_index p = G->colptr[j]; p < G->colptr[j + 1]; ++p)
        if (!seen[G->rowind[p]]) finish_in_front(G, G->rowind[p], seen, pattern);
    // By now every successor of j is in the pattern, so inserting j at the front places it before
    // all of them, which gives the topological order.
    pattern.insert(pattern.begin(), j);
}

}  // namespace

// Long columns, most of whose successors are visited by the time they are scanned, with the unvisited
// ones at every position: the pattern lists the nodes in exactly the depth-first finishing order.
TEST(SparseSolve, LongColumnsGiveThePatternInDepthFirstFinishingOrder) {
    for (const int lo : {1, 0}) {
        for (const double density : {0.3, 0.7}) {
            const bl_index n = 70;
            Matrix G = random_triangular(n, density, 5u + lo, lo, true);
            // The starts are chosen so that searches overlap. In the lower case, row 40 can reach
            // only rows from 40 on; the search from row 3 may then run into those visited nodes,
            // and row 12 may already be listed when its turn comes.
            Matrix B = make_matrix(n, 1, {{lo ? 40 : 20, 0, 1.0}, {lo ? 3 : 66, 0, 2.0}, {lo ? 12 : 50, 0, 3.0}});
            std::vector<bool> seen(n, false);
            std::vector<bl_index> expected;
            for (bl_index p = 0; p < B->colptr[1]; ++p)
                if (!seen[B->rowind[p]]) finish_in_front(G.get(), B->rowind[p], seen, expected);

            const SolveResult r = solve(G.get(), B.get(), 0, nullptr, lo);

            // This compares the exact sequence, which is stricter than the set and edge checks
            // above: many topological orders exist, but only one is the finishing order.
            EXPECT_EQ(r.pattern, expected) << "lo " << lo << ", density " << density;
            EXPECT_LT(residual(G.get(), identity(n), r.solution, B.get(), 0), 1e-10);
        }
    }
}
