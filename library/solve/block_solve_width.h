// The block triangular solves of one vector width, as the dispatcher of block_solve.cpp reaches them.
#ifndef BRELLIS_BLOCK_SOLVE_WIDTH_H
#define BRELLIS_BLOCK_SOLVE_WIDTH_H

#include "brellis.h"

struct bl_block_set {
    void (*lower_solve)(const bl_matrix* L, const bl_index* starts, bl_index count, double* X, bl_index k);
    void (*lower_transpose_solve)(const bl_matrix* L, double* X, bl_index k, double* work);
    void (*upper_solve)(const bl_matrix* U, double* X, bl_index k);
    // The blocked LU's order (blocked_lu_solve.h) on all ld columns of X, ld a multiple of four.
    void (*blocked_lu_solve)(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count,
                             double* X, bl_index ld, double* work);
};

extern const bl_block_set bl_block_generic_set;  // plain x86-64
extern const bl_block_set bl_block_avx2_set;     // four doubles per register, no fused multiply-add

#endif
