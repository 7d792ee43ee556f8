// Triangular solves of many right-hand sides at once, held as a block X whose row i (k contiguous
// doubles) holds component i of every right-hand side. Each column of X receives exactly the operations,
// in exactly the order, of the one-vector solve of the same name in brellis.h, so every column is
// bit-identical to that solve; the block lets one pass over the factor serve all k columns, and a tile
// of the block's elements stay in registers while they take their updates in that order.
// The forward solve goes by the factor's supernodes (starts, count + 1 entries, checked by the caller
// with bl_supernodes_fit), cut into chunks of up to 32 columns: a chunk's rows of X stay in the cache
// while every row after the chunk takes the chunk's updates, in increasing order of column, as a dense
// product. The transposed and upper solves go column by column.
#ifndef BRELLIS_BLOCK_SOLVE_H
#define BRELLIS_BLOCK_SOLVE_H

#include "brellis.h"

// G is compressed-column with values (checked by the caller); X has G->cols rows of k doubles.
void bl_block_lower_solve(const bl_matrix* L, const bl_index* starts, bl_index count, double* X, bl_index k);
// work: 4k doubles, the partial sums of the one-vector solve's gather.
void bl_block_lower_transpose_solve(const bl_matrix* L, double* X, bl_index k, double* work);
void bl_block_upper_solve(const bl_matrix* U, double* X, bl_index k);
// The blocked LU's order of blocked_lu_solve.h on the k columns of X, k a multiple of four.
void bl_block_blocked_lu_solve(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count,
                               double* X, bl_index k, double* work);

#endif
