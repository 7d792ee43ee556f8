// Sharing the supernode tree out among workers: which worker factors each supernode.
#ifndef BRELLIS_SUPERNODAL_SCHEDULE_H
#define BRELLIS_SUPERNODAL_SCHEDULE_H

#include "cholesky/supernodal.h"

// Shares subtrees of the supernode tree out among `workers`: owner[s] is the worker of s, or
// `workers` for the supernodes above the shared subtrees, factored last by one worker with every
// thread on its large fronts. The child lists are those of bl_front_shared (supernodal_fronts.h);
// subtree (a double) and roots (an index) are scratch of one per supernode.
void bl_share_subtrees(const bl_supernodes* P, const bl_index* Lp, const bl_index* child_head,
                       const bl_index* child_next, int workers, bl_index* owner, double* subtree,
                       bl_index* roots);

#endif
