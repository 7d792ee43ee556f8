// The solve of the blocked LU's factors, in an order of its own that rounds less than the plain triangular
// solves: L by its supernodes, each row taking one sum from each supernode with the subtraction's error
// kept; U by columns, each row's terms spread over four sums.
#ifndef BRELLIS_BLOCKED_LU_SOLVE_H
#define BRELLIS_BLOCKED_LU_SOLVE_H

#include "brellis.h"

// Whether the supernodes (starts, count + 1 entries) fit L's column lengths and every supernode's
// first column holds the supernode's own columns first, in order: what the forward solve reads by
// position. The blocked LU's kept supernodes always do.
bool bl_blocked_lu_fits(const bl_matrix* L, const bl_index* starts, bl_index count);

// The rows of X are the n components, ld doubles apart, of ld right-hand sides (ld = 1, or a multiple
// of four for the block solves' vectors); each is replaced by U \ (L \ x). Every column receives the
// same operations whatever ld and the vector width, so a column's bits do not depend on the others.
// work: 4 * n * ld doubles.
void bl_blocked_lu_solve(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count,
                         double* X, bl_index ld, double* work);

#endif  // BRELLIS_BLOCKED_LU_SOLVE_H
