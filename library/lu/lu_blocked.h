// The two numeric LU methods behind bl_lu_factor_blocked and the rule that chooses between them.
#ifndef BRELLIS_LU_BLOCKED_H
#define BRELLIS_LU_BLOCKED_H

#include "brellis.h"

// The multifrontal method alone, whatever the matrix; arguments already checked by
// bl_lu_factor_blocked, tol within [0, 1].
bl_factors* bl_lu_factor_frontal(const bl_matrix* A, const bl_analysis* S, double tol);

// Whether dense fronts are expected to beat the column method for a matrix of order n whose
// Cholesky factor of the symmetric structure has `entries` entries and `flops` = sum of count^2.
bool bl_lu_fronts_pay(bl_index n, double entries, double flops);

#endif
