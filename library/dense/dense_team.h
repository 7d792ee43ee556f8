// Dense kernels shared out among threads: each thread takes whole slabs of the result, computed by the
// one-thread kernels, so every element rounds exactly as with one thread.
#ifndef BRELLIS_DENSE_TEAM_H
#define BRELLIS_DENSE_TEAM_H

#include <stddef.h>

#include "dense/dense_kernels.h"

// work: threads slices of `stride` doubles, each enough for the largest operand of the calls.
struct bl_dense_team {
    int threads;
    double* work;
    size_t stride;
};

// The lower triangle of the n-by-n C -= A*A', A n-by-k.
void bl_team_symmetric_update(const bl_dense_team& team, bl_index n, bl_index k, const double* A,
                              bl_index lda, double* C, bl_index ldc);
// Overwrites the m-by-n B with X solving X*L' = B, L lower triangular n-by-n.
void bl_team_solve_transposed(const bl_dense_team& team, bl_index m, bl_index n, const double* L,
                              bl_index ldl, double* B, bl_index ldb);
// A = L*L' in place, as bl_dense_cholesky.
int bl_team_cholesky(const bl_dense_team& team, bl_index n, double* A, bl_index lda);

#endif
