// Cholesky analysis, row patterns and factorization, judged by L*L' = P*A*P' and the symbolic fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "factor_residuals.h"
#include "index_arrays.h"
#include "matrices.h"
#include "matrix_assertions.h"

using namespace bl_test;

namespace {

// Pattern of the factor of the symmetric matrix whose pattern is D's, by eliminating the dense graph.
std::vector<std::vector<bool>> symbolic_fill(const Dense& D) {
    const bl_index n = D.rows;
    std::vector<std::vector<bool>> s(n, std::vector<bool>(n));
    // An entry whose value is exactly 0 counts as absent, while the diagonal is present whatever D
    // holds.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = 0; i < n; ++i) s[i][j] = D.at(i, j) != 0.0 || i == j;
    // Eliminating j joins each pair of its later neighbours. If rows 1 and 2 both have an entry in
    // column 0, eliminating 0 sets (2,1) and (1,2), and column 1 then already sees that fill when
    // its turn comes. The columns must therefore go in increasing order.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = j + 1; i < n; ++i)
            if (s[i][j])
                for (bl_index l = j + 1; l < n; ++l)
                    if (s[l][j]) s[i][l] = s[l][i] = true;
    return s;
}

// Checks the analysis and the factor of the SPD matrix A: a valid permutation and tree, L laid out at
// col_starts with the diagonal first and rows increasing, L*L' = P*A*P', and exactly the symbolic fill.
void expect_valid_factor(const bl_matrix* A, const bl_analysis* S, const bl_factors* N) {
    // The results are checked for null here, so callers may pass them on unchecked. A failed
    // ASSERT leaves only this function, and the caller carries on with its next case.
    ASSERT_NE(S, nullptr);
    ASSERT_NE(N, nullptr);
    const bl_index n = A->cols;
    if (S->perm_inv) {
        EXPECT_TRUE(is_permutation(S->perm_inv, n));
    }
    // A parent always has a higher number than its child, so a climb through the tree must end; -1
    // marks a root.
    for (bl_index j = 0; j < n; ++j) EXPECT_TRUE(S->tree_parent[j] == -1 || S->tree_parent[j] > j) << "node " << j;
    const bl_matrix* L = N->lower;
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(L->cols, n);
    ASSERT_EQ(L->triplet_nnz, -1);
    // Equality holds only if A has the pattern that was analysed. With fewer entries the factor is
    // compacted and its columns start earlier, so such a factor cannot be checked with this
    // function.
    ASSERT_TRUE(std::equal(L->colptr, L->colptr + n + 1, S->col_starts));
    EXPECT_EQ(S->nnz_l, L->colptr[n]);
    EXPECT_EQ(S->nnz_u, S->nnz_l);
    for (bl_index j = 0; j < n; ++j) {
        // An ASSERT, because the next line reads the column's first entry, which in an empty
        // column would belong to another one or lie past the end.
        ASSERT_LT(L->colptr[j], L->colptr[j + 1]) << "column " << j << " has no diagonal";
        EXPECT_EQ(L->rowind[L->colptr[j]], j);
        for (bl_index p = L->colptr[j] + 1; p < L->colptr[j + 1]; ++p)
            EXPECT_LT(L->rowind[p - 1], L->rowind[p]) << "column " << j;
    }

    const Dense B = symmetric_twin(A, S->perm_inv);
    double scale = 0;
    for (double v : B.a) scale = std::max(scale, std::fabs(v));
    // The tolerance grows with the order and the largest entry: for n = 40 and a largest entry of
    // 10 it is 1e-13 * 40 * 10 = 4e-11.
    EXPECT_LE(max_abs_difference(product_with_transpose(L), B), 1e-13 * n * scale);
    EXPECT_CHOLESKY_RESIDUAL_SMALL(A, S, N);

    // The fill depends on the order of elimination, so it is worked out for the permuted matrix,
    // the one that L belongs to.
    const auto fill = symbolic_fill(symmetric_twin(A, S->perm_inv, true));
    bl_index expected = 0;
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = j; i < n; ++i) expected += fill[i][j];
    // Equal counts together with the membership test below make the two patterns equal: rows
    // strictly increase within a column, so no position of L can be counted twice.
    EXPECT_EQ(L->colptr[n], expected);
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = L->colptr[j]; p < L->colptr[j + 1]; ++p)
            EXPECT_TRUE(fill[L->rowind[p]][j]) << "L(" << L->rowind[p] << "," << j << ")";
}

