// The multifrontal LU: its front tree, the fronts one worker factors, and what each front leaves.
#ifndef BRELLIS_LU_FRONTS_H
#define BRELLIS_LU_FRONTS_H

#include <cstdint>

#include "brellis.h"
#include "cholesky/supernodal.h"
#include "core/progress.h"
#include "dense/dense_team.h"

// The fronts are those of the supernodes of a Cholesky factor of C + C', where C = A(order, order)
// and order is the analysis' column order followed by a postorder of the elimination tree (which
// changes no fill, and makes every supernode's children come before it). Variable v stands for row
// and column order[v] of A. Example, a 4-by-4 tridiagonal A and the natural order: supernodes
// {0}, {1}, {2, 3} or, when relaxed, one supernode {0 .. 3}; below[ ] of {0} is {1}.
struct bl_lu_tree {
    bl_index n = 0;
    bl_matrix* C = nullptr;      // A(order, order) with values
    bl_matrix* CT = nullptr;     // its transpose: column v holds row v of C
    bl_index* order = nullptr;   // n: the column (and row) of A each variable stands for
    bl_index* parent = nullptr;  // n: the elimination tree of C + C'
    bl_index* Lp = nullptr;      // n+1: column pointers of the Cholesky factor of C + C'
    bl_supernodes* P = nullptr;
    bl_index* below_start = nullptr;  // count+1: supernode s's rows below its columns are
    bl_index* below = nullptr;        //   below[below_start[s] .. below_start[s+1]-1], increasing
    bl_index* child_head = nullptr;   // children of each supernode, increasing (-1 ends)
    bl_index* child_next = nullptr;
    double flops = 0;           // sum over the columns of the Cholesky factor of count^2
    double pattern_growth = 1;  // entries of C + C' over those of C: 1 for a symmetric pattern
};

// The tree for A and the analysis' column order q (null: natural), in two steps: first what the
// choice of method needs (order, parent, Lp, flops, pattern_growth), then the rest. Each is false
// when memory runs out.
bool bl_lu_tree_measure(bl_lu_tree& T, const bl_matrix* A, const bl_index* q);
bool bl_lu_tree_finish(bl_lu_tree& T, const bl_matrix* A);
void bl_lu_tree_release(bl_lu_tree& T);

// What a factored front passes to its parent: its uneliminated rows and columns (the delayed ones
// first) and the dense Schur complement over them, column-major. They wait on the stacks of the
// worker that factored the front, at the given places, until the parent takes them.
struct bl_lu_contribution {
    bl_index size = 0;
    bl_index delayed = 0;
    int worker = 0;
    int64_t ids = 0;     // 2*size ids in the worker's id stack: the rows, then the columns
    int64_t values = 0;  // size*size values in its value stack
};

// A growing array of one worker's results.
template <class T>
struct bl_lu_pool {
    T* data = nullptr;
    int64_t used = 0;
    int64_t capacity = 0;
    int64_t planned = 0;  // the most it holds when no column is delayed: it grows beyond only for delays
};

// Where the fronts write L and U, sized by the symmetric structure (exact when no column is delayed),
// so that the factors are assembled in these arrays once every front is done. L: front s writes its
// columns, in the order of its pivots, from l_start[first[s]] up to l_start[first[s+1]] (the
// structure's count of its columns) and spills the rest. U, by columns in variable order: column v is
// u_start[v] .. u_start[v+1]-1; supernode s's run in it starts at u_below[p] when v is below[p] of s
// (own(s) places, unused ones holding row -1), and v's own supernode and every front v is delayed to
// fill its last places from u_own[v] on (u_fill[v] the next). The last supernode's own rows of U
// have no places (nor its columns of L, unless L grows), so that it spills them. Rows are variables
// until the factors are assembled.
struct bl_lu_places {
    int64_t* l_start = nullptr;  // n+1
    int64_t* u_start = nullptr;  // n+1
    int64_t* u_own = nullptr;    // n
    int64_t* u_fill = nullptr;   // n
    int64_t* u_below = nullptr;  // one per entry of below[ ]
    bl_index* l_rows = nullptr;
    double* l_values = nullptr;
    bl_index* u_rows = nullptr;
    double* u_values = nullptr;
    int64_t l_capacity = 0;  // entries the arrays hold: the structure's count, more when delays ask
    int64_t u_capacity = 0;
    // With one worker L's places are filled front after front in their order, so its arrays grow with
    // them instead of holding the whole structure from the start.
    bool l_grows = false;
    int64_t l_structure = 0;  // l_start[n]
};

