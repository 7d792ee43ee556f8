// One-call solve of a square sparse system through its LU factorization.
#include "brellis.h"

extern "C" {

int bl_lu_solve(bl_index order, const bl_matrix* A, double* b, double tol) {
    if (!A || A->triplet_nnz != -1 || !b) return 0;
    const bl_index n = A->cols;
    bl_analysis* S = bl_qr_analyze(order, A, 0);
    bl_factors* N = bl_lu_factor(A, S, tol);
    double* w = static_cast<double*>(bl_mem_alloc(n, sizeof(double)));
    const bool ok = S && N && w;
    if (ok) {
        // b is written only here, so every failure leaves the right-hand side as it came.
        bl_unpermute_vector(N->pivot_inv, b, w, n);
        bl_lower_solve(N->lower, w);
        bl_upper_solve(N->upper, w);
        bl_unpermute_vector(S->col_order, w, b, n);
    }
    bl_mem_release(w);
    bl_analysis_delete(S);
    bl_factors_delete(N);
    return ok ? 1 : 0;
}

}  // extern "C"
