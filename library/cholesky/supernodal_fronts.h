// The fronts of the supernodal factorization: what a worker needs to assemble, factor and pass on the
// fronts of its supernodes.
#ifndef BRELLIS_SUPERNODAL_FRONTS_H
#define BRELLIS_SUPERNODAL_FRONTS_H

#include "cholesky/supernodal.h"
#include "core/progress.h"
#include "dense/dense_team.h"

struct bl_front_worker;

// What all workers share; each writes only its own supernodes' columns of L and complements.
struct bl_front_shared {
    const bl_matrix* AT;  // transpose of the upper triangle: column j holds A's entries (i, j), i >= j
    bl_matrix* L;         // pattern written, values being filled
    const bl_supernodes* P;
    const bl_index* child_head;  // children of each supernode, in decreasing postorder (-1 ends)
    const bl_index* child_next;
    double** complement;          // where each finished supernode's Schur complement waits
    bl_progress_meter* progress;  // told the flops of every front; stops the workers when asked
    const bl_index* owner;        // each supernode's worker
    bl_front_worker* workers;     // all of them: a stack whose complements are all taken is freed
};

// One worker: its supernodes, children before parents, and its own storage. The children of every
// front are added in decreasing postorder, so the values do not depend on how supernodes are shared.
struct bl_front_worker {
    const bl_index* list;
    bl_index length;
    bl_index* position;      // n entries: position of a row in the current front
    bl_index* waiting;       // length entries: this worker's complements on its stack, in push order
    size_t* waiting_offset;  // length entries of scratch: where each waiting complement starts
    double* front;           // the panel of the current front: its supernode's columns, full height
    double* stack;  // complements waiting for their parents, and the rest of the current front above them
    bl_dense_team team;      // threads for large fronts, and the dense kernels' scratch
    bl_index waiting_count;  // once the list is done: the complements still on the stack,
    size_t stack_top;        // and the doubles they hold from its start
};

// Factors the worker's fronts; false at a pivot that is not positive, or when progress says stop.
bool bl_factor_fronts(const bl_front_shared& g, bl_front_worker& w);

// A front's panel (its supernode's columns) and its complement (the lower triangle of the rest) are
// lower trapezoids of m rows held in slabs of this many columns, each a full-height block from its
// first column's diagonal down, so the dense kernels work on them in place.
constexpr bl_index bl_front_slab = 256;
// Where column j of such a trapezoid starts (its diagonal element; the column runs on to row m-1), and
// the doubles one of `columns` columns takes.
size_t bl_slab_column(bl_index j, bl_index m);
size_t bl_slab_size(bl_index m, bl_index columns);

// The storage a worker needs for its list: the largest order of its fronts, the doubles of its largest
// panel, and the doubles its stack ever holds. owner gives each supernode's worker; children is scratch
// of a double per supernode.
struct bl_front_sizes {
    bl_index order = 1;
    double front = 1;
    double stack = 1;
};
bl_front_sizes bl_front_storage(const bl_supernodes* P, const bl_index* Lp, const bl_index* list,
                                bl_index length, const bl_index* owner, double* children);

#endif
