// Cholesky analysis: the fill-reducing permutation, the elimination tree and the column pointers of L.
#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"
#include "graph/user_permutation.h"

namespace {

// The inverse of the fill-reducing order, or null for the natural order (code 0) and when the
// ordering could not be made; the caller tells those two apart by the code.
bl_index* fill_reducing_inverse(bl_index order, const bl_matrix* A) {
    bl_index* order_of_columns = bl_min_degree(order, A);
    if (!order_of_columns) return nullptr;
    bl_index* perm_inv = bl_invert_perm(order_of_columns, A->cols);
    bl_mem_release(order_of_columns);
    return perm_inv;
}

// Tree and column pointers of L from the upper triangle of P*A*P'. Each step runs only when the ones
// before it succeeded, so the first failure's reason is the one left; -1 when one failed.
double symbolic_structure(const bl_matrix* A, bl_analysis* S) {
    const bl_index n = A->cols;
    bl_matrix* C = bl_symmetric_permute(A, S->perm_inv, 0);
    if (C) S->tree_parent = bl_elimination_tree(C, 0);
    bl_index* post = S->tree_parent ? bl_postorder(S->tree_parent, n) : nullptr;
    bl_index* counts = post ? bl_column_counts(C, S->tree_parent, post, 0) : nullptr;
    bl_mem_release(post);
    bl_matrix_delete(C);
    if (counts) S->col_starts = bl_array<bl_index>(n + 1);
    const double total = S->col_starts ? bl_prefix_sum(S->col_starts, counts, n) : -1;
    bl_mem_release(counts);
    return total;
}

// A zeroed record that knows the dimensions of the matrix it is made for.
bl_analysis* new_analysis(const bl_matrix* A) {
    bl_analysis* S = bl_zero_array<bl_analysis>(1);
    if (!S) return nullptr;
    S->rows = A->rows;
    S->cols = A->cols;
    S->kind = BL_KIND_CHOLESKY;
    return S;
}

// The structure for the permutation already in S (none for the natural order).
bl_analysis* finish_analysis(const bl_matrix* A, bl_analysis* S) {
    const double total = symbolic_structure(A, S);
    // L must be addressable with bl_index positions; a larger total could not be stored.
    if (total < 0) return bl_analysis_delete(S);
    if (total > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, bl_analysis_delete(S));
    S->nnz_l = S->nnz_u = total;
    return S;
}

}  // namespace

extern "C" {

bl_analysis* bl_cholesky_analyze(bl_index order, const bl_matrix* A) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_analysis* S = new_analysis(A);
    if (!S) return nullptr;
    S->perm_inv = fill_reducing_inverse(order, A);
    if (order != 0 && !S->perm_inv) return bl_analysis_delete(S);
    return finish_analysis(A, S);
}

bl_analysis* bl_cholesky_analyze_perm(const bl_matrix* A, const bl_index* p) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_analysis* S = new_analysis(A);
    if (!S) return nullptr;
    if (p) {
        S->perm_inv = bl_perm_checked_inverse(p, A->cols);
        if (!S->perm_inv) return bl_analysis_delete(S);
    }
    return finish_analysis(A, S);
}

}  // extern "C"
