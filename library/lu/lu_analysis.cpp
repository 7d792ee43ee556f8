// Symbolic analysis for LU: the column order, and starting capacities for the factors to grow from.
#include <cstdint>

#include "brellis.h"
#include "qr/column_analysis.h"

namespace {

// The starting capacity of L and U. It is only a first guess that the factorization grows from, so
// an estimate beyond the index range is clamped rather than refused.
bl_analysis* with_estimate(const bl_matrix* A, bl_analysis* S) {
    if (!S) return nullptr;
    const int64_t estimate = 4 * static_cast<int64_t>(A->colptr[A->cols]) + A->cols;
    const bl_index capacity = estimate > BL_INDEX_MAX ? BL_INDEX_MAX : static_cast<bl_index>(estimate);
    S->nnz_u = capacity;
    S->nnz_l = S->nnz_u;
    return S;
}

}  // namespace

extern "C" {

bl_analysis* bl_lu_analyze(bl_index order, const bl_matrix* A) {
    return with_estimate(A, bl_column_analysis(order, A, BL_KIND_LU));
}

bl_analysis* bl_lu_analyze_perm(const bl_matrix* A, const bl_index* q) {
    return with_estimate(A, bl_column_analysis_perm(A, q, BL_KIND_LU));
}

}  // extern "C"
