// The multifrontal LU's supernodes: the Cholesky partition of C + C' with small fronts merged into their
// parents, and the tree renumbered so that every merged front's columns stand together.
#ifndef BRELLIS_LU_FRONT_MERGE_H
#define BRELLIS_LU_FRONT_MERGE_H

#include "lu/lu_fronts.h"

// Sets T.P from T.parent and T.Lp (a postorder of the elimination tree) and renumbers T.order,
// T.parent and T.Lp to match it. A front is merged into its parent's when the dense front of both
// wastes little on explicit zeros; the new numbering is again a postorder of the same tree, so the
// fill of C + C' and every column's count stay the same. False when memory runs out (T keeps what
// it has for bl_lu_tree_release).
bool bl_lu_merge_fronts(bl_lu_tree& T);

#endif
