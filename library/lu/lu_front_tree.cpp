// The front tree of the multifrontal LU: the symmetric structure of A+A' under the analysis' order,
// its postorder, supernodes and the rows below each of them.
#include <algorithm>
#include <cstdint>

#include "core/arrays.h"
#include "core/status.h"
#include "graph/sum_pattern.h"
#include "graph/symmetric_counts.h"
#include "lu/lu_fronts.h"
#include "threads/threads.h"

namespace {

// The elimination tree and column counts of the pattern of B + B', B = A(q, q), a postorder of that
// tree, and growth = entries of B + B' over those of B. False when memory runs out.
bool symmetric_structure(const bl_matrix* A, const bl_index* q, bl_index*& parent, bl_index*& post,
                         bl_index*& counts, double& growth) {
    bl_index* qinv = q ? bl_invert_perm(q, A->cols) : nullptr;
    bl_matrix* AT = (!q || qinv) ? bl_matrix_transpose(A, 0) : nullptr;
    bl_matrix* M = AT ? bl_sum_pattern(A, AT, q, qinv, 0, false) : nullptr;
    const bl_index entries = A->colptr[A->cols];
    if (M) growth = static_cast<double>(M->colptr[M->cols]) / (entries > 0 ? entries : 1);
    bl_mem_release(qinv);
    bl_matrix_delete(AT);
    parent = M ? bl_elimination_tree(M, 0) : nullptr;
    post = parent ? bl_postorder(parent, A->cols) : nullptr;
    counts = post ? bl_symmetric_column_counts(M, parent, post) : nullptr;
    bl_matrix_delete(M);
    return counts != nullptr;
}

// Renumbers the tree and counts by the postorder and composes it with q into T.order; fills T.Lp
// and T.flops. parent2 receives the renumbered tree.
bool renumber(bl_lu_tree& T, const bl_index* q, const bl_index* parent, const bl_index* post,
              const bl_index* counts, bl_index* parent2) {
    const bl_index n = T.n;
    bl_index* position = bl_array<bl_index>(n);
    bl_index* counts2 = bl_array<bl_index>(n);
    T.order = bl_array<bl_index>(n);
    T.Lp = bl_array<bl_index>(n + 1);
    bool ok = position && counts2 && T.order && T.Lp;
    if (ok) {
        for (bl_index k = 0; k < n; ++k) position[post[k]] = k;
        T.flops = 0;
        for (bl_index k = 0; k < n; ++k) {
            const bl_index v = post[k];
            T.order[k] = q ? q[v] : v;
            parent2[k] = parent[v] < 0 ? -1 : position[parent[v]];
            counts2[k] = counts[v];
            T.flops += static_cast<double>(counts[v]) * counts[v];
        }
        const double total = bl_prefix_sum(T.Lp, counts2, n);
        ok = total >= 0 && total <= BL_INDEX_MAX;
    }
    bl_mem_release(position);
    bl_mem_release(counts2);
    return ok;
}

// The rows below each supernode: those of its columns' entries in C and C' and of its children's
// rows below, past its last column, sorted. Their number is that of the factor's last column of the
// supernode, which the symmetric structure guarantees; another count means a broken tree.
bool rows_below(bl_lu_tree& T) {
    const bl_supernodes* P = T.P;
    T.below_start = bl_array<bl_index>(P->count + 1);
    bl_index* mark = bl_array<bl_index>(T.n);
    if (!T.below_start || !mark) {
        bl_mem_release(mark);
        return false;
    }
    T.below_start[0] = 0;
    for (bl_index s = 0; s < P->count; ++s) {
        const bl_index last = P->first[s + 1] - 1;
        T.below_start[s + 1] = T.below_start[s] + (T.Lp[last + 1] - T.Lp[last] - 1);
    }
    T.below = bl_array<bl_index>(T.below_start[P->count]);
    bool ok = T.below != nullptr;
    for (bl_index v = 0; v < T.n; ++v) mark[v] = -1;
    for (bl_index s = 0; s < P->count && ok; ++s) {
        const bl_index last = P->first[s + 1] - 1;
        bl_index* out = T.below + T.below_start[s];
        bl_index count = 0;
        const bl_index room = T.below_start[s + 1] - T.below_start[s];
        auto take = [&](bl_index i) {
            if (i <= last || mark[i] == s) return;
            mark[i] = s;
            if (count < room) out[count] = i;
            ++count;
        };
        for (bl_index v = P->first[s]; v <= last; ++v) {
            for (bl_index p = T.C->colptr[v]; p < T.C->colptr[v + 1]; ++p) take(T.C->rowind[p]);
            for (bl_index p = T.CT->colptr[v]; p < T.CT->colptr[v + 1]; ++p) take(T.CT->rowind[p]);
        }
        for (bl_index c = T.child_head[s]; c != -1; c = T.child_next[c])
            for (bl_index p = T.below_start[c]; p < T.below_start[c + 1]; ++p) take(T.below[p]);
        ok = count == room;
        std::sort(out, out + (count < room ? count : room));
    }
    bl_mem_release(mark);
    return ok;
}

// C' for C = A(order, order) straight from A, inverse being order's inverse: column k holds row
// order[k] of A, renumbered. Entries keep the order of A's columns, as a transpose of C keeps it, so
// repeated entries meet the fronts in the same order. Null when memory runs out.
bl_matrix* permuted_transpose(const bl_matrix* A, const bl_index* order, const bl_index* inverse) {
    const bl_index n = A->cols;
    bl_matrix* CT = bl_matrix_new(n, n, A->colptr[n], 1, 0);
    bl_index* next = bl_zero_array<bl_index>(n);
    if (!CT || !next) {
        bl_mem_release(next);
        return bl_matrix_delete(CT);
    }
    for (bl_index p = 0; p < A->colptr[n]; ++p) ++next[A->rowind[p]];
    bl_index start = 0;
    for (bl_index k = 0; k < n; ++k) {
        CT->colptr[k] = start;
        start += next[order[k]];
    }
    CT->colptr[n] = start;
    for (bl_index k = 0; k < n; ++k) next[order[k]] = CT->colptr[k];
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index at = next[A->rowind[p]]++;
            CT->rowind[at] = inverse[j];
            CT->values[at] = A->values[p];
        }
    bl_mem_release(next);
    return CT;
}

