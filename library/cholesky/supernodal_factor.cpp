// Supernodal Cholesky factorization: L's pattern, then the fronts of the supernodes, subtrees of them
// on several threads when the caller asks for threads, the supernodes above them last.
#include <cstring>

#include "cholesky/supernodal_fronts.h"
#include "cholesky/supernodal_schedule.h"
#include "core/arrays.h"
#include "core/status.h"
#include "dense/dense_kernels.h"
#include "threads/threads.h"

namespace {

constexpr int kMostWorkers = BL_MAX_THREADS + 1;  // every thread's subtrees and the pass above them

// The lists, tree and storage of the numeric phase. Every array is obtained before any front is
// factored, so a failure leaves nothing half done.
struct Plan {
    bl_supernodes* P = nullptr;
    bl_index* child_head = nullptr;
    bl_index* child_next = nullptr;
    double** complement = nullptr;
    bl_index* owner = nullptr;
    bl_index* lists = nullptr;
    bl_index* exit_column = nullptr;  // with threads: per column, its first ancestor another worker owns
    int workers = 0;                  // the last one takes the supernodes above the shared subtrees
    bl_front_worker worker[kMostWorkers] = {};
    bl_front_sizes sizes[kMostWorkers] = {};  // each worker's dense storage, obtained last
    int threads = 1;
};

void release(Plan& plan) {
    for (int w = 0; w < plan.workers; ++w) {
        bl_front_worker& k = plan.worker[w];
        bl_mem_release(k.position);
        bl_mem_release(k.waiting);
        bl_mem_release(k.waiting_offset);
        bl_mem_release(k.front);
        bl_mem_release(k.stack);
        bl_mem_release(k.team.work);
    }
    bl_mem_release(plan.child_head);
    bl_mem_release(plan.child_next);
    bl_mem_release(plan.complement);
    bl_mem_release(plan.owner);
    bl_mem_release(plan.lists);
    bl_mem_release(plan.exit_column);
    bl_supernodes_delete(plan.P);
}

// Children of every supernode in decreasing postorder, the order their complements are added in.
void link_children(Plan& plan) {
    const bl_supernodes* P = plan.P;
    for (bl_index s = 0; s < P->count; ++s) plan.child_head[s] = -1;
    for (bl_index t = 0; t < P->count; ++t) {
        const bl_index s = P->order[t], p = P->parent[s];
        if (p < 0) continue;
        plan.child_next[s] = plan.child_head[p];
        plan.child_head[p] = s;
    }
}

// Each worker's supernodes in postorder, one after another in plan.lists.
void split_lists(Plan& plan) {
    const bl_supernodes* P = plan.P;
    bl_index start = 0;
    for (int w = 0; w < plan.workers; ++w) {
        bl_front_worker& k = plan.worker[w];
        k.list = plan.lists + start;
        k.length = 0;
        for (bl_index t = 0; t < P->count; ++t)
            if (plan.owner[P->order[t]] == w) plan.lists[start + k.length++] = P->order[t];
        start += k.length;
    }
}

// Storage of each worker, sized by a dry run over its list. Only the last worker's large fronts are
// shared out among the threads; the others run one thread each.
// The index arrays of each worker and the sizes of its dense storage, by a dry run over its list.
bool allocate_workers(Plan& plan, const bl_matrix* L, double* scratch) {
    for (int w = 0; w < plan.workers; ++w) {
        bl_front_worker& k = plan.worker[w];
        plan.sizes[w] = bl_front_storage(plan.P, L->colptr, k.list, k.length, plan.owner, scratch);
        k.position = bl_array<bl_index>(L->cols);
        k.waiting = bl_array<bl_index>(k.length);
        k.waiting_offset = bl_array<size_t>(k.length);
        if (!k.position || !k.waiting || !k.waiting_offset) return false;
    }
    return true;
}

// The front, stack and kernel scratch of worker w, obtained once the pattern is written and the
// permuted copy of A is gone, to keep the peak down. Only the last worker's large fronts are shared
// out among the threads; the others run one thread each.
bool allocate_dense(Plan& plan, int w) {
    bl_front_worker& k = plan.worker[w];
    const bl_front_sizes& z = plan.sizes[w];
    const int team = w == plan.workers - 1 ? plan.threads : 1;
    const size_t stride = bl_dense_work_size(z.order);
    k.front = bl_array_of_count<double>(z.front);
    k.stack = bl_array_of_count<double>(z.stack);
    k.team = {team, bl_array_of_count<double>(static_cast<double>(stride) * team), stride};
    return k.front && k.stack && k.team.work;
}

// A worker whose subtrees are done keeps only the complements its subtrees' roots pass up, at the
// bottom of its stack: the front and scratch go, and the stack shrinks to what those complements
// hold, before the last worker's storage is obtained; the last worker frees it once it has taken them
// all. A shrink the allocator refuses keeps the block.
void keep_complements_only(Plan& plan, int w) {
    bl_front_worker& k = plan.worker[w];
    k.front = static_cast<double*>(bl_mem_release(k.front));
    k.team.work = static_cast<double*>(bl_mem_release(k.team.work));
    if (k.waiting_count == 0) k.stack = static_cast<double*>(bl_mem_release(k.stack));
    if (k.stack_top == 0 || k.stack_top > static_cast<size_t>(BL_INDEX_MAX)) return;
    for (bl_index t = 0; t < k.waiting_count; ++t) {
        const bl_index s = k.waiting[t];
        k.waiting_offset[t] = plan.complement[s] - k.stack;
    }
    if (!bl_resize_array(k.stack, static_cast<bl_index>(k.stack_top))) return;
    for (bl_index t = 0; t < k.waiting_count; ++t)
        plan.complement[k.waiting[t]] = k.stack + k.waiting_offset[t];
}

// Lays out the numeric phase: the supernodes, their tree and, with several threads, the subtrees
// each thread factors before the last pass over the supernodes above them.
bool plan_fronts(Plan& plan, const bl_matrix* L, const bl_index* parent, int threads) {
    plan.P = bl_supernodes_new(parent, L->colptr, L->cols);
    if (!plan.P) return false;
    const bl_index count = plan.P->count;
    plan.child_head = bl_array<bl_index>(count);
    plan.child_next = bl_array<bl_index>(count);
    plan.complement = bl_array<double*>(count);
    plan.owner = bl_array<bl_index>(count);
    plan.lists = bl_array<bl_index>(count);
    bl_index* roots = bl_array<bl_index>(count);
    double* scratch = bl_array_of_count<double>(count);
    bool ok =
        plan.child_head && plan.child_next && plan.complement && plan.owner && plan.lists && roots && scratch;
    if (ok) {
        link_children(plan);
        const int shared = threads > 1 ? threads : 0;
        if (shared)
            bl_share_subtrees(plan.P, L->colptr, plan.child_head, plan.child_next, shared, plan.owner,
                              scratch, roots);
        else
            for (bl_index s = 0; s < count; ++s) plan.owner[s] = 0;
        plan.workers = shared + 1;
        if (shared) plan.exit_column = bl_array<bl_index>(L->cols);
        ok = !shared || plan.exit_column;
    }
    if (ok) {
        split_lists(plan);
        plan.threads = threads;
        ok = allocate_workers(plan, L, scratch);
    }
    bl_mem_release(roots);
    bl_mem_release(scratch);
    return ok;
}

// Row k of L's pattern, appended to its columns: the columns met walking up the tree from each entry
// of column k of C above the diagonal until a column already met for k (mark holds, per column, the
// last row that met it); then the diagonal. The same columns as the column method's row pattern.
// With a domain, every column met must belong to it (owner[j] == me). False when a walk leaves the
// tree below k, a column runs out of room, or a walk leaves the domain, which a tree of this matrix
// never makes it do: each walk climbs through descendants of k only.
// The walk of row k from column i up the tree, writing k into each column until one already met for
// k (mark holds, per column, the last row that met it). A column where inside(j) fails ends the walk,
// a refusal when outside_refused. False also when the walk leaves the tree below k or a column runs
// out of room.
template <class Inside>
bool climb(bl_index i, bl_index k, const bl_index* parent, const bl_index* room, bl_index* next,
           bl_index* mark, bl_index* Li, Inside inside, bool outside_refused) {
    for (;;) {
        if (!inside(i)) return !outside_refused;
        if (mark[i] == k) return true;
        mark[i] = k;
        if (next[i] >= room[i + 1]) return false;
        Li[next[i]++] = k;
        i = parent[i];
        if (i < 0 || i > k) return false;
    }
}

bool append_row(const bl_matrix* C, bl_index k, const bl_index* parent, const bl_index* room, bl_index* next,
                bl_index* mark, const bl_index* owner, bl_index me, bl_index* Li) {
    const bl_index n = C->cols;
    auto inside = [&](bl_index j) { return !owner || owner[j] == me; };
    mark[k] = k;
    for (bl_index p = C->colptr[k]; p < C->colptr[k + 1]; ++p) {
        const bl_index i = C->rowind[p];
        if (i < 0 || i >= n) return false;
        if (i < k && !climb(i, k, parent, room, next, mark, Li, inside, true)) return false;
    }
    if (next[k] >= room[k + 1]) return false;
    Li[next[k]++] = k;
    return true;
}

// The part of row k, a row above the shared subtrees, that falls in worker me's columns: the walks
// from the entries of column k of C in its subtrees, each up to the first column met for k or the
// first outside the subtrees, as append_row would make them. False as for append_row.
bool append_row_within(const bl_matrix* C, bl_index k, const bl_index* parent, const bl_index* room,
                       bl_index* next, bl_index* mark, const bl_index* owner, bl_index me, bl_index* Li) {
    const bl_index n = C->cols;
    auto inside = [&](bl_index j) { return owner[j] == me; };
    for (bl_index p = C->colptr[k]; p < C->colptr[k + 1]; ++p) {
        const bl_index i = C->rowind[p];
        if (i < 0 || i >= n) return false;
        if (i < k && !climb(i, k, parent, room, next, mark, Li, inside, false)) return false;
    }
    return true;
}

// Row k above the shared subtrees in the columns above them, the rest of it being written by the
// subtrees' workers: a walk that starts in a subtree enters these columns at the subtree's exit.
bool append_row_above(const bl_matrix* C, bl_index k, const bl_index* parent, const bl_index* exit_column,
                      const bl_index* room, bl_index* next, bl_index* mark, const bl_index* owner,
                      bl_index top, bl_index* Li) {
    const bl_index n = C->cols;
    auto inside = [&](bl_index j) { return owner[j] == top; };
    mark[k] = k;
    for (bl_index p = C->colptr[k]; p < C->colptr[k + 1]; ++p) {
        bl_index i = C->rowind[p];
        if (i < 0 || i >= n) return false;
        if (i > k) continue;
        if (owner[i] != top) i = exit_column[i];
        if (i < 0 || i > k) return false;
        if (!climb(i, k, parent, room, next, mark, Li, inside, true)) return false;
    }
    if (next[k] >= room[k + 1]) return false;
    Li[next[k]++] = k;
    return true;
}

// The rows of worker w's columns, supernode by supernode in its order, then, with a domain, the parts
// of the rows above the subtrees that fall in it, in the last worker's order: every column receives
// its rows in increasing order, since of two rows on a column's path to the root the lower comes first.
bool append_rows(const bl_matrix* C, const bl_index* parent, const bl_index* room, bl_index* next,
                 const Plan& plan, int w, const bl_index* owner, bl_index* Li) {
    const bl_front_worker& k = plan.worker[w];
    for (bl_index j = 0; j < C->cols; ++j) k.position[j] = -1;
    for (bl_index t = 0; t < k.length; ++t) {
        const bl_index s = k.list[t];
        for (bl_index row = plan.P->first[s]; row < plan.P->first[s + 1]; ++row)
            if (!append_row(C, row, parent, room, next, k.position, owner, w, Li)) return false;
    }
    if (!owner) return true;
    const bl_front_worker& above = plan.worker[plan.workers - 1];
    for (bl_index t = 0; t < above.length; ++t) {
        const bl_index s = above.list[t];
        for (bl_index row = plan.P->first[s]; row < plan.P->first[s + 1]; ++row)
            if (!append_row_within(C, row, parent, room, next, k.position, owner, w, Li)) return false;
    }
    return true;
}

// The rows above the subtrees in their own columns, once the workers have written the rest.
bool append_rows_above(const bl_matrix* C, const bl_index* parent, const bl_index* room, bl_index* next,
                       const Plan& plan, const bl_index* owner, bl_index* Li) {
    const int top = plan.workers - 1;
    const bl_front_worker& k = plan.worker[top];
    for (bl_index j = 0; j < C->cols; ++j) k.position[j] = -1;
    for (bl_index t = 0; t < k.length; ++t) {
        const bl_index s = k.list[t];
        for (bl_index row = plan.P->first[s]; row < plan.P->first[s + 1]; ++row)
            if (!append_row_above(C, row, parent, plan.exit_column, room, next, k.position, owner, top, Li))
                return false;
    }
    return true;
}

// Where a walk from each column leaves its worker's columns: the first ancestor owned otherwise, -1
// at a root or where the tree does not climb.
void find_exits(const bl_index* parent, const bl_index* owner, bl_index n, bl_index* exit_column) {
    for (bl_index j = n - 1; j >= 0; --j) {
        const bl_index p = parent[j];
        if (p <= j || p >= n) exit_column[j] = -1;
        else exit_column[j] = owner[p] != owner[j] ? p : exit_column[p];
    }
}

// Writes the rows of every column of L, diagonal first and then increasing, the subtrees' columns on
// their threads first. owner: n entries of scratch. 1 when every column fills its room exactly; 0
// when some column falls short (an analysis of a larger pattern, which only the column method closes
// up); -1 when the analysis does not fit the matrix.
int write_pattern(const bl_matrix* C, const bl_index* parent, const bl_index* room, bl_matrix* L,
                  bl_index* next, bl_index* owner, const Plan& plan) {
    const bl_index n = C->cols;
    for (bl_index j = 0; j < n; ++j) next[j] = room[j];
    for (bl_index s = 0; s < plan.P->count; ++s)
        for (bl_index j = plan.P->first[s]; j < plan.P->first[s + 1]; ++j) owner[j] = plan.owner[s];
    const int subtrees = plan.workers - 1;
    bool done[kMostWorkers] = {};
    auto rows_of_subtrees = [&](int w) {
        done[w] = append_rows(C, parent, room, next, plan, w, owner, L->rowind);
    };
    bool ok = true;
    if (subtrees > 0) {
        find_exits(parent, owner, n, plan.exit_column);
        bl_run_tasks(subtrees, subtrees, rows_of_subtrees);
        for (int w = 0; w < subtrees; ++w) ok = ok && done[w];
        ok = ok && append_rows_above(C, parent, room, next, plan, owner, L->rowind);
    } else {
        ok = append_rows(C, parent, room, next, plan, 0, nullptr, L->rowind);
    }
    if (!ok) return -1;
    for (bl_index j = 0; j < n; ++j)
        if (next[j] != room[j + 1]) return 0;
    return 1;
}

// The fronts, the subtrees' on their threads first, each with its own storage; then the supernodes
// above them, whose worker's storage is obtained once the subtrees' fronts are gone. False with the
// reason recorded: memory, a pivot that is not positive, or a stop asked for by the progress callback.
bool factor_planned(Plan& plan, const bl_matrix* AT, bl_matrix* L, bl_progress_meter& progress) {
    const bl_front_shared shared{
        AT, L, plan.P, plan.child_head, plan.child_next, plan.complement, &progress, plan.owner, plan.worker};
    const int subtrees = plan.workers - 1;
    for (int w = 0; w < subtrees; ++w)
        if (!allocate_dense(plan, w)) return false;
    bool done[kMostWorkers] = {};
    auto factor_subtrees = [&](int w) { done[w] = bl_factor_fronts(shared, plan.worker[w]); };
    if (subtrees > 0) bl_run_tasks(subtrees, subtrees, factor_subtrees);
    bool ok = true;
    for (int w = 0; w < subtrees; ++w) ok = ok && done[w];
    if (ok) {
        for (int w = 0; w < subtrees; ++w) keep_complements_only(plan, w);
        if (!allocate_dense(plan, subtrees)) return false;
        ok = bl_factor_fronts(shared, plan.worker[subtrees]);
    }
    // The threads' failures are told on this one.
    if (!ok && !progress.interrupted()) bl_status_set(BL_STATUS_NOT_POSITIVE_DEFINITE);
    return ok;
}

}  // namespace

