// The built-in dense kernels for processors with AVX2: four doubles per register, tiles of 8 by 6.
// Compiled with AVX2 but without fused multiply-add, so every element rounds as in the plain set.
#include <stddef.h>

#include "dense/dense_kernels_width.h"

namespace bl_dense_avx2 {

typedef double vec __attribute__((vector_size(32)));
constexpr int kLanes = 4;
constexpr int kTileRows = 8;
constexpr int kTileCols = 6;

#include "dense/dense_kernels_body.inc"

}  // namespace bl_dense_avx2

const bl_dense_set bl_dense_avx2_set = {bl_dense_avx2::work_size, bl_dense_avx2::product,
                                        bl_dense_avx2::triangular_solve, bl_dense_avx2::cholesky};