struct Case {
    std::string name;
    Matrix A;
};

std::vector<Case> spd_cases() {
    std::vector<Case> cases;
    cases.push_back({"random spd 1", random_spd(1, 1.0, 3)});
    cases.push_back({"random spd 40 sparse", random_spd(40, 0.05, 11)});
    cases.push_back({"random spd 25 dense", random_spd(25, 0.3, 12)});
    cases.push_back({"grid 7x6", laplacian_2d(7, 6)});
    cases.push_back({"grid 3x4x3", laplacian_3d(3, 4, 3)});
    cases.push_back({"isai_spd", read_fixture("isai_spd.mtx")});
    cases.push_back({"smallmesh", read_fixture("smallmesh.mtx")});
    cases.push_back({"g20", read_fixture("g20.mtx")});
    return cases;
}

}  // namespace

// Orders 0 to 3 are the ones the analysis accepts; -1 and 4 are refused in a later test.
TEST(CholeskyFactor, LTimesLTransposeEqualsThePermutedMatrixForEveryOrdering) {
    for (const Case& c : spd_cases())
        for (bl_index order = 0; order <= 3; ++order) {
            SCOPED_TRACE(c.name + ", order " + std::to_string(order));
            // Kept to show at the end that neither the analysis nor the factorization wrote into
            // its input.
            const Matrix before = copy_matrix(c.A.get());
            Analysis S(bl_cholesky_analyze(order, c.A.get()));
            ASSERT_TRUE(S);
            // Order 0 keeps the matrix as it stands and stores no permutation; null then stands
            // for the identity.
            EXPECT_EQ(S->perm_inv == nullptr, order == 0);
            EXPECT_EQ(S->col_order, nullptr);
            EXPECT_EQ(S->leftmost_col, nullptr);
            EXPECT_EQ(S->rows_ext, 0);
            Factors N(bl_cholesky_factor(c.A.get(), S.get()));
            expect_valid_factor(c.A.get(), S.get(), N.get());
            EXPECT_SAME_MATRIX(c.A.get(), before.get());
        }
}

// Only the upper triangle is read, by the ordering as well as by the numeric part, so leaving out
// the lower one must not change the permutation or the factor.
TEST(CholeskyFactor, TheUpperTriangleAloneGivesTheSameFactorAsFullStorage) {
    const Matrix full = read_fixture("smallmesh.mtx");
    const Matrix upper = upper_triangle(full.get());
    for (bl_index order = 0; order <= 1; ++order) {
        Analysis S_full(bl_cholesky_analyze(order, full.get()));
        Analysis S_upper(bl_cholesky_analyze(order, upper.get()));
        Factors N_full(bl_cholesky_factor(full.get(), S_full.get()));
        Factors N_upper(bl_cholesky_factor(upper.get(), S_upper.get()));
        ASSERT_TRUE(N_full && N_upper);
        EXPECT_SAME_MATRIX(N_full->lower, N_upper->lower) << "order " << order;
    }
}

