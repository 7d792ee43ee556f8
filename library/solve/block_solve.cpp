// The block triangular solves' entry points: each call goes to the widest set the processor runs.
#include "solve/block_solve.h"

#include "solve/block_solve_width.h"

namespace {

// The sets round alike, so the choice changes only the speed.
const bl_block_set& widest() {
    return __builtin_cpu_supports("avx2") ? bl_block_avx2_set : bl_block_generic_set;
}

}  // namespace

void bl_block_lower_solve(const bl_matrix* L, const bl_index* starts, bl_index count, double* X, bl_index k) {
    widest().lower_solve(L, starts, count, X, k);
}

void bl_block_lower_transpose_solve(const bl_matrix* L, double* X, bl_index k, double* work) {
    widest().lower_transpose_solve(L, X, k, work);
}

void bl_block_upper_solve(const bl_matrix* U, double* X, bl_index k) { widest().upper_solve(U, X, k); }

void bl_block_blocked_lu_solve(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count,
                               double* X, bl_index k, double* work) {
    widest().blocked_lu_solve(L, U, starts, count, X, k, work);
}
