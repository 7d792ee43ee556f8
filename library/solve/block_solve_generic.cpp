// The block triangular solves for plain x86-64: two doubles per register.
#include <cstring>

#include "solve/block_solve_width.h"

namespace bl_block_generic {

// One vector register of doubles, and the rows (or columns) of a tile that fit the register file.
typedef double lane __attribute__((vector_size(16)));
constexpr bl_index kLane = 2;
constexpr int kTileRows = 2;

#include "solve/block_solve_body.inc"

#include "solve/blocked_lu_solve_body.inc"

void blocked_lu_solve(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count,
                      double* X, bl_index ld, double* work) {
    solve_lanes(L, U, starts, count, X, static_cast<size_t>(ld), work);
}

}  // namespace bl_block_generic

const bl_block_set bl_block_generic_set = {bl_block_generic::lower_solve,
                                           bl_block_generic::lower_transpose_solve,
                                           bl_block_generic::upper_solve, bl_block_generic::blocked_lu_solve};
