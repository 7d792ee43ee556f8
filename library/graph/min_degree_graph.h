/* The graph that the minimum degree ordering eliminates, built from a matrix and an ordering code. */
#ifndef BRELLIS_MIN_DEGREE_GRAPH_H
#define BRELLIS_MIN_DEGREE_GRAPH_H

#include "brellis.h"

/* Rows of A with more entries than this are dense for code 2; so is every variable of larger degree. */
bl_index bl_min_degree_dense_limit(bl_index n);

/* New n-by-n pattern (n = cols of A) for codes 1..3, without its diagonal; null on failure. A is not
 * changed. For code 1 its arrays already hold room for the elimination to grow into. */
bl_matrix* bl_min_degree_graph(bl_index order, const bl_matrix* A, bl_index dense_limit);

#endif /* BRELLIS_MIN_DEGREE_GRAPH_H */