TEST(CholeskyFactor, DocumentedSmallMatricesFactorExactly) {
    const double r2 = std::sqrt(2.0);
    struct Small {
        const char* name;
        bl_index n;
        std::vector<Entry> a;
        std::vector<Entry> l;  // expected L, in storage order
    };
    // For two by two, L(0,0) = sqrt(4) = 2, L(1,0) = 2 / 2 = 1 and L(1,1) = sqrt(3 - 1 * 1) =
    // sqrt(2). With the 7 below the diagonal ignored, the third matrix acts as diag(4, 9) and
    // gives diag(2, 3). In the last one the 9 replaces the 100 and is not added to it.
    const std::vector<Small> table = {
        {"one by one", 1, {{0, 0, 4}}, {{0, 0, 2}}},
        {"two by two", 2, {{0, 0, 4}, {0, 1, 2}, {1, 1, 3}}, {{0, 0, 2}, {1, 0, 1}, {1, 1, r2}}},
        {"entries below the diagonal are ignored", 2, {{0, 0, 4}, {1, 0, 7}, {1, 1, 9}}, {{0, 0, 2}, {1, 1, 3}}},
        {"diagonal", 3, {{0, 0, 1}, {1, 1, 16}, {2, 2, 2}}, {{0, 0, 1}, {1, 1, 4}, {2, 2, r2}}},
        {"a repeated position keeps the last value", 1, {{0, 0, 100}, {0, 0, 9}}, {{0, 0, 3}}},
    };
    for (const Small& t : table) {
        SCOPED_TRACE(t.name);
        const Matrix A = make_matrix(t.n, t.n, t.a);
        // Order 0, since a permutation would move the entries away from the places the table
        // lists.
        Analysis S(bl_cholesky_analyze(0, A.get()));
        ASSERT_TRUE(S);
        Factors N(bl_cholesky_factor(A.get(), S.get()));
        ASSERT_TRUE(N);
        EXPECT_SAME_MATRIX(N->lower, make_matrix(t.n, t.n, t.l).get());
    }
}

TEST(CholeskyFactor, NonPositivePivotsFailAndANaNPivotDoesNot) {
    const std::vector<std::vector<Entry>> not_definite = {
        {{0, 0, 0}},
        {{0, 0, -4}},
        {{0, 0, 1}, {0, 1, 2}, {1, 1, 1}},  // indefinite: the second pivot is 1 - 4
        {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}},  // singular: the second pivot is exactly 0
    };
    for (const auto& entries : not_definite) {
        // The order is taken from the last entry, so each list has to end in its last column.
        const bl_index n = entries.back().col + 1;
        const Matrix A = make_matrix(n, n, entries);
        Analysis S(bl_cholesky_analyze(0, A.get()));
        // Counted after the analysis, so that an equal count afterwards means the failed
        // factorization released what it had obtained.
        const long live = live_blocks();
        EXPECT_EQ(bl_cholesky_factor(A.get(), S.get()), nullptr);
        EXPECT_EQ(live_blocks(), live);
    }
    // A NaN is not refused like a pivot of 0 or less: the factorization succeeds and hands the NaN
    // on in L, where the caller can find it.
    const Matrix A = make_matrix(1, 1, {{0, 0, NAN}});
    Analysis S(bl_cholesky_analyze(0, A.get()));
    Factors N(bl_cholesky_factor(A.get(), S.get()));
    ASSERT_TRUE(N);
    EXPECT_TRUE(std::isnan(N->lower->values[0]));
}

TEST(CholeskyFactor, OneAnalysisServesEveryMatrixOfItsPatternAndIsNotChanged) {
    const Matrix A = laplacian_2d(5, 4);
    Matrix B = copy_matrix(A.get());
    // The factor is 1.5, 2.5 or 3.5 by row, so B(i,j) and B(j,i) can come to differ. That does no
    // harm, since Cholesky takes the upper triangle alone.
    for (bl_index p = 0; p < B->colptr[B->cols]; ++p) B->values[p] *= B->rowind[p] % 3 + 1.5;
    for (bl_index j = 0; j < B->cols; ++j)  // keep B diagonally dominant, hence definite
        for (bl_index p = B->colptr[j]; p < B->colptr[j + 1]; ++p)
            if (B->rowind[p] == j) B->values[p] += 10;
    Analysis S(bl_cholesky_analyze(1, A.get()));
    ASSERT_TRUE(S);
    const bl_index n = A->cols;
    // Copies of the arrays, because comparing S with itself after the factorizations would show
    // nothing.
    const std::vector<bl_index> pinv(S->perm_inv, S->perm_inv + n);
    const std::vector<bl_index> parent(S->tree_parent, S->tree_parent + n);
    const std::vector<bl_index> starts(S->col_starts, S->col_starts + n + 1);
    for (const bl_matrix* M : {A.get(), B.get()}) {
        Factors N(bl_cholesky_factor(M, S.get()));
        expect_valid_factor(M, S.get(), N.get());
    }
    EXPECT_TRUE(std::equal(pinv.begin(), pinv.end(), S->perm_inv));
    EXPECT_TRUE(std::equal(parent.begin(), parent.end(), S->tree_parent));
    EXPECT_TRUE(std::equal(starts.begin(), starts.end(), S->col_starts));
}

