// Analyses for a caller's own permutation: the records the ordering codes give for the same
// permutation, and permutations that are not ones refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "index_arrays.h"
#include "matrices.h"

using namespace bl_test;

namespace {

std::vector<bl_index> ordering_of(bl_index code, const bl_matrix* A) {
    // bl_min_degree returns null for code 0, which gives an empty vector here; the test turns that
    // into a null permutation, meaning the natural order. Only the first n entries are copied,
    // without the n that closes the ordering.
    IndexArray p(bl_min_degree(code, A));
    return p ? as_vector(p.get(), A->cols) : std::vector<bl_index>{};
}

void expect_same_arrays(const bl_index* a, const bl_index* b, bl_index n, const char* field) {
    // A field may be absent, but then in both analyses; the length is used only when both arrays
    // exist.
    ASSERT_EQ(a == nullptr, b == nullptr) << field;
    if (a) {
        EXPECT_EQ(as_vector(a, n), as_vector(b, n)) << field;
    }
}

// Every field the analysis kinds fill: 'c' Cholesky, 'l' LU, 'q' QR.
void expect_same_analysis(const bl_analysis* S, const bl_analysis* T, const bl_matrix* A, char kind) {
    ASSERT_TRUE(S && T);
    const bl_index n = A->cols;
    expect_same_arrays(S->col_order, T->col_order, n, "col_order");
    expect_same_arrays(S->tree_parent, T->tree_parent, n, "tree_parent");
    // Lengths differ by kind: Cholesky has n + 1 column starts where the others have n, and
    // perm_inv runs over rows_ext rows for QR but over n otherwise. A wrong length would read past
    // an array or leave its end unchecked.
    expect_same_arrays(S->col_starts, T->col_starts, kind == 'c' ? n + 1 : n, "col_starts");
    expect_same_arrays(S->leftmost_col, T->leftmost_col, A->rows, "leftmost_col");
    EXPECT_EQ(S->rows_ext, T->rows_ext);
    expect_same_arrays(S->perm_inv, T->perm_inv, kind == 'q' ? S->rows_ext : n, "perm_inv");
    EXPECT_EQ(S->nnz_l, T->nnz_l);
    EXPECT_EQ(S->nnz_u, T->nnz_u);
}

}  // namespace

TEST(UserOrder, EachAnalysisOfACodesPermutationEqualsTheAnalysisOfThatCode) {
    Matrix spd = random_spd(60, 0.06, 3);
    Matrix square = random_sparse(50, 50, 0.08, 4);
    Matrix tall = random_sparse(45, 20, 0.12, 5, false);
    for (bl_index code = 0; code <= 3; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        const std::vector<bl_index> p = ordering_of(code, spd.get());
        const Analysis chol(bl_cholesky_analyze(code, spd.get()));
        const Analysis chol_perm(bl_cholesky_analyze_perm(spd.get(), p.empty() ? nullptr : p.data()));
        expect_same_analysis(chol.get(), chol_perm.get(), spd.get(), 'c');

        const std::vector<bl_index> q = ordering_of(code, square.get());
        // The last argument picks the kind: 0 gives the LU analysis, 1 the QR analysis used for
        // the tall matrix below.
        const Analysis lu(bl_qr_analyze(code, square.get(), 0));
        const Analysis lu_perm(bl_lu_analyze_perm(square.get(), q.empty() ? nullptr : q.data()));
        expect_same_analysis(lu.get(), lu_perm.get(), square.get(), 'l');

        const std::vector<bl_index> t = ordering_of(code, tall.get());
        const Analysis qr(bl_qr_analyze(code, tall.get(), 1));
        const Analysis qr_perm(bl_qr_analyze_perm(tall.get(), t.empty() ? nullptr : t.data()));
        expect_same_analysis(qr.get(), qr_perm.get(), tall.get(), 'q');
    }
}

TEST(UserOrder, AnyPermutationServesTheFactorizations) {
    Matrix spd = random_spd(30, 0.1, 8);
    Matrix square = random_sparse(30, 30, 0.1, 9);
    std::vector<bl_index> scrambled(30);
    // 7 and 30 have no common factor, so the products run through all 30 residues once: 0, 7, 14,
    // 21, 28, 5 and so on.
    for (bl_index k = 0; k < 30; ++k) scrambled[k] = (k * 7) % 30;
    const Analysis chol(bl_cholesky_analyze_perm(spd.get(), scrambled.data()));
    ASSERT_TRUE(chol);
    const Factors L(bl_cholesky_factor(spd.get(), chol.get()));
    ASSERT_TRUE(L);
    // The factor must reproduce the matrix permuted alike in rows and columns, so the expected one
    // is built with the analysis's own perm_inv.
    const Dense expected = symmetric_twin(upper_triangle(spd.get()).get(), chol->perm_inv);
    EXPECT_LT(max_abs_difference(product_with_transpose(L->lower), expected), 1e-12);
    const Analysis lu(bl_lu_analyze_perm(square.get(), scrambled.data()));
    ASSERT_TRUE(lu);
    EXPECT_EQ(as_vector(lu->col_order, 30), scrambled);
}

TEST(UserOrder, RefusesWhatIsNotAPermutationAndLeavesNothingAllocated) {
    Matrix A = random_sparse(4, 4, 0.5, 1);
    Matrix tall = random_sparse(6, 4, 0.5, 2);
    Matrix triplets(bl_matrix_new(4, 4, 4, 1, 1));
    // For n = 4 these hold an index one too large, a negative one, a repeated 1 in place of 2, and
    // a repeated 3 in place of 1 with another index between the two.
    const std::vector<std::vector<bl_index>> invalid = {{0, 1, 2, 4}, {0, -1, 2, 3}, {0, 1, 1, 3}, {3, 2, 3, 0}};
    // The matrices are already counted here, so a later rise is memory kept by a refused call.
    const long live = live_blocks();
    for (const std::vector<bl_index>& p : invalid) {
        SCOPED_TRACE(::testing::PrintToString(p));
        EXPECT_EQ(bl_cholesky_analyze_perm(A.get(), p.data()), nullptr);
        EXPECT_EQ(bl_lu_analyze_perm(A.get(), p.data()), nullptr);
        EXPECT_EQ(bl_qr_analyze_perm(tall.get(), p.data()), nullptr);
        EXPECT_EQ(live_blocks(), live);
    }
    // A valid permutation leaves the null or triplet matrix as the only ground for refusal.
    const std::vector<bl_index> valid = {2, 0, 3, 1};
    EXPECT_EQ(bl_cholesky_analyze_perm(nullptr, valid.data()), nullptr);
    EXPECT_EQ(bl_lu_analyze_perm(nullptr, valid.data()), nullptr);
    EXPECT_EQ(bl_qr_analyze_perm(triplets.get(), valid.data()), nullptr);
    EXPECT_EQ(live_blocks(), live);
}
