// Blocked LU: the multifrontal method on the structure of A+A', its subtrees on threads, and the
// factors gathered from the fronts in the order of the tree.
#include "lu/lu_blocked.h"

#include "cholesky/supernodal_fronts.h"
#include "cholesky/supernodal_schedule.h"
#include "core/arrays.h"
#include "core/progress.h"
#include "core/status.h"
#include "lu/lu_fronts.h"
#include "threads/threads.h"

namespace {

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
    int64_t* l_start = nullptr;
    int64_t* u_start = nullptr;
    bl_index* owner = nullptr;
    bl_index* lists = nullptr;
    int workers = 0;  // the last takes the supernodes above the shared subtrees
    bl_lu_worker worker[kMostWorkers];
};

void release(Plan& plan) {
    bl_mem_release(plan.contribution);
    bl_mem_release(plan.pivots);
    bl_mem_release(plan.first_pivot);
    bl_mem_release(plan.l_start);
    bl_mem_release(plan.u_start);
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
        release_pool(w.u_count);
        release_pool(w.l_rows);
        release_pool(w.u_cols);
        release_pool(w.l_values);
        release_pool(w.u_values);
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
        k.list = plan.lists + start;
        k.length = 0;
        for (bl_index s = 0; s < count; ++s)
            if (plan.owner[s] == w) plan.lists[start + k.length++] = s;
        start += k.length;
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
    plan.l_start = bl_array<int64_t>(count);
    plan.u_start = bl_array<int64_t>(count);
    return plan.contribution && plan.pivots && plan.first_pivot && plan.l_start && plan.u_start &&
           share_out(plan, threads);
}

