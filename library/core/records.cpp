// Creation, resizing and deletion of the library's records, and the finishing operations.
#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"

extern "C" {

bl_matrix* bl_matrix_new(bl_index m, bl_index n, bl_index nzmax, int values, int triplet) {
    if (!triplet && n == BL_INDEX_MAX)
        return bl_fail(BL_STATUS_TOO_LARGE, nullptr);  // n+1 column pointers would not be countable
    // Zeroed, so every array pointer is null until its allocation succeeds and bl_matrix_delete
    // can take the record half built.
    bl_matrix* A = bl_zero_array<bl_matrix>(1);
    if (!A) return nullptr;
    A->rows = m;
    A->cols = n;
    A->nzmax = nzmax > 1 ? nzmax : 1;
    // The sign tells the two forms apart: -1 marks compressed columns, 0 or more counts the
    // triplets held.
    A->triplet_nnz = triplet ? 0 : -1;
    // Triplets keep a column index per entry, compressed columns n+1 pointers: with n = 4 and
    // nzmax = 10, that is 10 elements or 5.
    A->colptr = bl_array<bl_index>(triplet ? A->nzmax : n + 1);
    A->rowind = bl_array<bl_index>(A->nzmax);
    A->values = values ? bl_array<double>(A->nzmax) : nullptr;
    if (!A->colptr || !A->rowind || (values && !A->values)) return bl_matrix_delete(A);
    return A;
}

int bl_matrix_resize(bl_matrix* A, bl_index nzmax) {
    if (!A) return bl_fail(BL_STATUS_INVALID, 0);
    const bool triplet = A->triplet_nnz >= 0;
    // Zero or less trims the arrays to the entries in use; in compressed form the last column
    // pointer holds that number.
    if (nzmax <= 0) nzmax = triplet ? A->triplet_nnz : A->colptr[A->cols];
    // Each resize is tried even if an earlier one failed; a failed one keeps its old block, so A
    // stays valid and the caller's.
    const bool ok_rows = bl_resize_array(A->rowind, nzmax);
    const bool ok_cols = !triplet || bl_resize_array(A->colptr, nzmax);
    const bool ok_values = !A->values || bl_resize_array(A->values, nzmax);
    if (ok_rows && ok_cols && ok_values) {
        A->nzmax = nzmax;
        return 1;
    }
    // Some arrays may now hold the new size and others the old one: the capacity must not claim
    // more than the smallest of them holds.
    if ((ok_rows || (triplet && ok_cols) || (A->values && ok_values)) && nzmax < A->nzmax) A->nzmax = nzmax;
    // After a failed shrink from 100 to 40 that resized some array, nzmax is 40; after a failed
    // growth to 200 it stays 100.
    return 0;
}

bl_matrix* bl_matrix_delete(bl_matrix* A) {
    if (!A) return nullptr;
    bl_mem_release(A->colptr);
    bl_mem_release(A->rowind);
    bl_mem_release(A->values);
    // The release returns null, so callers can free a record and return the failure in one
    // statement.
    return static_cast<bl_matrix*>(bl_mem_release(A));
}

bl_factors* bl_factors_delete(bl_factors* N) {
    if (!N) return nullptr;
    bl_matrix_delete(N->lower);
    bl_matrix_delete(N->upper);
    bl_mem_release(N->pivot_inv);
    bl_mem_release(N->betas);
    bl_mem_release(N->col_order);
    bl_mem_release(N->supernode_starts);
    return static_cast<bl_factors*>(bl_mem_release(N));
}

bl_analysis* bl_analysis_delete(bl_analysis* S) {
    if (!S) return nullptr;
    bl_mem_release(S->perm_inv);
    bl_mem_release(S->col_order);
    bl_mem_release(S->tree_parent);
    bl_mem_release(S->col_starts);
    bl_mem_release(S->leftmost_col);
    return static_cast<bl_analysis*>(bl_mem_release(S));
}

bl_blocks* bl_blocks_new(bl_index m, bl_index n) {
    // The bounds arrays take six elements beyond the dimension, and m + 6 or n + 6 must not
    // overflow bl_index.
    if (m > BL_INDEX_MAX - 6 || n > BL_INDEX_MAX - 6) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    bl_blocks* D = bl_zero_array<bl_blocks>(1);
    if (!D) return nullptr;
    D->row_perm = bl_array<bl_index>(m);
    D->row_bounds = bl_array<bl_index>(m + 6);
    D->col_perm = bl_array<bl_index>(n);
    D->col_bounds = bl_array<bl_index>(n + 6);
    if (!D->row_perm || !D->row_bounds || !D->col_perm || !D->col_bounds) return bl_blocks_delete(D);
    return D;
}

bl_blocks* bl_blocks_delete(bl_blocks* D) {
    if (!D) return nullptr;
    bl_mem_release(D->row_perm);
    bl_mem_release(D->col_perm);
    bl_mem_release(D->row_bounds);
    bl_mem_release(D->col_bounds);
    return static_cast<bl_blocks*>(bl_mem_release(D));
}

// The workspaces go either way; C survives only when ok is nonzero, otherwise the caller gets
// null.
bl_matrix* bl_finish_matrix(bl_matrix* C, void* w, void* x, int ok) {
    bl_mem_release(w);
    bl_mem_release(x);
    return ok ? C : bl_matrix_delete(C);
}

// Here C is a temporary, deleted even on success, so the result p must not point into it.
bl_index* bl_finish_index(bl_index* p, bl_matrix* C, void* w, int ok) {
    bl_matrix_delete(C);
    bl_mem_release(w);
    return ok ? p : static_cast<bl_index*>(bl_mem_release(p));
}

// N must own its matrices separately from C, which is freed whatever ok says.
bl_factors* bl_finish_factors(bl_factors* N, bl_matrix* C, void* w, void* x, int ok) {
    bl_matrix_delete(C);
    bl_mem_release(w);
    bl_mem_release(x);
    return ok ? N : bl_factors_delete(N);
}

bl_blocks* bl_finish_blocks(bl_blocks* D, bl_matrix* C, void* w, int ok) {
    bl_matrix_delete(C);
    bl_mem_release(w);
    return ok ? D : bl_blocks_delete(D);
}

}  // extern "C"
