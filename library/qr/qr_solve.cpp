// One-call least-squares (tall) and minimum-norm (wide) solve through the Householder QR factorization.
#include "brellis.h"
#include "core/status.h"

extern "C" {

int bl_qr_solve(bl_index order, const bl_matrix* A, double* b) {
    if (!A || A->triplet_nnz != -1 || !b) return bl_fail(BL_STATUS_INVALID, 0);
    // A wide system is solved through the factorization of its transpose.
    const bool wide = A->rows < A->cols;
    bl_matrix* AT = wide ? bl_matrix_transpose(A, 1) : nullptr;
    const bl_matrix* F = wide ? AT : A;
    bl_analysis* S = F ? bl_qr_analyze(order, F, 1) : nullptr;
    bl_factors* N = S ? bl_qr_factor(F, S) : nullptr;
    // A failed analysis or factorization has said why; the solves leave b as it came on every failure.
    const int solved = N && (wide ? bl_qr_min_norm_solve(S, N, b) : bl_qr_least_squares_solve(S, N, b));
    bl_factors_delete(N);
    bl_analysis_delete(S);
    bl_matrix_delete(AT);
    return solved;
}

}  // extern "C"
