// The block triangular solves for plain x86-64: two doubles per register.
#include <cstring>

#include "solve/block_solve_width.h"

namespace bl_block_generic {

#include "solve/block_solve_body.inc"

}  // namespace bl_block_generic

const bl_block_set bl_block_generic_set = {
    bl_block_generic::lower_solve, bl_block_generic::lower_transpose_solve, bl_block_generic::upper_solve};
