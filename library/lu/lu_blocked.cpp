// Blocked LU: the multifrontal method on the structure of A+A', its subtrees on threads, and the
// factors gathered from the fronts in the order of the tree.
#include "lu/lu_blocked.h"

#include "cholesky/supernodal_fronts.h"
#include "cholesky/supernodal_schedule.h"
#include "core/arrays.h"
#include "core/progress.h"
#include "core/status.h"
#include "lu/lu_assembly.h"
#include "lu/lu_fronts.h"
#include "threads/threads.h"

namespace {

// Factors a matrix front by front over a tree of supernodes and returns the row order, the column
// order, L and U. Both entry points meet in factor_tree, which finishes the tree, plans the fronts
// and their workers, factors them and gathers the result; a stage runs only if the one before it
// succeeded. The stages share one Plan, which owns the working storage until release. The
// subtrees' workers run side by side, and the last worker follows them, because its supernodes lie
// above theirs.
constexpr int kMostWorkers = BL_MAX_THREADS + 1;  // the subtrees' workers and the pass above them

template <class T>
void release_pool(bl_lu_pool<T>& pool) {
    pool.data = static_cast<T*>(bl_mem_release(pool.data));
    pool.used = pool.capacity = 0;
}

struct Plan {
    bl_lu_tree T;
    bl_lu_contribution* contribution = nullptr;
    bl_index* pivots = nullptr;
    bl_index* first_pivot = nullptr;
    bl_lu_places places;
    bl_lu_spill* spill = nullptr;
    bl_index* owner = nullptr;
    bl_index* lists = nullptr;
    int workers = 0;  // the last takes the supernodes above the shared subtrees
    bl_lu_worker worker[kMostWorkers];
};

// Also runs on a plan whose setup stopped early, and over worker slots that were not used, so
// their pointers must start out null. The tree goes last because the spill loop reads its
// supernode count.
void release(Plan& plan) {
    bl_mem_release(plan.contribution);
    bl_mem_release(plan.pivots);
    bl_mem_release(plan.first_pivot);
    bl_lu_places_release(plan.places);
    if (plan.spill)
        for (bl_index s = 0; s < plan.T.P->count; ++s) {
            bl_mem_release(plan.spill[s].index);
            bl_mem_release(plan.spill[s].values);
        }
    bl_mem_release(plan.spill);
    bl_mem_release(plan.owner);
    bl_mem_release(plan.lists);
    for (bl_lu_worker& w : plan.worker) {
        bl_mem_release(w.row_position);
        bl_mem_release(w.col_position);
        bl_mem_release(w.front);
        bl_mem_release(w.ids);
        bl_mem_release(w.saved);
        bl_mem_release(w.places);
        bl_mem_release(w.team.work);
        release_pool(w.pivot_row);
        release_pool(w.pivot_col);
        release_pool(w.l_count);
        release_pool(w.stack_ids);
        release_pool(w.stack_values);
    }
    bl_lu_tree_release(plan.T);
}

// Which worker factors each supernode: with threads, balanced subtrees first and the rest last;
// each worker's supernodes in increasing order, children before parents.
bool share_out(Plan& plan, int threads) {
    const bl_supernodes* P = plan.T.P;
    const bl_index count = P->count;
    plan.owner = bl_array<bl_index>(count);
    plan.lists = bl_array<bl_index>(count);
    if (!plan.owner || !plan.lists) return false;
    // A single thread gets no shared workers: worker 0 owns everything and is also the last. With
    // 4 threads there are 5 workers, the fifth for the rest.
    const int shared = threads > 1 ? threads : 0;
    if (shared) {
        double* work = bl_array<double>(count);
        bl_index* roots = bl_array<bl_index>(count);
        if (work && roots)
            bl_share_subtrees(P, plan.T.Lp, plan.T.child_head, plan.T.child_next, shared, plan.owner, work,
                              roots);
        bl_mem_release(work);
        bl_mem_release(roots);
        if (!work || !roots) return false;
    } else {
        for (bl_index s = 0; s < count; ++s) plan.owner[s] = 0;
    }
    plan.workers = shared + 1;
    bl_index start = 0;
    for (int w = 0; w < plan.workers; ++w) {
        bl_lu_worker& k = plan.worker[w];
        // The lists lie end to end in one array. Owners 0, 1, 0, 2 with three workers give the
        // lists 0 2, then 1, then 3, starting at 0, 2 and 3.
        k.list = plan.lists + start;
        k.length = 0;
        for (bl_index s = 0; s < count; ++s)
            if (plan.owner[s] == w) plan.lists[start + k.length++] = s;
        start += k.length;
        // The subtrees' workers already run at the same time, so each has a team of one; the last
        // runs alone and can use all threads within a front.
        k.team.threads = w == plan.workers - 1 ? threads : 1;
        k.me = w;
        k.row_position = bl_array<bl_index>(plan.T.n);
        k.col_position = bl_array<bl_index>(plan.T.n);
        if (!k.row_position || !k.col_position || !bl_lu_worker_reserve(k, plan.T, plan.owner)) return false;
        for (bl_index v = 0; v < plan.T.n; ++v) k.row_position[v] = k.col_position[v] = -1;
    }
    return true;
}

bool plan_fronts(Plan& plan, int threads) {
    const bl_index count = plan.T.P->count;
    plan.contribution = bl_zero_array<bl_lu_contribution>(count);
    plan.pivots = bl_array<bl_index>(count);
    plan.first_pivot = bl_array<bl_index>(count);
    plan.spill = bl_zero_array<bl_lu_spill>(count);
    // share_out must come before the places, since it sets plan.workers. L's arrays may grow, and
    // so move, only with a single worker; with several, a move would pull them from under another
    // worker's writes.
    return plan.contribution && plan.pivots && plan.first_pivot && plan.spill && share_out(plan, threads) &&
           bl_lu_places_new(plan.places, plan.T, plan.workers == 1);
}

bool factor_planned(Plan& plan, double tol) {
    bl_progress_meter progress(plan.T.n);
    const bl_lu_shared shared{&plan.T,     plan.worker,      plan.workers, tol,        plan.contribution,
                              plan.pivots, plan.first_pivot, &plan.places, plan.spill, &progress};
    const int subtrees = plan.workers - 1;
    bool done[kMostWorkers] = {};
    auto factor_subtrees = [&](int w) { done[w] = bl_lu_factor_fronts(shared, plan.worker[w]); };
    if (subtrees > 0) bl_run_tasks(subtrees, subtrees, factor_subtrees);
    bool ok = true;
    for (int w = 0; w < subtrees; ++w) ok = ok && done[w];
    ok = ok && bl_lu_factor_fronts(shared, plan.worker[subtrees]);
    progress.interrupted();
    // Every contribution has been taken; the factors gathered next need the room.
    for (int w = 0; w < plan.workers; ++w) {
        release_pool(plan.worker[w].stack_ids);
        release_pool(plan.worker[w].stack_values);
        plan.worker[w].front = static_cast<double*>(bl_mem_release(plan.worker[w].front));
    }
    return ok;
}

// Steps of the pivots: the row permutation, the final column order, and where each variable's row
// and column and each front's pivots stand.
bool number_pivots(const Plan& plan, bl_factors* N, const bl_lu_steps& st) {
    const bl_lu_tree& T = plan.T;
    bl_index k = 0;
    for (bl_index s = 0; s < T.P->count; ++s) {
        const bl_lu_worker& w = plan.worker[plan.owner[s]];
        // Set also for a front that took no pivot, since the assembly looks up every front's first
        // step. Pivot counts 2, 0, 3 give first steps 0, 2, 2, and k ends at 5.
        st.first_step[s] = k;
        for (bl_index t = plan.first_pivot[s]; t < plan.first_pivot[s] + plan.pivots[s]; ++t, ++k) {
            const bl_index row = w.pivot_row.data[t], col = w.pivot_col.data[t];
            st.row_step[row] = k;
            st.col_step[col] = k;
            st.step_col[k] = col;
            st.step_front[k] = s;
            st.l_count[k] = w.l_count.data[t];
            // The pools hold the tree's numbering, which T.order turns back into A's. Row and
            // column differ for a pivot off the diagonal, so each has its own record.
            N->pivot_inv[T.order[row]] = k;
            N->col_order[k] = T.order[col];
        }
    }
    // Fewer than n pivots would leave entries of the step arrays unset, so the assembly must not
    // run.
    return k == T.n;
}

bl_factors* gather_factors(Plan& plan) {
    const bl_index n = plan.T.n, count = plan.T.P->count;
    bl_factors* N = bl_zero_array<bl_factors>(1);
    // One block holds five arrays of n and one per supernode: with n = 4 and count = 2, scratch
    // starts at 16 and first_step at 20.
    bl_index* steps = bl_array_of_count<bl_index>(5.0 * n + count + 1);
    int64_t* l_count = bl_array<int64_t>(n > 0 ? n : 1);
    if (!N || !steps || !l_count) return bl_finish_factors(N, nullptr, steps, l_count, 0);
    N->kind = BL_KIND_LU;
    N->method = BL_METHOD_BLOCKED;
    N->pivot_inv = bl_array<bl_index>(n);
    N->col_order = bl_array<bl_index>(n);
    const size_t at = n;
    const bl_lu_steps st{steps,          steps + at, steps + 2 * at, steps + 3 * at,
                         steps + 5 * at, l_count,    steps + 4 * at};
    bool ok = N->pivot_inv && N->col_order && number_pivots(plan, N, st);
    // The worker's storage is not needed any more; the factors grow where it was.
    for (int w = 0; w < plan.workers; ++w) {
        release_pool(plan.worker[w].pivot_row);
        release_pool(plan.worker[w].pivot_col);
        release_pool(plan.worker[w].l_count);
    }
    // One entry of room is enough, because the assembly replaces each matrix's arrays with those
    // of the places. Handing them over clears the places' pointers, so release does not free them.
    ok = ok && (N->lower = bl_matrix_new(n, n, 1, 1, 0)) &&
         bl_lu_assemble_lower(plan.T, plan.places, plan.spill, st, N->lower) &&
         (N->upper = bl_matrix_new(n, n, 1, 1, 0)) &&
         bl_lu_assemble_upper(plan.T, plan.places, plan.spill, st, N->upper) && bl_factors_find_supernodes(N);
    return bl_finish_factors(N, nullptr, steps, l_count, ok);
}

double normalized(double tol) {
    if (tol >= 1) return 1;
    if (tol > 0) return tol;
    return tol <= 0 ? 0 : 1;  // a NaN asks for no preference: the largest candidate
}

bl_factors* factor_tree(Plan& plan, const bl_matrix* A, double tol) {
    bl_factors* N = nullptr;
    if (bl_lu_tree_finish(plan.T, A) && plan_fronts(plan, bl_thread_count()) && factor_planned(plan, tol))
        N = gather_factors(plan);
    release(plan);
    return N;
}

}  // namespace

bl_factors* bl_lu_factor_measured(bl_lu_tree& T, const bl_matrix* A, double tol) {
    Plan plan;
    // The caller's T is emptied before anything can fail, so the tree has one owner and a later
    // release of T finds nothing to free.
    plan.T = T;
    T = bl_lu_tree();
    return factor_tree(plan, A, normalized(tol));
}

bl_factors* bl_lu_factor_frontal(const bl_matrix* A, const bl_analysis* S, double tol) {
    bl_lu_tree T;
    // A measured tree passes to the factorization, which frees it; only a failed measurement
    // leaves it to be freed here.
    if (bl_lu_tree_measure(T, A, S->col_order)) return bl_lu_factor_measured(T, A, tol);
    bl_lu_tree_release(T);
    return nullptr;
}
