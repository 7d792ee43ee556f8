// The solve of the blocked LU's factors: the forward solve supernode by supernode with the rows' rounding
// errors kept beside them, the backward solve column by column into four sums a row.
//
// Why this order: the plain column solves subtract every term from its row in turn, and a row of a
// large front meets thousands of terms, so on 3D grids the solve's own rounding was five to seven times
// the factors' (the same factors solved in long double). Measured with bench/lu_solve_rounding: one
// sum per supernode subtracted with its error kept brings the forward solve to the factors' own
// error at about the plain solve's speed (the sums run down contiguous columns of the supernode), and
// four sums a row do the same for the backward solve, whose rows are scattered too widely for sums
// by supernode to pay.
#include "solve/blocked_lu_solve.h"

#include <cstring>

#include "solve/block_solve.h"
#include "solve/supernode_runs.h"

// The one-vector solve: rows of one double, so the lanes' loops vanish. The block solves' sets run the
// same body on their vectors, which round alike.
namespace bl_blocked_lu_one {
typedef double lane;
constexpr size_t kLane = 1;
[[gnu::always_inline]] inline double load_lane(const double* p) { return *p; }
[[gnu::always_inline]] inline void store_lane(double* p, double v) { *p = v; }
#include "solve/blocked_lu_solve_body.inc"
}  // namespace bl_blocked_lu_one

bool bl_blocked_lu_fits(const bl_matrix* L, const bl_index* starts, bl_index count) {
    if (!bl_supernodes_fit(L, starts, count)) return false;
    for (bl_index s = 0; s < count; ++s)
        for (bl_index j = starts[s]; j < starts[s + 1]; ++j)
            if (L->rowind[L->colptr[starts[s]] + (j - starts[s])] != j) return false;
    return true;
}

void bl_blocked_lu_solve(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count,
                         double* X, bl_index ld, double* work) {
    if (ld == 1) bl_blocked_lu_one::solve_lanes(L, U, starts, count, X, 1, work);
    else bl_block_blocked_lu_solve(L, U, starts, count, X, ld, work);
}
