// The minimum degree order with a bound on the fill it leads to, for a caller deciding whether another order
// pays.
#ifndef BRELLIS_MIN_DEGREE_FILL_H
#define BRELLIS_MIN_DEGREE_FILL_H

#include "brellis.h"

// bl_min_degree's result for the same code and A, and in *fill (when the result is not null) the entries,
// diagonal included, of the Cholesky factor of the graph the code eliminates, counted from the elements in
// the elimination's pivot order, each variable set aside as dense counted as a whole row and column. For
// code 1 the graph is the pattern of A+A', so this bounds from above the entries of the Cholesky factor of
// A's upper triangle under the order, whose pattern lies within it.
bl_index* bl_min_degree_with_fill(bl_index order, const bl_matrix* A, double* fill);

#endif
