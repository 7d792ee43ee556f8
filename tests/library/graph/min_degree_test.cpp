// The minimum degree ordering: exact orders of small graphs, validity, fill against the natural order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "brellis.h"
#include "index_arrays.h"
#include "matrices.h"
#include "matrix_assertions.h"
#include "symbolic_cholesky.h"

using namespace bl_test;

namespace {

// Symmetric pattern with a full diagonal and the given edges, rows increasing in every column.
Matrix graph(bl_index n, const std::vector<std::pair<bl_index, bl_index>>& edges) {
    Dense D(n, n);
    for (bl_index i = 0; i < n; ++i) D.at(i, i) = 1;
    for (const auto& e : edges) D.at(e.first, e.second) = D.at(e.second, e.first) = 1;
    return from_dense(D);
}

std::vector<bl_index> order_of(bl_index code, const bl_matrix* A) {
    IndexArray p(bl_min_degree(code, A));
    EXPECT_TRUE(p);
    return p ? as_vector(p.get(), A->cols + 1) : std::vector<bl_index>();
}

bool is_ordering(const std::vector<bl_index>& p, bl_index n) {
    return static_cast<bl_index>(p.size()) == n + 1 && p[n] == n && is_permutation(p.data(), n);
}

std::vector<bl_index> natural(bl_index n) {
    std::vector<bl_index> p(n + 1);
    for (bl_index k = 0; k <= n; ++k) p[k] = k;
    return p;
}

long fill_of(const Pattern& S, const std::vector<bl_index>& p) {
    return SymbolicFactor(permuted(S, p.data())).entries();
}

// A with one more row, as row index A->rows, with entries in its first count columns.
Matrix with_row(const bl_matrix* A, bl_index count) {
    std::vector<Entry> entries;
    for (bl_index j = 0; j < A->cols; ++j) {
        for (bl_index q = A->colptr[j]; q < A->colptr[j + 1]; ++q) entries.push_back({A->rowind[q], j, 1.0});
        if (j < count) entries.push_back({A->rows, j, 1.0});
    }
    return make_matrix(A->rows + 1, A->cols, entries, false);
}

Matrix with_full_row(const bl_matrix* A) { return with_row(A, A->cols); }

}  // namespace

TEST(MinDegree, OrdersTheWorkedSmallGraphsExactly) {
    struct Case {
        std::string name;
        Matrix A;
        std::vector<bl_index> order;
    };
    std::vector<Case> cases;
    // Pivots 4, 3, 2, 1; each element absorbs the previous one and 0 goes with pivot 1.
    cases.push_back({"path", graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}), {4, 3, 2, 0, 1, 5}});
    // The centre has degree 5 > 4: dense, so it comes last.
    cases.push_back({"star", graph(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}), {1, 2, 3, 4, 5, 0, 6}});
    // Pivot 3 makes 1 and 2 identical; 2 absorbs 1, and pivot 2 then takes 0 along.
    cases.push_back({"cycle", graph(4, {{0, 1}, {1, 3}, {3, 2}, {2, 0}}), {3, 0, 1, 2, 4}});
    // K(2,3) with parts {1, 3} and {0, 2, 4}: pivot 4 makes 1 and 3 identical; 3 absorbs 1 and, as a
    // pivot of size 2, takes 0 and 2 along. The element of 4 is 3's child element, listed first.
    cases.push_back(
        {"complete bipartite", graph(5, {{0, 1}, {0, 3}, {1, 2}, {1, 4}, {2, 3}, {3, 4}}), {4, 0, 1, 2, 3, 5}});
    // 0 is isolated (an element from the start). Pivot 5 makes 2 and 7 identical (7 absorbs 2, size 2).
    // Pivot 3 then covers all of element 5, counting 7 with its size: 5 is absorbed into 3. Pivot 7
    // absorbs element 3 and takes 1, 4 and 6 along.
    cases.push_back(
        {"supervariable covers an old element",
         graph(
             8,
             {{1, 2}, {1, 6}, {1, 7}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {3, 4}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}),
         {0, 5, 3, 1, 2, 4, 6, 7, 8}});
    cases.push_back({"empty", graph(0, {}), {0}});
    cases.push_back({"one variable", graph(1, {}), {0, 1}});
    cases.push_back({"two adjacent", graph(2, {{0, 1}}), {0, 1, 2}});
    cases.push_back({"triangle", graph(3, {{0, 1}, {1, 2}, {0, 2}}), {0, 1, 2, 3}});
    cases.push_back({"no edges", graph(6, {}), natural(6)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(order_of(1, c.A.get()), c.order);
    }
}

TEST(MinDegree, GivesNullForUnknownCodesAndUnusableMatrices) {
    Matrix A = graph(4, {{0, 1}, {2, 3}});
    Matrix T(bl_matrix_new(4, 4, 4, 0, 1));
    for (bl_index code : {0, 4, -1, INT32_MIN}) EXPECT_EQ(bl_min_degree(code, A.get()), nullptr) << code;
    EXPECT_EQ(bl_min_degree(1, nullptr), nullptr);
    EXPECT_EQ(bl_min_degree(3, T.get()), nullptr);
}