TEST(CholeskyFactor, TheAnalysisOfAContainingPatternGivesACompactFactor) {
    // Full 3-by-3 pattern analysed; a matrix with fewer entries leaves room unused in L's columns.
    const Matrix full = make_matrix(3, 3, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 2, 1}});
    // The factor is L(0,0) = 2, L(2,0) = 2 / 2 = 1, L(1,1) = 3 and L(2,2) = sqrt(5 - 1) = 2. Row 1
    // has no entry in column 0, so one of the three places reserved for column 0 stays empty.
    const Matrix A = make_matrix(3, 3, {{0, 0, 4}, {1, 1, 9}, {0, 2, 2}, {2, 2, 5}});
    Analysis S(bl_cholesky_analyze(0, full.get()));
    ASSERT_TRUE(S);
    ASSERT_EQ(S->col_starts[3], 6);
    Factors N(bl_cholesky_factor(A.get(), S.get()));
    ASSERT_TRUE(N);
    const bl_matrix* L = N->lower;
    // L(2,1) is on the tree's path from row 0 to 2, so it is kept as an explicit zero.
    const Matrix expected = make_matrix(3, 3, {{0, 0, 2}, {2, 0, 1}, {1, 1, 3}, {2, 1, 0}, {2, 2, 2}});
    EXPECT_SAME_MATRIX(L, expected.get());
    // The analysis reserved 6 places; the gap in column 0 has been closed and the arrays cut to
    // the 5 entries used.
    EXPECT_EQ(L->nzmax, 5);
}

// The analysis decides where the factorization climbs and writes, so one that does not match the
// matrix could lead it outside its arrays. Each case must end in null with no block left behind.
TEST(CholeskyFactor, AnAnalysisOfAnotherPatternIsRefusedWithoutStrayAccess) {
    struct Mismatch {
        const char* name;
        Matrix analysed;
        Matrix factored;
        bool qr_analysis = false;
    };
    std::vector<Mismatch> table;
    // Diagonal analysis: every node is a root, so the walk from row 0 finds no marked node.
    table.push_back({"tree misses a path", make_matrix(3, 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}),
                     make_matrix(3, 3, {{0, 0, 4}, {0, 1, 1}, {1, 1, 4}, {2, 2, 4}})});
    // Tridiagonal analysis: the path 0-1-2 exists, but column 0 has room for two entries, not three.
    table.push_back({"fill exceeds a column's room",
                     make_matrix(3, 3, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}, {2, 2, 1}}),
                     make_matrix(3, 3, {{0, 0, 4}, {0, 1, 1}, {1, 1, 4}, {0, 2, 1}, {1, 2, 1}, {2, 2, 4}})});
    // The permutation, tree and column pointers have the analysed order, not the factored one.
    table.push_back({"an analysis of a smaller order", laplacian_2d(3, 1), laplacian_2d(5, 1)});
    // The converse case: here the analysis arrays are long enough, so a mismatch of order has to
    // be refused even where no access would go out of range.
    table.push_back({"an analysis of a larger order", laplacian_2d(5, 1), laplacian_2d(3, 1)});
    // Its col_starts holds n row counts of R, not the n+1 column pointers of L.
    table.push_back({"a QR analysis", laplacian_2d(3, 2), laplacian_2d(3, 2), true});
    for (const Mismatch& t : table) {
        SCOPED_TRACE(t.name);
        const bl_matrix* A = t.factored.get();
        // Order 0 has no permutation and order 1 brings one, whose length is then wrong too in the
        // cases of differing order.
        for (bl_index order : {0, 1}) {
            const bl_matrix* analysed = t.analysed.get();
            Analysis S(t.qr_analysis ? bl_qr_analyze(order, analysed, 1) : bl_cholesky_analyze(order, analysed));
            ASSERT_TRUE(S);
            const long live = live_blocks();
            EXPECT_EQ(bl_cholesky_factor(A, S.get()), nullptr) << "order " << order;
            EXPECT_EQ(live_blocks(), live);
        }
    }
    // A diagonal that has no room: the analysis reserves nothing for the last column.
    const Matrix D = make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}});
    Analysis S(bl_cholesky_analyze(0, D.get()));
    ASSERT_TRUE(S);
    // The pointers become 0, 1, 1, so column 1 starts and ends at position 1. Storing L(1,1) there
    // would go past the room that the analysis declares.
    S->col_starts[2] = 1;
    EXPECT_EQ(bl_cholesky_factor(D.get(), S.get()), nullptr);
}

