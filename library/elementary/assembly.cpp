// Triplet assembly, compression to compressed-column form, duplicate merging and the prefix sum.
#include <cstdint>

#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"

extern "C" {

double bl_prefix_sum(bl_index* p, bl_index* c, bl_index n) {
    // A negative count would write p[n] before the array.
    if (!p || !c || n < 0) return bl_fail(BL_STATUS_INVALID, -1);
    // The pointers run in unsigned arithmetic so that a total beyond bl_index wraps instead of
    // overflowing; the double total stays exact and is what callers test for such totals.
    uint32_t nz = 0;
    double s = 0;
    for (bl_index k = 0; k < n; ++k) {
        p[k] = static_cast<bl_index>(nz);
        nz += static_cast<uint32_t>(c[k]);
        s += c[k];
        c[k] = p[k];
    }
    p[n] = static_cast<bl_index>(nz);
    return s;
}

int bl_triplet_add(bl_matrix* T, bl_index i, bl_index j, double x) {
    if (!T || T->triplet_nnz < 0 || i < 0 || j < 0) return bl_fail(BL_STATUS_INVALID, 0);
    // The dimensions grow to i+1 and j+1, which the largest index cannot reach.
    if (i == BL_INDEX_MAX || j == BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, 0);
    if (T->triplet_nnz >= T->nzmax) {
        // Doubling is the growth rule; a capacity of 0 (a trimmed empty matrix) would not grow
        // by it, and a doubling beyond bl_index could not be represented, so both are refused.
        if (T->nzmax <= 0) return bl_fail(BL_STATUS_INVALID, 0);
        if (T->nzmax > BL_INDEX_MAX / 2) return bl_fail(BL_STATUS_TOO_LARGE, 0);
        if (!bl_matrix_resize(T, 2 * T->nzmax)) return 0;
    }
    const bl_index k = T->triplet_nnz;
    if (T->values) T->values[k] = x;
    T->rowind[k] = i;
    T->colptr[k] = j;
    T->triplet_nnz = k + 1;
    if (T->rows < i + 1) T->rows = i + 1;
    if (T->cols < j + 1) T->cols = j + 1;
    return 1;
}

bl_matrix* bl_triplet_compress(const bl_matrix* T) {
    if (!T || T->triplet_nnz < 0) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index n = T->cols, nz = T->triplet_nnz;
    bl_matrix* C = bl_matrix_new(T->rows, n, nz, T->values != nullptr, 0);
    bl_index* w = bl_zero_array<bl_index>(n);
    if (!C || !w) return bl_finish_matrix(C, w, nullptr, 0);
    for (bl_index k = 0; k < nz; ++k) w[T->colptr[k]]++;
    bl_prefix_sum(C->colptr, w, n);
    for (bl_index k = 0; k < nz; ++k) {
        const bl_index q = w[T->colptr[k]]++;
        C->rowind[q] = T->rowind[k];
        if (C->values) C->values[q] = T->values[k];
    }
    return bl_finish_matrix(C, w, nullptr, 1);
}

int bl_sum_duplicates(bl_matrix* A) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index m = A->rows, n = A->cols;
    bl_index* w = bl_array<bl_index>(m);
    if (!w) return 0;
    for (bl_index r = 0; r < m; ++r) w[r] = -1;
    bl_index* colptr = A->colptr;
    bl_index* rowind = A->rowind;
    double* values = A->values;  // null for a pattern: its positions are merged alone
    bl_index nz = 0;
    for (bl_index j = 0; j < n; ++j) {
        // w[r] >= q only for rows met in this column: marks left by earlier columns lie below q.
        const bl_index q = nz;
        for (bl_index p = colptr[j]; p < colptr[j + 1]; ++p) {
            const bl_index r = rowind[p];
            if (w[r] >= q) {
                if (values) values[w[r]] += values[p];
            } else {
                w[r] = nz;
                rowind[nz] = r;
                if (values) values[nz] = values[p];
                ++nz;
            }
        }
        colptr[j] = q;  // only now: the loop above still needed the old start of column j+1
    }
    colptr[n] = nz;
    bl_mem_release(w);
    return bl_matrix_resize(A, 0);
}

}  // extern "C"
