// The start that the QR and LU analyses share: a record for A with its column order.
#ifndef BRELLIS_COLUMN_ANALYSIS_H
#define BRELLIS_COLUMN_ANALYSIS_H

#include "brellis.h"

// A new analysis of the given kind and of A's sizes whose column order comes from the minimum degree ordering
// for code `order` (none for code 0, the natural order); null for a null or triplet A, an unknown code or no
// memory.
bl_analysis* bl_column_analysis(bl_index order, const bl_matrix* A, bl_kind kind);
// The same with the caller's column order q (null for the natural one); null also when q is not a
// permutation of 0 .. n-1.
bl_analysis* bl_column_analysis_perm(const bl_matrix* A, const bl_index* q, bl_kind kind);

#endif