TEST(CholeskyFactor, RowIndicesOutsideTheMatrixAreRefused) {
    const Matrix valid = make_matrix(2, 2, {{0, 0, 4}, {0, 1, 1}, {1, 1, 4}});
    Analysis S(bl_cholesky_analyze(0, valid.get()));
    ASSERT_TRUE(S);
    // One below the range, the first one past it, and one far outside.
    for (bl_index bad : {-1, 2, 1000}) {
        Matrix A = copy_matrix(valid.get());
        // Position 1 is the off-diagonal entry (0,1), the one the factorization would use to enter
        // the tree.
        A->rowind[1] = bad;
        EXPECT_EQ(bl_cholesky_factor(A.get(), S.get()), nullptr) << "row " << bad;
    }
}

TEST(CholeskyAnalyze, InvalidArgumentsAndUnknownOrderingsGiveNull) {
    const Matrix A = laplacian_2d(3, 3);
    // The last argument makes this a triplet matrix, a form that the analysis does not take. It is
    // created before the live blocks are counted.
    Matrix T(bl_matrix_new(3, 3, 3, 1, 1));
    const long live = live_blocks();
    EXPECT_EQ(bl_cholesky_analyze(0, nullptr), nullptr);
    EXPECT_EQ(bl_cholesky_analyze(0, T.get()), nullptr);
    for (bl_index order : {-1, 4, 99}) EXPECT_EQ(bl_cholesky_analyze(order, A.get()), nullptr);
    EXPECT_EQ(live_blocks(), live);
}

TEST(CholeskyAnalyze, AnEmptyMatrixHasAnEmptyFactor) {
    const Matrix A = make_matrix(0, 0, {});
    for (bl_index order : {0, 1}) {
        Analysis S(bl_cholesky_analyze(order, A.get()));
        ASSERT_TRUE(S);
        // Even with no columns the pointer array has its one element, which must be 0.
        EXPECT_EQ(S->col_starts[0], 0);
        EXPECT_EQ(S->nnz_l, 0);
        Factors N(bl_cholesky_factor(A.get(), S.get()));
        ASSERT_TRUE(N);
        EXPECT_EQ(N->lower->colptr[0], 0);
    }
}

// A dense L of order n has n(n+1)/2 entries, for 66000 that is 2178033000, above the 2147483647
// that a 32-bit position can reach. An order of 65535 would give 2147450880 and still fit.
TEST(CholeskyAnalyze, AFactorTooLargeForThirtyTwoBitPositionsIsRefused) {
    // Arrow matrix with the full first row: no fill-reducing order, so L is dense, about n^2/2 entries.
    const bl_index n = 66000;
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        // Eliminating node 0 joins its neighbours, which are the remaining nodes, so 131999
        // entries are enough to make L dense. The refusal has to come from counting, before such a
        // factor is stored.
        if (j > 0) entries.push_back({0, j, 1});
        entries.push_back({j, j, 1});
    }
    const Matrix A = make_matrix(n, n, entries, false);
    const long live = live_blocks();
    EXPECT_EQ(bl_cholesky_analyze(0, A.get()), nullptr);
    EXPECT_EQ(live_blocks(), live);
}

