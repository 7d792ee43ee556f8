// One-call solve of a square sparse system through its LU factorization.
#include "brellis.h"

extern "C" {

int bl_lu_solve(bl_index order, const bl_matrix* A, double* b, double tol) {
    if (!A || A->triplet_nnz != -1 || !b) return 0;
    bl_analysis* S = bl_lu_analyze(order, A);
    bl_factors* N = bl_lu_factor(A, S, tol);
    // The solve refuses a null S or N and leaves b as it came on every failure.
    const int solved = bl_lu_factors_solve(S, N, b);
    bl_analysis_delete(S);
    bl_factors_delete(N);
    return solved;
}

}  // extern "C"
