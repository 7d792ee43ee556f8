// The supernodes of a lower factor found from its pattern: the runs of columns that share their rows.
#ifndef BRELLIS_SUPERNODE_RUNS_H
#define BRELLIS_SUPERNODE_RUNS_H

#include "brellis.h"

// Writes the start of every supernode of L (compressed-column) into starts, then L->cols, and returns
// their count; starts has room for L->cols + 1 entries. The runs are those bl_factors_find_supernodes
// describes, so the result is the same for every caller and every machine.
bl_index bl_supernode_starts(const bl_matrix* L, bl_index* starts);

// Whether starts (count + 1 entries) is a partition of L's columns whose supernodes have the column
// lengths of one: nonempty columns, each one entry longer than the next within a supernode. The block
// solves read a supernode's entries by position, so this keeps them inside L's arrays whatever the
// record says.
bool bl_supernodes_fit(const bl_matrix* L, const bl_index* starts, bl_index count);

#endif
