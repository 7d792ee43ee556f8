// The block triangular solves for processors with AVX2: four doubles per register, without fused
// multiply-add, so every element rounds as in the plain set.
#include <cstring>

#include "solve/block_solve_width.h"

namespace bl_block_avx2 {

// One vector register of doubles, and the rows (or columns) of a tile that fit the register file.
typedef double lane __attribute__((vector_size(32)));
constexpr bl_index kLane = 4;
constexpr int kTileRows = 4;

#include "solve/block_solve_body.inc"

#include "solve/blocked_lu_solve_body.inc"

void blocked_lu_solve(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count,
                      double* X, bl_index ld, double* work) {
    solve_lanes(L, U, starts, count, X, static_cast<size_t>(ld), work);
}

}  // namespace bl_block_avx2

const bl_block_set bl_block_avx2_set = {bl_block_avx2::lower_solve, bl_block_avx2::lower_transpose_solve,
                                        bl_block_avx2::upper_solve, bl_block_avx2::blocked_lu_solve};
