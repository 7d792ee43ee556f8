// The analysis record with its column order, from the minimum degree ordering or the caller.
#include "qr/column_analysis.h"

#include "core/arrays.h"
#include "core/status.h"
#include "graph/user_permutation.h"

namespace {

bl_analysis* sized_record(const bl_matrix* A, bl_kind kind) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_analysis* S = bl_zero_array<bl_analysis>(1);
    if (!S) return nullptr;
    S->rows = A->rows;
    S->cols = A->cols;
    S->kind = kind;
    return S;
}

}  // namespace

bl_analysis* bl_column_analysis(bl_index order, const bl_matrix* A, bl_kind kind) {
    bl_analysis* S = sized_record(A, kind);
    if (!S) return nullptr;
    S->col_order = bl_min_degree(order, A);
    // Code 0 means the natural order, which bl_min_degree answers with null as well.
    if (order != 0 && !S->col_order) return bl_analysis_delete(S);
    return S;
}

bl_analysis* bl_column_analysis_perm(const bl_matrix* A, const bl_index* q, bl_kind kind) {
    bl_analysis* S = sized_record(A, kind);
    if (!S || !q) return S;
    S->col_order = bl_perm_checked_copy(q, A->cols);
    return S->col_order ? S : bl_analysis_delete(S);
}
