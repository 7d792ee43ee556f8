// The dense kernels as plain loops straight from their definitions: the oracle every variant is judged by.
#ifndef BRELLIS_TESTS_REFERENCE_KERNELS_H
#define BRELLIS_TESTS_REFERENCE_KERNELS_H

#include "dense/dense_kernels.h"

namespace reference {

// The same contracts as the bl_dense_* kernels of dense/dense_kernels.h (no workspace): each result
// element is one sum taken in the order of its index, and nothing outside the result is written.
void product(bl_op op_a, bl_op op_b, bl_index m, bl_index n, bl_index k, const double* A, bl_index lda, const double* B,
             bl_index ldb, double* C, bl_index ldc);
void symmetric_update(bl_op op, bl_index n, bl_index k, const double* A, bl_index lda, double* C, bl_index ldc);
// By substitution, one right-hand side (a column of B for left, a row for right) at a time.
void triangular_solve(bl_side side, bl_triangle triangle, bl_op op, bl_diagonal diagonal, bl_index m, bl_index n,
                      const double* T, bl_index ldt, double* B, bl_index ldb);
// Column by column: L(j,j) = sqrt(A(j,j) - sum L(j,p)^2), then the column below it.
int cholesky(bl_index n, double* A, bl_index lda);

}  // namespace reference

#endif
