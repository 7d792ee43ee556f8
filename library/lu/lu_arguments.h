// The arguments every LU factorization accepts, checked in one place.
#ifndef BRELLIS_LU_ARGUMENTS_H
#define BRELLIS_LU_ARGUMENTS_H

#include "brellis.h"

// The sparse solve reads A's values and the factors are square, so a pattern or a rectangular matrix
// has no LU factorization here; the column order has the analysed matrix's order, and another would
// index past it.
inline bool bl_lu_arguments_fit(const bl_matrix* A, const bl_analysis* S) {
    return A && A->triplet_nnz == -1 && A->values && A->rows == A->cols && S && S->kind == BL_KIND_LU &&
           A->rows == S->rows && A->cols == S->cols;
}

#endif
