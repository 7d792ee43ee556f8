// Entry filtering: removes, in place, the entries a predicate drops, and trims the capacity.
#include <cmath>

#include "brellis.h"
#include "core/status.h"

namespace {

int keep_nonzero(bl_index, bl_index, double a, void*) { return a != 0; }

// Written as tol < |a| so that a NaN value, or a NaN tolerance, drops the entry.
int keep_above_tolerance(bl_index, bl_index, double a, void* tol) {
    return *static_cast<const double*>(tol) < std::fabs(a);
}

}  // namespace

extern "C" {

bl_index bl_filter_entries(bl_matrix* A, bl_keep_fn keep, void* other) {
    if (!A || A->triplet_nnz != -1 || !keep) return bl_fail(BL_STATUS_INVALID, -1);
    bl_index* Ap = A->colptr;
    bl_index* Ai = A->rowind;
    double* Ax = A->values;
    bl_index nz = 0;
    for (bl_index j = 0; j < A->cols; ++j) {
        // The write position never passes the read position, so the compaction needs no copy;
        // colptr[j+1] is still the old start of the next column while column j is read.
        bl_index p = Ap[j];
        Ap[j] = nz;
        for (; p < Ap[j + 1]; ++p) {
            if (!keep(Ai[p], j, Ax ? Ax[p] : 1, other)) continue;
            if (Ax) Ax[nz] = Ax[p];
            Ai[nz++] = Ai[p];
        }
    }
    Ap[A->cols] = nz;
    // A failed trim leaves the larger arrays in place; the filtered matrix is valid all the same.
    bl_matrix_resize(A, 0);
    return nz;
}

bl_index bl_drop_zeros(bl_matrix* A) { return bl_filter_entries(A, keep_nonzero, nullptr); }

bl_index bl_drop_small(bl_matrix* A, double tol) { return bl_filter_entries(A, keep_above_tolerance, &tol); }

}  // extern "C"
