// Checked copies of permutations that callers supply to the analyses.
#ifndef BRELLIS_USER_PERMUTATION_H
#define BRELLIS_USER_PERMUTATION_H

#include "brellis.h"

// The inverse of p (n entries), or null when p is not a permutation of 0 .. n-1 or memory runs out.
bl_index* bl_perm_checked_inverse(const bl_index* p, bl_index n);
// A copy of p, or null under the same conditions.
bl_index* bl_perm_checked_copy(const bl_index* p, bl_index n);

#endif
