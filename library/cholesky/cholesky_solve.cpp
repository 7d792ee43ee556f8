// One-call Cholesky solve of A x = b, and the rank-1 update and downdate of a Cholesky factor.
#include <cmath>

#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"

namespace {

// The smallest row of w = C(:,0), or -1 when a row lies outside 0..n-1 (w then belongs to no
// factor of order n, and the workspace could not hold it).
bl_index first_row_in_range(const bl_matrix* C, bl_index n) {
    bl_index f = n;
    for (bl_index p = C->colptr[0]; p < C->colptr[1]; ++p) {
        const bl_index i = C->rowind[p];
        if (i < 0 || i >= n) return -1;
        if (i < f) f = i;
    }
    return f;
}

}  // namespace

extern "C" {

int bl_cholesky_solve(bl_index order, const bl_matrix* A, double* b) {
    // The factor of a rectangular matrix would be of its column count, with b of another length.
    if (!A || A->triplet_nnz != -1 || !A->values || A->rows != A->cols || !b)
        return bl_fail(BL_STATUS_INVALID, 0);
    bl_analysis* S = bl_cholesky_analyze(order, A);
    bl_factors* N = S ? bl_cholesky_factor(A, S) : nullptr;
    // A failed analysis or factorization has said why; the solve leaves b as it came on every failure.
    const int solved = S && N && bl_cholesky_factors_solve(S, N, b);
    bl_analysis_delete(S);
    bl_factors_delete(N);
    return solved;
}

int bl_cholesky_update(bl_matrix* L, int sigma, const bl_matrix* C, const bl_index* parent) {
    if (!L || L->triplet_nnz != -1 || !L->values || !C || C->triplet_nnz != -1 || C->cols < 1 || !C->values ||
        !parent)
        return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index n = L->cols;
    const bl_index f = first_row_in_range(C, n);
    if (f < 0) return bl_fail(BL_STATUS_INVALID, 0);
    if (C->colptr[0] == C->colptr[1]) return 1;
    double* w = bl_array<double>(n);
    if (!w) return 0;

    for (bl_index j = f; j != -1; j = parent[j]) w[j] = 0;
    for (bl_index p = C->colptr[0]; p < C->colptr[1]; ++p) w[C->rowind[p]] = C->values[p];

    const bl_index* Lp = L->colptr;
    const bl_index* Li = L->rowind;
    double* Lx = L->values;
    double beta = 1, beta2 = 1;
    for (bl_index j = f; j != -1; j = parent[j]) {
        bl_index p = Lp[j];
        const double alpha = w[j] / Lx[p];
        beta2 = beta * beta + sigma * alpha * alpha;
        // An ordered test: a NaN walks on and is caught by the final one.
        if (beta2 <= 0) break;
        beta2 = std::sqrt(beta2);
        const double delta = sigma > 0 ? beta / beta2 : beta2 / beta;
        const double gamma = sigma * alpha / (beta2 * beta);
        Lx[p] = delta * Lx[p] + (sigma > 0 ? gamma * w[j] : 0.0);
        beta = beta2;
        for (++p; p < Lp[j + 1]; ++p) {
            const bl_index r = Li[p];
            const double w1 = w[r];
            const double w2 = w1 - alpha * Lx[p];
            w[r] = w2;
            Lx[p] = delta * Lx[p] + gamma * (sigma > 0 ? w1 : w2);
        }
    }
    bl_mem_release(w);
    if (beta2 > 0) return 1;
    // A NaN fails the ordered test as well, and is the cause to tell.
    return bl_fail(beta2 <= 0 ? BL_STATUS_NOT_POSITIVE_DEFINITE : BL_STATUS_NOT_FINITE, 0);
}

}  // extern "C"
