// The built-in dense kernels for plain x86-64: two doubles per register, tiles of 4 by 6.
#include <stddef.h>

#include "dense/dense_kernels_width.h"

namespace bl_dense_generic {

typedef double vec __attribute__((vector_size(16)));
constexpr int kLanes = 2;
constexpr int kTileRows = 4;
constexpr int kTileCols = 6;

#include "dense/dense_kernels_body.inc"

}  // namespace bl_dense_generic

const bl_dense_set bl_dense_generic_set = {bl_dense_generic::work_size, bl_dense_generic::product,
                                           bl_dense_generic::triangular_solve, bl_dense_generic::cholesky};
