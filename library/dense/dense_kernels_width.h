// The built-in dense kernels of one vector width, as the dispatcher of dense_kernels.cpp reaches them.
#ifndef BRELLIS_DENSE_KERNELS_WIDTH_H
#define BRELLIS_DENSE_KERNELS_WIDTH_H

#include <stddef.h>

#include "dense/dense_kernels.h"

// Columns the dense Cholesky factorization takes at a time, in every width and when shared out among
// threads: the steps, and so the rounding, are the same everywhere.
constexpr bl_index bl_dense_factor_block = 256;

// Every width computes each result element by the same operations in the same order; only the
// number of elements handled at once differs, so the sets are interchangeable bit for bit.
struct bl_dense_set {
    size_t (*work_size)(bl_index largest);
    // lower_only: only elements on or below the diagonal of C are computed (the symmetric update).
    void (*product)(bl_op op_a, bl_op op_b, bl_index m, bl_index n, bl_index k, const double* A, bl_index lda,
                    const double* B, bl_index ldb, double* C, bl_index ldc, double* work, bool lower_only);
    void (*triangular_solve)(bl_side side, bl_triangle triangle, bl_op op, bl_diagonal diagonal, bl_index m,
                             bl_index n, const double* T, bl_index ldt, double* B, bl_index ldb,
                             double* work);
    int (*cholesky)(bl_index n, double* A, bl_index lda, double* work);
};

extern const bl_dense_set bl_dense_generic_set;  // plain x86-64: two doubles per register
extern const bl_dense_set bl_dense_avx2_set;     // four doubles per register, no fused multiply-add

#endif