TEST(CholeskyFactor, InvalidArgumentsGiveNullWithNothingAllocated) {
    const Matrix A = laplacian_2d(3, 3);
    Analysis S(bl_cholesky_analyze(0, A.get()));
    ASSERT_TRUE(S);
    // It has the same order 9 as the analysis, so a wrong size cannot be what gets it refused;
    // what it lacks is values.
    const Matrix pattern = make_matrix(9, 9, {{0, 0, 1}}, false);
    Matrix T(bl_matrix_new(9, 9, 3, 1, 1));
    // Set after the setup above, so that the count covers only the refused calls.
    reset_allocations();
    EXPECT_EQ(bl_cholesky_factor(nullptr, S.get()), nullptr);
    EXPECT_EQ(bl_cholesky_factor(T.get(), S.get()), nullptr);
    EXPECT_EQ(bl_cholesky_factor(pattern.get(), S.get()), nullptr);
    EXPECT_EQ(bl_cholesky_factor(A.get(), nullptr), nullptr);
    // A shallow copy: it shares its arrays with S, which remains their owner, so the copy must not
    // be released. Clearing a pointer in the copy leaves S intact.
    bl_analysis missing_tree = *S;
    missing_tree.tree_parent = nullptr;
    EXPECT_EQ(bl_cholesky_factor(A.get(), &missing_tree), nullptr);
    bl_analysis missing_starts = *S;
    missing_starts.col_starts = nullptr;
    EXPECT_EQ(bl_cholesky_factor(A.get(), &missing_starts), nullptr);
    // Every field a Cholesky analysis fills, but said to be of another kind.
    bl_analysis other_kind = *S;
    other_kind.kind = BL_KIND_LU;
    EXPECT_EQ(bl_cholesky_factor(A.get(), &other_kind), nullptr);
    // This must stand before the loop below, whose analyses allocate.
    EXPECT_EQ(allocations(), 0);
    EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID);
    for (int qr : {0, 1}) {
        Analysis of_another_kind(bl_qr_analyze(0, A.get(), qr));
        ASSERT_TRUE(of_another_kind);
        // The refused calls above left BL_STATUS_INVALID behind; without clearing it, the check
        // below would pass even if this call set nothing.
        bl_clear_status();
        EXPECT_EQ(bl_cholesky_factor(A.get(), of_another_kind.get()), nullptr) << "qr " << qr;
        EXPECT_EQ(bl_last_status(), BL_STATUS_INVALID) << "qr " << qr;
    }
}

TEST(RowPattern, ListsRowKOfTheFactorWithDescendantsBeforeAncestorsAndRestoresTheMarks) {
    for (const char* fixture : {"isai_spd.mtx", "smallmesh.mtx"}) {
        const Matrix full = read_fixture(fixture);
        // Row k of L is found from the entries above the diagonal in column k of A, so the upper
        // triangle is sufficient.
        const Matrix A = upper_triangle(full.get());
        const bl_index n = A->cols;
        IndexArray parent(bl_elimination_tree(A.get(), 0));
        ASSERT_TRUE(parent);
        const auto fill = symbolic_fill(symmetric_twin(A.get(), nullptr, true));
        std::vector<bl_index> s(n), w(n);
        // The values run 0, 2, 4, 1, 3 and repeat. Being different, they show whether a mark is
        // undone to the former value and not just reset to a constant.
        for (bl_index i = 0; i < n; ++i) w[i] = (i * 7) % 5;  // any values of 0 or more
        const std::vector<bl_index> w_before = w;
        for (bl_index k = 0; k < n; ++k) {
            // The pattern fills s from its end: s[top] to s[n-1] hold the columns, and top equal
            // to n means that row k has nothing left of its diagonal.
            const bl_index top = bl_row_pattern(A.get(), k, parent.get(), s.data(), w.data());
            ASSERT_GE(top, 0);
            ASSERT_EQ(w, w_before) << "row " << k;
            // Made anew for each row, it catches a column listed twice and is then compared with
            // the fill, so a missing column fails as well as a surplus one.
            std::vector<bool> listed(n);
            for (bl_index t = top; t < n; ++t) {
                const bl_index j = s[t];
                ASSERT_TRUE(j >= 0 && j < k && !listed[j]) << "row " << k;
                listed[j] = true;
                // Ancestors in the pattern come later: the parent of a listed node is k or listed after it.
                const bl_index up = parent.get()[j];
                EXPECT_TRUE(up == k || std::find(s.begin() + t + 1, s.end(), up) != s.end());
            }
            for (bl_index j = 0; j < k; ++j) EXPECT_EQ(listed[j], fill[k][j]) << "L(" << k << "," << j << ")";
        }
    }
}

