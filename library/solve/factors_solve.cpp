// Solves with an analysis and factors already computed: Cholesky, LU, QR least squares and minimum norm.
#include "brellis.h"
#include "core/status.h"

namespace {

// A factor the triangular solves can use: compressed-column, with values, of the given dimensions.
bool is_factor(const bl_matrix* F, bl_index rows, bl_index cols) {
    return F && F->triplet_nnz == -1 && F->values && F->rows == rows && F->cols == cols;
}

// Records of the kind asked for, the analysis and the factors of one kind of factorization.
bool of_kind(const bl_analysis* S, const bl_factors* N, bl_kind kind) {
    return S && N && S->kind == kind && N->kind == kind;
}

// A Cholesky analysis of a square matrix, and the factor L alone, of the analysed order.
bool cholesky_pair(const bl_analysis* S, const bl_factors* N) {
    if (!of_kind(S, N, BL_KIND_CHOLESKY) || !S->tree_parent || !S->col_starts || S->rows != S->cols) return false;
    return is_factor(N->lower, S->cols, S->cols) && !N->upper && !N->pivot_inv && !N->betas;
}

// An LU analysis of a square matrix and L, U and the row pivots of that order.
bool lu_pair(const bl_analysis* S, const bl_factors* N) {
    if (!of_kind(S, N, BL_KIND_LU) || S->rows != S->cols) return false;
    const bl_index n = S->cols;
    return is_factor(N->lower, n, n) && is_factor(N->upper, n, n) && N->pivot_inv && !N->betas;
}

// A QR analysis of a matrix with at least as many rows as columns, and V, R and the betas over its
// extended rows.
bool qr_pair(const bl_analysis* S, const bl_factors* N) {
    if (!of_kind(S, N, BL_KIND_QR) || !S->perm_inv || !S->leftmost_col || !S->tree_parent || S->rows < S->cols)
        return false;
    const bl_index m2 = S->rows_ext, n = S->cols;
    return is_factor(N->lower, m2, n) && is_factor(N->upper, m2, n) && N->betas && !N->pivot_inv;
}

double* workspace(bl_index n) { return static_cast<double*>(bl_mem_alloc(n, sizeof(double))); }

// Over the extended rows, zeroed: the fictitious rows take part as zeros.
double* extended_workspace(const bl_analysis* S) {
    return static_cast<double*>(bl_mem_zero_alloc(S->rows_ext, sizeof(double)));
}

}  // namespace

extern "C" {

// b is written only by the last step of each solve, so every failure leaves it as it came.

int bl_cholesky_factors_solve(const bl_analysis* S, const bl_factors* N, double* b) {
    if (!cholesky_pair(S, N) || !b) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index n = S->cols;
    double* x = workspace(n);
    if (!x) return 0;
    // P A P' = L L', so x = P' L' \ (L \ P b).
    bl_unpermute_vector(S->perm_inv, b, x, n);
    bl_lower_solve(N->lower, x);
    bl_lower_transpose_solve(N->lower, x);
    bl_permute_vector(S->perm_inv, x, b, n);
    bl_mem_release(x);
    return 1;
}

int bl_lu_factors_solve(const bl_analysis* S, const bl_factors* N, double* b) {
    if (!lu_pair(S, N) || !b) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index n = S->cols;
    double* w = workspace(n);
    if (!w) return 0;
    // P A Q = L U, so x = Q U \ (L \ P b).
    bl_unpermute_vector(N->pivot_inv, b, w, n);
    bl_lower_solve(N->lower, w);
    bl_upper_solve(N->upper, w);
    bl_unpermute_vector(N->col_order ? N->col_order : S->col_order, w, b, n);
    bl_mem_release(w);
    return 1;
}

int bl_qr_least_squares_solve(const bl_analysis* S, const bl_factors* N, double* b) {
    if (!qr_pair(S, N) || !b) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index m = S->rows, n = S->cols;
    double* x = extended_workspace(S);
    if (!x) return 0;
    // min |A x - b|: x = Q R \ (H' P b), H the product of the reflections in increasing order.
    bl_unpermute_vector(S->perm_inv, b, x, m);
    for (bl_index k = 0; k < n; ++k) bl_householder_apply(N->lower, k, N->betas[k], x);
    bl_upper_solve(N->upper, x);
    bl_unpermute_vector(S->col_order, x, b, n);
    bl_mem_release(x);
    return 1;
}

int bl_qr_min_norm_solve(const bl_analysis* S, const bl_factors* N, double* b) {
    if (!qr_pair(S, N) || !b) return bl_fail(BL_STATUS_INVALID, 0);
    // The factors are of A', so A has S's columns as its rows.
    const bl_index m = S->cols, n = S->rows;
    double* x = extended_workspace(S);
    if (!x) return 0;
    // min |x| subject to A x = b: x = P' H (R' \ Q' b), the reflections applied in decreasing order.
    bl_permute_vector(S->col_order, b, x, m);
    bl_upper_transpose_solve(N->upper, x);
    for (bl_index k = m - 1; k >= 0; --k) bl_householder_apply(N->lower, k, N->betas[k], x);
    bl_permute_vector(S->perm_inv, x, b, n);
    bl_mem_release(x);
    return 1;
}

}  // extern "C"
