// The two numeric Cholesky methods behind bl_cholesky_factor, and the supernode partition they share.
#ifndef BRELLIS_SUPERNODAL_H
#define BRELLIS_SUPERNODAL_H

#include "brellis.h"

// Both take arguments bl_cholesky_factor has already checked and return what it returns: the same L
// (same pattern and entry order, values equal to rounding) or null for the same reasons.
bl_factors* bl_cholesky_factor_columns(const bl_matrix* A, const bl_analysis* S);  // row by row
bl_factors* bl_cholesky_factor_supernodal(const bl_matrix* A, const bl_analysis* S);

// Whether the supernodal method is expected to be faster for this analysis: enough arithmetic per
// entry of L that dense blocks pay for their set-up.
bool bl_supernodal_pays(const bl_analysis* S);

// Columns of L grouped into supernodes: runs of consecutive columns j, j+1, ... with parent[j] = j+1,
// so that below the run every column's rows lie among those of its last column. A run is taken whole
// when the columns share that pattern, and also when the dense block wastes little on explicit zeros.
struct bl_supernodes {
    bl_index count;
    bl_index* first;   // count+1 entries: supernode s holds columns first[s] .. first[s+1]-1
    bl_index* parent;  // the supernode holding the parent of s's last column, -1 for a root
    bl_index* order;   // a postorder of the supernode tree: every child before its parent
};

// The partition for the column pointers Lp of L and its elimination tree; null when memory runs out.
bl_supernodes* bl_supernodes_new(const bl_index* parent, const bl_index* Lp, bl_index n);
bl_supernodes* bl_supernodes_delete(bl_supernodes* P);

#endif