TEST(MinDegree, ReturnsAPermutationFollowedByItsSizeForEveryCode) {
    std::vector<Matrix> cases;
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        cases.push_back(random_sparse(60, 60, 0.02 * seed, seed, false));
        cases.push_back(random_sparse(80, 50, 0.03 * seed, seed, false));
        cases.push_back(random_sparse(30, 70, 0.03 * seed, seed, false));
    }
    cases.push_back(laplacian_3d(6, 5, 4));
    cases.push_back(read_fixture("bp1400.mtx"));
    cases.push_back(read_fixture("g20.mtx"));
    for (const Matrix& A : cases)
        for (bl_index code : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(A->rows) + "x" + std::to_string(A->cols) + " code " + std::to_string(code));
            EXPECT_TRUE(is_ordering(order_of(code, A.get()), A->cols));
        }
}

TEST(MinDegree, CutsTheFillOfGridsAndRandomMatricesBelowTheNaturalOrder) {
    struct Case {
        std::string name;
        Matrix A;
        double at_most;  // fraction of the natural order's fill
    };
    std::vector<Case> cases;
    cases.push_back({"2D grid", laplacian_2d(30, 30), 0.5});
    cases.push_back({"3D grid", laplacian_3d(9, 9, 9), 0.5});
    for (uint32_t seed = 1; seed <= 3; ++seed)
        cases.push_back({"random " + std::to_string(seed), random_spd(300, 0.005 * seed, seed), 0.8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pattern S = pattern_from_upper(c.A.get());
        const std::vector<bl_index> p = order_of(1, c.A.get());
        ASSERT_TRUE(is_ordering(p, c.A->cols));

        const long fill = fill_of(S, p);
        const long natural_fill = fill_of(S, natural(c.A->cols));

        EXPECT_LT(fill, c.at_most * natural_fill) << fill << " vs natural " << natural_fill;
    }
}

TEST(MinDegree, OrdersAVariableAdjacentToAllOthersLast) {
    Matrix R = random_spd(40, 0.05, 11);
    Dense D = to_dense(R.get());
    for (bl_index i = 0; i < 40; ++i) D.at(i, 17) = D.at(17, i) = 1;
    Matrix A = from_dense(D);

    const std::vector<bl_index> p = order_of(1, A.get());

    ASSERT_TRUE(is_ordering(p, 40));
    EXPECT_EQ(p[39], 17);
}

TEST(MinDegree, SeesTheSameGraphInAnUpperTriangleAsInTheFullSymmetricMatrix) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Matrix A = random_spd(120, 0.02 * seed, seed);
        Matrix upper = upper_triangle(A.get());
        EXPECT_EQ(order_of(1, upper.get()), order_of(1, A.get())) << "seed " << seed;
    }
}

TEST(MinDegree, OrdersTheProductWithTheTransposeForRectangularMatricesAndCodeThree) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Matrix tall = random_sparse(70, 40, 0.05, seed, false);
        Matrix wide = random_sparse(25, 40, 0.08, seed, false);
        EXPECT_EQ(order_of(1, tall.get()), order_of(3, tall.get()));
        EXPECT_EQ(order_of(1, wide.get()), order_of(3, wide.get()));
    }
}

TEST(MinDegree, CodeTwoDropsTheDenseRowsThatCodeThreeKeeps) {
    // n = 30: rows with more than 28 entries are dense. A full row makes A'A full, so with that row
    // every variable exceeds the dense limit and code 3 keeps the natural order.
    Matrix R = random_sparse(45, 30, 0.06, 8, false);
    Matrix A = with_full_row(R.get());
    Matrix B = with_full_row(A.get());
    Matrix at_limit = with_row(R.get(), 28);
    Matrix past_limit = with_row(R.get(), 29);

    EXPECT_EQ(order_of(2, A.get()), order_of(3, R.get()));
    EXPECT_EQ(order_of(2, B.get()), order_of(3, R.get()));
    EXPECT_EQ(order_of(2, past_limit.get()), order_of(3, R.get()));
    EXPECT_EQ(order_of(2, at_limit.get()), order_of(3, at_limit.get()));
    EXPECT_NE(order_of(3, at_limit.get()), order_of(3, R.get()));
    EXPECT_EQ(order_of(3, A.get()), natural(30));
}

TEST(MarkReset, KeepsAMarkThatCanGrowByTheBoundAndOtherwiseRestartsAtTwo) {
    std::vector<bl_index> marks{0, 7, 1, 0, 9, 5};  // entry 5 is object n: never touched
    const std::vector<bl_index> before = marks;

    EXPECT_EQ(bl_mark_reset(10, 100, marks.data(), 5), 10);
    EXPECT_EQ(bl_mark_reset(BL_INDEX_MAX - 3, 3, marks.data(), 5), BL_INDEX_MAX - 3);
    EXPECT_EQ(marks, before);

    EXPECT_EQ(bl_mark_reset(BL_INDEX_MAX - 3, 4, marks.data(), 5), 2);
    EXPECT_EQ(marks, (std::vector<bl_index>{0, 1, 1, 0, 1, 5}));
    marks = before;
    EXPECT_EQ(bl_mark_reset(1, 0, marks.data(), 5), 2);
    EXPECT_EQ(marks, (std::vector<bl_index>{0, 1, 1, 0, 1, 5}));
    EXPECT_EQ(bl_mark_reset(10, 0, nullptr, 5), -1);
}
