// The two numeric LU methods behind bl_lu_factor_blocked and the rule that chooses between them.
#ifndef BRELLIS_LU_BLOCKED_H
#define BRELLIS_LU_BLOCKED_H

#include "brellis.h"

// The multifrontal method alone, whatever the matrix; arguments already checked by
// bl_lu_factor_blocked, tol within [0, 1].
bl_factors* bl_lu_factor_frontal(const bl_matrix* A, const bl_analysis* S, double tol);

// Whether dense fronts are expected to beat the column method for a matrix of order n whose
// Cholesky factor of the symmetric structure has `entries` entries and `flops` = sum of count^2, and
// whose pattern grows by pattern_growth when made symmetric. Measured: below 40 flops per entry
// (2D grids up to about 60^2, meshes such as ani4) the fronts' set-up costs more than their dense
// products save; a pattern far from symmetric (growth near 2, as in reducible or basis matrices)
// gives the column method much less to do than the symmetric structure predicts.
bool bl_lu_fronts_pay(bl_index n, double entries, double flops, double pattern_growth);

#endif