bool factor_planned(Plan& plan, double tol) {
    bl_progress_meter progress(plan.T.n);
    const bl_lu_shared shared{&plan.T,          plan.worker,  tol,          plan.contribution, plan.pivots,
                              plan.first_pivot, plan.l_start, plan.u_start, &progress};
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

// Steps of the pivots, supernode by supernode in increasing order (the same for every thread
// count): the row permutation, the final column order, and each variable's row and column step.
bool number_pivots(const Plan& plan, bl_factors* N, bl_index* row_step, bl_index* col_step) {
    const bl_lu_tree& T = plan.T;
    bl_index k = 0;
    for (bl_index s = 0; s < T.P->count; ++s) {
        const bl_lu_worker& w = plan.worker[plan.owner[s]];
        for (bl_index t = plan.first_pivot[s]; t < plan.first_pivot[s] + plan.pivots[s]; ++t, ++k) {
            const bl_index row = w.pivot_row.data[t], col = w.pivot_col.data[t];
            row_step[row] = k;
            col_step[col] = k;
            N->pivot_inv[T.order[row]] = k;
            N->col_order[k] = T.order[col];
        }
    }
    return k == T.n;
}

// L column by column in step order, rows renumbered as steps (the pivot's own row, first, becomes k).
// With one worker its pool already lists the columns in that order and becomes L itself.
bool gather_lower(Plan& plan, bl_factors* N, const bl_index* row_step) {
    const bl_lu_tree& T = plan.T;
    int64_t total = 0;
    for (int w = 0; w < plan.workers; ++w) total += plan.worker[w].l_rows.used;
    if (total > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, false);
    const bool in_place = plan.workers == 1;
    bl_matrix* L = N->lower = bl_matrix_new(T.n, T.n, in_place ? 1 : static_cast<bl_index>(total), 1, 0);
    if (!L) return false;
    if (in_place) {
        bl_lu_worker& w = plan.worker[0];
        bl_mem_release(L->rowind);
        bl_mem_release(L->values);
        L->rowind = w.l_rows.data;
        L->values = w.l_values.data;
        L->nzmax = static_cast<bl_index>(w.l_rows.capacity);
        w.l_rows = bl_lu_pool<bl_index>();
        w.l_values = bl_lu_pool<double>();
    }
    bl_index nz = 0, k = 0;
    for (bl_index s = 0; s < T.P->count; ++s) {
        const bl_lu_worker& w = plan.worker[plan.owner[s]];
        int64_t p = plan.l_start[s];
        for (bl_index t = plan.first_pivot[s]; t < plan.first_pivot[s] + plan.pivots[s]; ++t, ++k) {
            L->colptr[k] = nz;
            for (bl_index e = 0; e < w.l_count.data[t]; ++e, ++p, ++nz) {
                if (in_place) {
                    L->rowind[nz] = row_step[L->rowind[nz]];
                } else {
                    L->rowind[nz] = row_step[w.l_rows.data[p]];
                    L->values[nz] = w.l_values.data[p];
                }
            }
        }
    }
    L->colptr[T.n] = nz;
    for (int w = 0; w < plan.workers; ++w) {
        release_pool(plan.worker[w].l_rows);
        release_pool(plan.worker[w].l_values);
    }
    // A failed trim leaves a larger capacity, which is still a valid matrix.
    bl_matrix_resize(L, 0);
    return true;
}

// U from the rows the fronts wrote: filled row by row in step order, so every column lists its rows
// increasing and ends with its pivot. count: n+1 scratch.
bool gather_upper(Plan& plan, bl_factors* N, const bl_index* col_step, bl_index* next) {
    const bl_lu_tree& T = plan.T;
    int64_t total = 0;
    for (int w = 0; w < plan.workers; ++w) total += plan.worker[w].u_cols.used;
    if (total > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, false);
    bl_matrix* U = N->upper = bl_matrix_new(T.n, T.n, static_cast<bl_index>(total), 1, 0);
    if (!U) return false;
    for (bl_index j = 0; j < T.n; ++j) next[j] = 0;
    for (int w = 0; w < plan.workers; ++w) {
        const bl_lu_worker& k = plan.worker[w];
        for (int64_t p = 0; p < k.u_cols.used; ++p) ++next[col_step[k.u_cols.data[p]]];
    }
    bl_prefix_sum(U->colptr, next, T.n);
    bl_index k = 0;
    for (bl_index s = 0; s < T.P->count; ++s) {
        const bl_lu_worker& w = plan.worker[plan.owner[s]];
        int64_t p = plan.u_start[s];
        for (bl_index t = plan.first_pivot[s]; t < plan.first_pivot[s] + plan.pivots[s]; ++t, ++k)
            for (bl_index e = 0; e < w.u_count.data[t]; ++e, ++p) {
                const bl_index q = next[col_step[w.u_cols.data[p]]]++;
                U->rowind[q] = k;
                U->values[q] = w.u_values.data[p];
            }
    }
    return true;
}

bl_factors* gather_factors(Plan& plan) {
    const bl_index n = plan.T.n;
    bl_factors* N = bl_zero_array<bl_factors>(1);
    bl_index* steps = bl_array<bl_index>(2 * n + 1);
    if (!N || !steps) return bl_finish_factors(N, nullptr, steps, nullptr, 0);
    N->kind = BL_KIND_LU;
    N->method = BL_METHOD_BLOCKED;
    N->pivot_inv = bl_array<bl_index>(n);
    N->col_order = bl_array<bl_index>(n);
    bl_index* row_step = steps;
    bl_index* col_step = steps + n;
    const bool ok = N->pivot_inv && N->col_order && number_pivots(plan, N, row_step, col_step) &&
                    gather_lower(plan, N, row_step) && gather_upper(plan, N, col_step, row_step);
    return bl_finish_factors(N, nullptr, steps, nullptr, ok);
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
    plan.T = T;
    T = bl_lu_tree();
    return factor_tree(plan, A, normalized(tol));
}

bl_factors* bl_lu_factor_frontal(const bl_matrix* A, const bl_analysis* S, double tol) {
    bl_lu_tree T;
    if (bl_lu_tree_measure(T, A, S->col_order)) return bl_lu_factor_measured(T, A, tol);
    bl_lu_tree_release(T);
    return nullptr;
}