bool bl_supernodal_pays(const bl_analysis* S) {
    const bl_index entries = S->col_starts[S->cols];
    return entries > 0 && bl_analysis_flops(S) >= 40.0 * entries;
}

bl_factors* bl_cholesky_factor_supernodal(const bl_matrix* A, const bl_analysis* S) {
    const bl_index n = A->cols;
    bl_factors* N = bl_zero_array<bl_factors>(1);
    bl_index* c = bl_array<bl_index>(2 * n);
    bl_matrix* temporary = S->perm_inv ? bl_symmetric_permute(A, S->perm_inv, 1) : nullptr;
    const bl_matrix* C = S->perm_inv ? temporary : A;
    if (!N || !c || !C) return bl_finish_factors(N, temporary, c, nullptr, 0);
    N->lower = bl_matrix_new(n, n, S->col_starts[n], 1, 0);
    if (!N->lower) return bl_finish_factors(N, temporary, c, nullptr, 0);
    N->kind = BL_KIND_CHOLESKY;
    N->method = BL_METHOD_SUPERNODAL;
    bl_matrix* L = N->lower;
    for (bl_index j = 0; j <= n; ++j) L->colptr[j] = S->col_starts[j];

    // The plan reads only the analysis, so the threads can already write the pattern.
    Plan plan;
    const bool planned = plan_fronts(plan, L, S->tree_parent, bl_thread_count());
    const int fits = planned ? write_pattern(C, S->tree_parent, S->col_starts, L, c, c + n, plan) : -1;
    if (fits <= 0) {
        release(plan);
        bl_finish_factors(N, temporary, c, nullptr, 0);
        if (fits == 0) return bl_cholesky_factor_columns(A, S);
        return planned ? bl_fail(BL_STATUS_INVALID, nullptr) : nullptr;
    }
    bl_matrix* AT = bl_matrix_transpose(C, 1);
    // The permuted copy has served its purpose; freeing it now lowers the peak.
    temporary = bl_matrix_delete(temporary);
    bl_progress_meter progress(bl_analysis_flops(S));
    const bool ok = AT && factor_planned(plan, AT, L, progress);
    release(plan);
    bl_matrix_delete(AT);
    return bl_finish_factors(N, nullptr, c, nullptr, ok && bl_factors_find_supernodes(N));
}