TEST(RowPattern, PutsEachLaterWalkInFrontOfTheEarlierOnesInTheOrderItClimbs) {
    // Tree 0 -> 1 -> 4 -> 5 and 2 -> 3 -> 4; row 5 reaches it from rows 0 and then 2. The walk from 0
    // climbs 0, 1, 4 and stops below the marked 5; the walk from 2 climbs 2, 3 and stops below 4.
    const Matrix A =
        make_matrix(6, 6, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {0, 5, 1}, {2, 5, 1}, {5, 5, 1}});
    const bl_index parent[6] = {1, 4, 3, 4, 5, -1};
    bl_index s[6];
    bl_index w[6] = {0, 0, 0, 0, 0, 0};

    const bl_index top = bl_row_pattern(A.get(), 5, parent, s, w);

    // Five of the six places are used. The first walk goes to s[3] to s[5] and the second in front
    // of it to s[1] and s[2], so top is 6 - 5 = 1.
    ASSERT_EQ(top, 1);
    // Each walk keeps its climbing order, and 4, the parent of both 1 and 3, still comes after
    // them. A triangular solve can take the columns in this order.
    EXPECT_EQ(std::vector<bl_index>(s + top, s + 6), (std::vector<bl_index>{2, 3, 0, 1, 4}));
    EXPECT_EQ(std::vector<bl_index>(w, w + 6), std::vector<bl_index>(6, 0));
}

TEST(RowPattern, EmptyPatternsInvalidArgumentsAndForeignTrees) {
    const Matrix A = make_matrix(3, 3, {{0, 0, 1}, {1, 1, 1}, {2, 1, 5}, {0, 2, 1}, {2, 2, 1}});
    // Three trees for one matrix: chain leads from 0 and from 1 straight to 2; in roots the climb
    // from 0 ends without reaching 2; in beyond the parent of 0 is 7, although there are only 3
    // nodes.
    const bl_index chain[3] = {2, 2, -1};
    const bl_index roots[3] = {-1, -1, -1};
    const bl_index beyond[3] = {7, 2, -1};
    bl_index s[3];
    bl_index w[3] = {4, 0, 9};
    const std::vector<bl_index> w_before(w, w + 3);
    // Column 1 holds only its diagonal and an entry below it.
    EXPECT_EQ(bl_row_pattern(A.get(), 1, chain, s, w), 3);
    // Column 2 has row 0 above its diagonal, and 0 climbs directly to 2, so one column is listed
    // and top is 3 - 1 = 2.
    EXPECT_EQ(bl_row_pattern(A.get(), 2, chain, s, w), 2);
    EXPECT_EQ(s[2], 0);

    Matrix T(bl_matrix_new(3, 3, 3, 1, 1));
    EXPECT_EQ(bl_row_pattern(nullptr, 2, chain, s, w), -1);
    EXPECT_EQ(bl_row_pattern(T.get(), 2, chain, s, w), -1);
    EXPECT_EQ(bl_row_pattern(A.get(), 2, nullptr, s, w), -1);
    EXPECT_EQ(bl_row_pattern(A.get(), 2, chain, nullptr, w), -1);
    EXPECT_EQ(bl_row_pattern(A.get(), 2, chain, s, nullptr), -1);
    // Row numbers just past the last one and below the first one are refused before they can index
    // the column pointers.
    EXPECT_EQ(bl_row_pattern(A.get(), 3, chain, s, w), -1);
    EXPECT_EQ(bl_row_pattern(A.get(), -1, chain, s, w), -1);
    EXPECT_EQ(bl_row_pattern(A.get(), 2, roots, s, w), -1);
    EXPECT_EQ(bl_row_pattern(A.get(), 2, beyond, s, w), -1);
    Matrix bad_row = copy_matrix(A.get());
    // Position 3 is the entry (0,2), where the walk for row 2 would start.
    bad_row->rowind[3] = -5;
    EXPECT_EQ(bl_row_pattern(bad_row.get(), 2, chain, s, w), -1);
    // The marks must be back after refusals too, including those found on the way up, when some
    // nodes may already be marked; otherwise the caller's workspace would spoil the next call.
    EXPECT_EQ(std::vector<bl_index>(w, w + 3), w_before);
}
