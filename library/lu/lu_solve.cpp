// One-call solve of a square sparse system through its LU factorization.
#include "brellis.h"
#include "core/status.h"

extern "C" {

int bl_lu_solve(bl_index order, const bl_matrix* A, double* b, double tol) {
    if (!A || A->triplet_nnz != -1 || !b) return bl_fail(BL_STATUS_INVALID, 0);
    bl_analysis* S = bl_qr_analyze(order, A, 0);
    bl_factors* N = S ? bl_lu_factor(A, S, tol) : nullptr;
    // A failed analysis or factorization has said why; the solve leaves b as it came on every failure.
    const int solved = N && bl_lu_factors_solve(S, N, b);
    bl_analysis_delete(S);
    bl_factors_delete(N);
    return solved;
}

}  // extern "C"
