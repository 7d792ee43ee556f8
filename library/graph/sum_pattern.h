// The pattern of B + B' for B = A(q, q), built in one pass over A and its transpose.
#ifndef BRELLIS_GRAPH_SUM_PATTERN_H
#define BRELLIS_GRAPH_SUM_PATTERN_H

#include <cstdint>

#include "brellis.h"

// Column k holds the rows of B's column k in their order, then those of B's row k (AT's column q[k])
// not already there, each once: what bl_matrix_add leaves. q and qinv (its inverse) null for the
// natural order. Without the diagonal when skip_diagonal. The arrays have `spare` entries of room
// beyond the pattern (fewer when that would pass the index limit). Null when memory runs out or the
// pattern would pass the index limit.
bl_matrix* bl_sum_pattern(const bl_matrix* A, const bl_matrix* AT, const bl_index* q, const bl_index* qinv,
                          int64_t spare, bool skip_diagonal);

#endif
