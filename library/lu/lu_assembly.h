// The blocked LU's factors assembled from where its fronts wrote them, once every front is done.
#ifndef BRELLIS_LU_ASSEMBLY_H
#define BRELLIS_LU_ASSEMBLY_H

#include "lu/lu_fronts.h"

// The pivots' steps: supernode by supernode in increasing order, each front's pivots in the order
// taken (the same for every thread count).
struct bl_lu_steps {
    bl_index* row_step;    // n: the step of each variable's row
    bl_index* col_step;    // n: the step of each variable's column
    bl_index* step_col;    // n: the variable whose column is pivoted at each step
    bl_index* step_front;  // n: the supernode whose front takes each step
    bl_index* first_step;  // per supernode: its first step
    int64_t* l_count;      // n: the length of each step's column of L
    bl_index* scratch;     // n
};

// L (unit lower, each column's pivot first) and U (each column's rows increasing, the diagonal last)
// in step order, built in the places' arrays, which the matrix takes over: its column pointers are
// filled and its entries replaced. False when memory runs out (the arrays stay the places').
bool bl_lu_assemble_lower(const bl_lu_tree& T, bl_lu_places& at, const bl_lu_spill* spill,
                          const bl_lu_steps& st, bl_matrix* L);
bool bl_lu_assemble_upper(const bl_lu_tree& T, bl_lu_places& at, const bl_lu_spill* spill,
                          const bl_lu_steps& st, bl_matrix* U);

#endif
