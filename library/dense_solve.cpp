// Triangular solves with a dense right-hand side, in place, reading one compressed-column matrix.
#include "brellis.h"

namespace {

// A pattern has no diagonal values to divide by: it is refused rather than read through a null array.
bool solvable(const bl_matrix* G, const double* x) { return G && G->triplet_nnz == -1 && G->values && x; }

// The diagonal is found by position: first entry of the column for lower, last for upper. An empty
// column has no diagonal position inside the matrix; it counts as a zero diagonal so that nothing
// outside the column's entries is read (its range of off-diagonal entries is then empty as well).
double first_or_zero(const double* Gx, bl_index p0, bl_index p1) { return p0 < p1 ? Gx[p0] : 0.0; }
double last_or_zero(const double* Gx, bl_index p0, bl_index p1) { return p0 < p1 ? Gx[p1 - 1] : 0.0; }

// x[j] -= Gx[p] * x[Gi[p]] for p = from .. to-1, in order. The running value is kept in a register;
// an entry whose row is j itself reads that running value, exactly as if each update had been
// stored back into x[j] at once.
double gather(const bl_index* Gi, const double* Gx, bl_index from, bl_index to, const double* x,
              bl_index j) {
    double xj = x[j];
    for (bl_index p = from; p < to; ++p) {
        const bl_index i = Gi[p];
        const double xi = i == j ? xj : x[i];
        xj = xj - Gx[p] * xi;
    }
    return xj;
}

// x[Gi[p]] -= Gx[p] * x[j] for p = from .. to-1, in order; x[j] is read afresh for every entry, so
// an entry whose row is j itself changes what the later entries subtract.
void scatter(const bl_index* Gi, const double* Gx, bl_index from, bl_index to, double* x, bl_index j) {
    for (bl_index p = from; p < to; ++p) x[Gi[p]] = x[Gi[p]] - Gx[p] * x[j];
}

}  // namespace

extern "C" {

int bl_lower_solve(const bl_matrix* L, double* x) {
    if (!solvable(L, x)) return 0;
    const bl_index n = L->cols;
    const bl_index* Lp = L->colptr;
    for (bl_index j = 0; j < n; ++j) {
        const bl_index p0 = Lp[j], p1 = Lp[j + 1];
        x[j] = x[j] / first_or_zero(L->values, p0, p1);
        scatter(L->rowind, L->values, p0 + 1, p1, x, j);
    }
    return 1;
}

int bl_lower_transpose_solve(const bl_matrix* L, double* x) {
    if (!solvable(L, x)) return 0;
    const bl_index* Lp = L->colptr;
    for (bl_index j = L->cols - 1; j >= 0; --j) {
        const bl_index p0 = Lp[j], p1 = Lp[j + 1];
        x[j] = gather(L->rowind, L->values, p0 + 1, p1, x, j);
        x[j] = x[j] / first_or_zero(L->values, p0, p1);
    }
    return 1;
}

int bl_upper_solve(const bl_matrix* U, double* x) {
    if (!solvable(U, x)) return 0;
    const bl_index* Up = U->colptr;
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index p0 = Up[j], p1 = Up[j + 1];
        x[j] = x[j] / last_or_zero(U->values, p0, p1);
        scatter(U->rowind, U->values, p0, p1 - 1, x, j);
    }
    return 1;
}

int bl_upper_transpose_solve(const bl_matrix* U, double* x) {
    if (!solvable(U, x)) return 0;
    const bl_index n = U->cols;
    const bl_index* Up = U->colptr;
    for (bl_index j = 0; j < n; ++j) {
        const bl_index p0 = Up[j], p1 = Up[j + 1];
        x[j] = gather(U->rowind, U->values, p0, p1 - 1, x, j);
        x[j] = x[j] / last_or_zero(U->values, p0, p1);
    }
    return 1;
}

}  // extern "C"
