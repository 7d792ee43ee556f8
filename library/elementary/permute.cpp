// Transpose, permutations and permuted vectors of compressed-column matrices.
#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"

namespace {

// Calls place(p, column, row) for each entry p of A's upper triangle, column by column, with the
// column max(i2, j2) and row min(i2, j2) where the permutation pinv takes its (i, j).
template <class Place>
void each_upper_entry(const bl_matrix* A, const bl_index* pinv, Place place) {
    const bl_index* Ap = A->colptr;
    const bl_index* Ai = A->rowind;
    for (bl_index j = 0; j < A->cols; ++j) {
        const bl_index j2 = pinv ? pinv[j] : j;
        for (bl_index p = Ap[j]; p < Ap[j + 1]; ++p) {
            const bl_index i = Ai[p];
            if (i > j) continue;
            const bl_index i2 = pinv ? pinv[i] : i;
            place(p, i2 > j2 ? i2 : j2, i2 < j2 ? i2 : j2);
        }
    }
}

}  // namespace

extern "C" {

bl_matrix* bl_matrix_transpose(const bl_matrix* A, int values) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index m = A->rows, n = A->cols;
    const bl_index* Ap = A->colptr;
    const bl_index* Ai = A->rowind;
    const double* Ax = A->values;
    bl_matrix* C = bl_matrix_new(n, m, Ap[n], values && Ax, 0);
    bl_index* w = bl_zero_array<bl_index>(m);
    if (!C || !w) return bl_finish_matrix(C, w, nullptr, 0);
    for (bl_index p = 0; p < Ap[n]; ++p) w[Ai[p]]++;
    bl_prefix_sum(C->colptr, w, m);
    // Visiting the columns of A in increasing order is what leaves every column of C sorted.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = Ap[j]; p < Ap[j + 1]; ++p) {
            const bl_index q = w[Ai[p]]++;
            C->rowind[q] = j;
            if (C->values) C->values[q] = Ax[p];
        }
    return bl_finish_matrix(C, w, nullptr, 1);
}

bl_matrix* bl_matrix_permute(const bl_matrix* A, const bl_index* pinv, const bl_index* q, int values) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index n = A->cols;
    const bl_index* Ap = A->colptr;
    const bl_index* Ai = A->rowind;
    const double* Ax = A->values;
    bl_matrix* C = bl_matrix_new(A->rows, n, Ap[n], values && Ax, 0);
    if (!C) return nullptr;
    bl_index nz = 0;
    for (bl_index k = 0; k < n; ++k) {
        C->colptr[k] = nz;
        const bl_index j = q ? q[k] : k;
        for (bl_index t = Ap[j]; t < Ap[j + 1]; ++t) {
            if (C->values) C->values[nz] = Ax[t];
            C->rowind[nz] = pinv ? pinv[Ai[t]] : Ai[t];
            ++nz;
        }
    }
    C->colptr[n] = nz;
    return bl_finish_matrix(C, nullptr, nullptr, 1);
}

bl_matrix* bl_symmetric_permute(const bl_matrix* A, const bl_index* pinv, int values) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index n = A->cols;
    const bl_index* Ap = A->colptr;
    const double* Ax = A->values;
    // The capacity covers every stored entry, the skipped lower ones included; it is not trimmed.
    bl_matrix* C = bl_matrix_new(n, n, Ap[n], values && Ax, 0);
    bl_index* w = bl_zero_array<bl_index>(n);
    if (!C || !w) return bl_finish_matrix(C, w, nullptr, 0);

    // Counting pass, then the filling pass over the entries in the same order.
    each_upper_entry(A, pinv, [&](bl_index, bl_index column, bl_index) { w[column]++; });
    bl_prefix_sum(C->colptr, w, n);
    each_upper_entry(A, pinv, [&](bl_index p, bl_index column, bl_index row) {
        const bl_index q = w[column]++;
        C->rowind[q] = row;
        if (C->values) C->values[q] = Ax[p];
    });
    return bl_finish_matrix(C, w, nullptr, 1);
}

bl_index* bl_invert_perm(const bl_index* p, bl_index n) {
    // The identity has no array to invert: a null p is refused rather than read as the identity.
    if (!p) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_index* pinv = bl_array<bl_index>(n);
    if (!pinv) return nullptr;
    for (bl_index k = 0; k < n; ++k) pinv[p[k]] = k;
    return bl_finish_index(pinv, nullptr, nullptr, 1);
}

int bl_permute_vector(const bl_index* p, const double* b, double* x, bl_index n) {
    if (!x || !b) return bl_fail(BL_STATUS_INVALID, 0);
    for (bl_index k = 0; k < n; ++k) x[k] = b[p ? p[k] : k];
    return 1;
}

int bl_unpermute_vector(const bl_index* p, const double* b, double* x, bl_index n) {
    if (!x || !b) return bl_fail(BL_STATUS_INVALID, 0);
    for (bl_index k = 0; k < n; ++k) x[p ? p[k] : k] = b[k];
    return 1;
}

}  // extern "C"
