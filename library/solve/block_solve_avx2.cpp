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

}  // namespace bl_block_avx2

const bl_block_set bl_block_avx2_set = {bl_block_avx2::lower_solve, bl_block_avx2::lower_transpose_solve,
                                        bl_block_avx2::upper_solve};