void link_children(bl_lu_tree& T) {
    const bl_supernodes* P = T.P;
    for (bl_index s = 0; s < P->count; ++s) T.child_head[s] = -1;
    for (bl_index s = P->count - 1; s >= 0; --s) {
        const bl_index p = P->parent[s];
        if (p < 0) continue;
        T.child_next[s] = T.child_head[p];
        T.child_head[p] = s;
    }
}

}  // namespace

bool bl_lu_tree_measure(bl_lu_tree& T, const bl_matrix* A, const bl_index* q) {
    T = bl_lu_tree();
    T.n = A->cols;
    bl_index *parent = nullptr, *post = nullptr, *counts = nullptr;
    T.parent = bl_array<bl_index>(T.n);
    const bool ok = T.parent && symmetric_structure(A, q, parent, post, counts, T.pattern_growth) &&
                    renumber(T, q, parent, post, counts, T.parent);
    bl_mem_release(parent);
    bl_mem_release(post);
    bl_mem_release(counts);
    return ok;
}

bool bl_lu_tree_finish(bl_lu_tree& T, const bl_matrix* A) {
    T.P = bl_supernodes_new(T.parent, T.Lp, T.n);
    if (!T.P) return false;
    bl_index* inverse = bl_invert_perm(T.order, T.n);
    if (!inverse) return false;
    // C and C' are independent passes over A.
    auto build = [&](int t) {
        if (t == 0) T.C = bl_matrix_permute(A, inverse, T.order, 1);
        else T.CT = permuted_transpose(A, T.order, inverse);
    };
    bl_run_tasks(bl_thread_count() > 1 ? 2 : 1, 2, build);
    bl_mem_release(inverse);
    // A worker's refusal set the worker's status, not the caller's.
    if (!T.C || !T.CT) return bl_fail(BL_STATUS_OUT_OF_MEMORY, false);
    T.child_head = bl_array<bl_index>(T.P->count);
    T.child_next = bl_array<bl_index>(T.P->count);
    if (!T.CT || !T.child_head || !T.child_next) return false;
    link_children(T);
    return rows_below(T);
}

void bl_lu_tree_release(bl_lu_tree& T) {
    bl_mem_release(T.parent);
    bl_matrix_delete(T.C);
    bl_matrix_delete(T.CT);
    bl_mem_release(T.order);
    bl_mem_release(T.Lp);
    bl_supernodes_delete(T.P);
    bl_mem_release(T.below_start);
    bl_mem_release(T.below);
    bl_mem_release(T.child_head);
    bl_mem_release(T.child_next);
    T = bl_lu_tree();
}

bl_index bl_lu_front_order(const bl_lu_tree& T, bl_index s) {
    return T.P->first[s + 1] - T.P->first[s] + T.below_start[s + 1] - T.below_start[s];
}
