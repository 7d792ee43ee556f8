// One-call least-squares (tall) and minimum-norm (wide) solve through the Householder QR factorization.
#include "brellis.h"

namespace {

// The factorization of one matrix, with the dense work vector over its extended rows; the fictitious
// rows start at zero and so contribute nothing.
struct Factored {
    bl_analysis* S;
    bl_factors* N;
    double* x;
};

Factored factor(bl_index order, const bl_matrix* A) {
    Factored f;
    f.S = bl_qr_analyze(order, A, 1);
    f.N = bl_qr_factor(A, f.S);
    f.x = static_cast<double*>(bl_mem_zero_alloc(f.S ? f.S->rows_ext : 1, sizeof(double)));
    return f;
}

// min |A x - b| for m >= n: x = Q R \ (H' P b).
void least_squares(const Factored& f, bl_index m, bl_index n, double* b) {
    bl_unpermute_vector(f.S->perm_inv, b, f.x, m);
    for (bl_index k = 0; k < n; ++k) bl_householder_apply(f.N->lower, k, f.N->betas[k], f.x);
    bl_upper_solve(f.N->upper, f.x);
    bl_unpermute_vector(f.S->col_order, f.x, b, n);
}

// min |x| subject to A x = b for m < n, from the factorization of A': x = P' H (R' \ Q' b).
void minimum_norm(const Factored& f, bl_index m, bl_index n, double* b) {
    bl_permute_vector(f.S->col_order, b, f.x, m);
    bl_upper_transpose_solve(f.N->upper, f.x);
    for (bl_index k = m - 1; k >= 0; --k) bl_householder_apply(f.N->lower, k, f.N->betas[k], f.x);
    bl_permute_vector(f.S->perm_inv, f.x, b, n);
}

}  // namespace

extern "C" {

int bl_qr_solve(bl_index order, const bl_matrix* A, double* b) {
    if (!A || A->triplet_nnz != -1 || !b) return 0;
    const bl_index m = A->rows, n = A->cols;
    // A wide system is solved through the factorization of its transpose.
    bl_matrix* AT = m < n ? bl_matrix_transpose(A, 1) : nullptr;
    const bool wide = m < n;
    Factored f{nullptr, nullptr, nullptr};
    if (!wide || AT) f = factor(order, wide ? AT : A);
    const bool ok = f.S && f.N && f.x;
    // b is written only by the last step of either branch, so a failure leaves it as it came.
    if (ok && wide) minimum_norm(f, m, n, b);
    if (ok && !wide) least_squares(f, m, n, b);
    bl_mem_release(f.x);
    bl_analysis_delete(f.S);
    bl_factors_delete(f.N);
    bl_matrix_delete(AT);
    return ok ? 1 : 0;
}

}  // extern "C"