// What a front writes beyond its places (only delays make it do so), and how much of L it placed.
// index holds, for each of the runs of U it spills, the column's variable, then each run's length,
// then L's rows and U's rows; values L's values, then U's.
struct bl_lu_spill {
    int64_t l_placed = 0;   // L entries in the front's places
    int64_t l_entries = 0;  // L entries spilled, which follow them
    bl_index runs = 0;
    int64_t u_entries = 0;
    bl_index* index = nullptr;
    double* values = nullptr;
};

// One worker's fronts (children before parents) and what it keeps of them: for each pivot, in the
// order taken, its row and column (variables) and the length of its column of L.
struct bl_lu_worker {
    const bl_index* list = nullptr;
    bl_index length = 0;
    bl_index* row_position = nullptr;  // n: position of a variable's row in the current front
    bl_index* col_position = nullptr;  // n: the same for columns
    double* front = nullptr;           // the current front, with room for the largest met
    bl_index* ids = nullptr;           // its rows' variables, then its columns'
    double* saved = nullptr;           // bl_lu_panel columns of the front, kept while they are tried
    int64_t* places = nullptr;         // 3(m+1): a child's rows in the front; the offsets of its factors
    bl_index largest = 0;              // the order the three have room for
    bl_dense_team team = {1, nullptr, 0};
    bl_lu_pool<bl_index> pivot_row, pivot_col, l_count;
    // The contributions waiting for their parents: a child's lie above its parent's until the parent
    // takes them, so these are stacks; those of a subtree's root wait for the last pass.
    bl_lu_pool<bl_index> stack_ids;
    bl_lu_pool<double> stack_values;
    int me = 0;  // this worker's number
};

// What all workers share; each writes only its own supernodes' entries.
struct bl_lu_shared {
    const bl_lu_tree* T;
    bl_lu_worker* workers;             // every worker, whose stacks hold the contributions
    int worker_count;                  // the last takes the supernodes above the others' subtrees
    double tol;                        // within [0, 1]
    bl_lu_contribution* contribution;  // per supernode, until its parent takes it
    bl_index* pivots;                  // per supernode: pivots taken
    bl_index* first_pivot;             // per supernode: where they start in its worker's pools
    bl_lu_places* places;
    bl_lu_spill* spill;           // per supernode: what it placed and spilled
    bl_progress_meter* progress;  // told the pivots of every front
};

// The places of every column for T, and room for the entries they predict (the same number for L and
// U; for L only that of the first front when l_grows). False when memory runs out or the factors
// would be beyond the size limits.
bool bl_lu_places_new(bl_lu_places& at, const bl_lu_tree& T, bool l_grows);

// Room in L's arrays up to `end`, when they grow with the fronts; false when memory runs out.
bool bl_lu_places_reach(bl_lu_places& at, int64_t end);
void bl_lu_places_release(bl_lu_places& at);

// Room in the worker's pools, stacks and front storage for what its fronts write when no column is
// delayed: its pivots, the most its stacks hold, and its largest front. owner: the worker of each
// supernode. False when memory runs out.
bool bl_lu_worker_reserve(bl_lu_worker& w, const bl_lu_tree& T, const bl_index* owner);

// Factors the worker's fronts in its list order. False, with the reason recorded, when memory runs
// out, a front is too large, the caller stops the factorization, or a root front is left with a
// column that has no pivot (singular, or not finite when a NaN or infinity is left in it).
bool bl_lu_factor_fronts(const bl_lu_shared& g, bl_lu_worker& w);

// Front order, for the storage of a worker's largest front: fully summed variables of s and its
// children's delayed ones are not known ahead, so this is the order without delays.
bl_index bl_lu_front_order(const bl_lu_tree& T, bl_index s);

// Columns of a front tried one by one before the next are brought up to date.
constexpr bl_index bl_lu_panel = 16;

// Pivoting of one dense front, F (m-by-m, leading dimension m), whose first nfs rows and columns are
// fully summed: a column j takes its pivot among the fully summed rows not yet taken, tested against
// the largest magnitude of the whole active column; a column with no acceptable pivot moves behind
// the others and stays uneliminated. Row and column swaps go with rows/cols, the variables of the
// front's rows and columns, and with row_position, the position of each variable's row. saved:
// bl_lu_panel*m doubles; work: the dense kernels' scratch for order m. Returns the pivots taken: positions
// 0 .. pivots-1 of rows and cols are eliminated in that order, and F holds L (unit, below the
// diagonal) and U in them, and the Schur complement in the rest.
bl_index bl_lu_front_pivots(double* F, bl_index m, bl_index nfs, double tol, bl_index* rows, bl_index* cols,
                            bl_index* row_position, double* saved, const bl_dense_team& team);

#endif
