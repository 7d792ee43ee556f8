// Column counts of the Cholesky factor of a matrix whose pattern is symmetric, without transposing it.
#ifndef BRELLIS_GRAPH_SYMMETRIC_COUNTS_H
#define BRELLIS_GRAPH_SYMMETRIC_COUNTS_H

#include "brellis.h"

// bl_column_counts(M, parent, post, 0) for an M whose pattern equals its transpose's, which it
// reads in place of the transpose; the same counts, or null when memory runs out.
bl_index* bl_symmetric_column_counts(const bl_matrix* M, const bl_index* parent, const bl_index* post);

#endif
