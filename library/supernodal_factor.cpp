// Supernodal Cholesky factorization: each supernode's front is a dense block, factored by the dense
// kernels, and its Schur complement is passed up the supernode tree on a stack.
#include <cstring>

#include "dense_kernels.h"
#include "dense_team.h"
#include "supernodal.h"
#include "threads.h"

namespace {

// Writes the rows of every column of L, diagonal first and then increasing, from the same row
// patterns the column method reads off the tree. 1 when every column fills its room exactly; 0 when
// some column falls short (an analysis of a larger pattern, which only the column method closes up);
// -1 when the analysis does not fit the matrix.
int write_pattern(const bl_matrix* C, const bl_index* parent, const bl_index* room, bl_matrix* L,
                  bl_index* next, bl_index* stack) {
    const bl_index n = C->cols;
    for (bl_index j = 0; j < n; ++j) next[j] = room[j];
    for (bl_index k = 0; k < n; ++k) {
        const bl_index top = bl_row_pattern(C, k, parent, stack, next);
        if (top < 0) return -1;
        for (bl_index t = top; t < n; ++t) {
            const bl_index j = stack[t];
            if (next[j] >= room[j + 1]) return -1;
            L->rowind[next[j]++] = k;
        }
        if (next[k] >= room[k + 1]) return -1;
        L->rowind[next[k]++] = k;
    }
    for (bl_index j = 0; j < n; ++j)
        if (next[j] != room[j + 1]) return 0;
    return 1;
}

// The factorization's dense storage, sized by a dry run over the supernodes in their order.
struct Sizes {
    bl_index order = 1;  // order of the largest front
    double front = 1;    // its doubles
    double stack = 1;  // doubles the waiting Schur complements ever take together
};

double triangle(double m) { return m * (m + 1) / 2; }

// children: count entries of scratch, for the doubles of each supernode's children's complements.
Sizes dense_sizes(const bl_supernodes* P, const bl_index* Lp, double* children) {
    Sizes z;
    for (bl_index s = 0; s < P->count; ++s) children[s] = 0;
    double top = 0;
    for (bl_index t = 0; t < P->count; ++t) {
        const bl_index s = P->order[t];
        const bl_index last = P->first[s + 1] - 1;
        const double below = Lp[last + 1] - Lp[last] - 1;
        const double order = P->first[s + 1] - P->first[s] + below;
        if (order * order > z.front) {
            z.front = order * order;
            z.order = static_cast<bl_index>(order);
        }
        // The children's complements leave the stack as s is assembled; s's own goes on after.
        top -= children[s];
        if (P->parent[s] < 0) continue;
        top += triangle(below);
        children[P->parent[s]] += triangle(below);
        if (top > z.stack) z.stack = top;
    }
    return z;
}

struct Multifrontal {
    const bl_matrix* AT;     // transpose of the upper triangle: column j holds A's entries (i, j), i >= j
    bl_matrix* L;            // pattern written, values being filled
    const bl_supernodes* P;
    bl_index* position;      // position of a row in the current front
    bl_index* waiting;       // supernodes whose complements are on the stack, in push order
    size_t* offset;          // where each waiting complement starts on the stack
    double* front;
    double* stack;
    bl_dense_team team;      // the threads, and the dense kernels' scratch of each
};

// Fronts from this order on are shared out among the threads; smaller ones would cost more in
// starting threads than they save.
constexpr bl_index kSharedFront = 384;

// Rows of s's front: its columns, then the rows below its last column.
void place_rows(const Multifrontal& m, bl_index s, bl_index cols, const bl_index* below, bl_index nb) {
    const bl_index f = m.P->first[s];
    for (bl_index j = 0; j < cols; ++j) m.position[f + j] = j;
    for (bl_index t = 0; t < nb; ++t) m.position[below[t]] = cols + t;
}

// The front's lower triangle from A's entries; a repeated position keeps the last one stored, as in
// the column method.
void assemble_matrix(const Multifrontal& m, bl_index s, bl_index order) {
    const bl_index f = m.P->first[s], cols = m.P->first[s + 1] - f;
    for (bl_index jj = 0; jj < order; ++jj)
        std::memset(m.front + jj + static_cast<size_t>(jj) * order, 0, (order - jj) * sizeof(double));
    const bl_index* Tp = m.AT->colptr;
    const bl_index* Ti = m.AT->rowind;
    const double* Tx = m.AT->values;
    for (bl_index jj = 0; jj < cols; ++jj) {
        double* column = m.front + static_cast<size_t>(jj) * order;
        const bl_index j = f + jj;
        for (bl_index p = Tp[j]; p < Tp[j + 1]; ++p)
            if (Ti[p] >= j) column[m.position[Ti[p]]] = Tx[p];
    }
}

// Adds the complements of s's children, the last ones on the stack, into its front; returns the new
// stack top.
size_t add_children(const Multifrontal& m, bl_index s, bl_index order, bl_index& waiting, size_t top) {
    const bl_index* Lp = m.L->colptr;
    const bl_index* Li = m.L->rowind;
    while (waiting > 0 && m.P->parent[m.waiting[waiting - 1]] == s) {
        const bl_index c = m.waiting[--waiting];
        top = m.offset[waiting];
        const bl_index last = m.P->first[c + 1] - 1;
        const bl_index* rows = Li + Lp[last] + 1;
        const bl_index nb = Lp[last + 1] - Lp[last] - 1;
        const double* complement = m.stack + top;
        for (bl_index jj = 0; jj < nb; ++jj) {
            double* column = m.front + static_cast<size_t>(m.position[rows[jj]]) * order;
            for (bl_index ii = jj; ii < nb; ++ii) column[m.position[rows[ii]]] += *complement++;
        }
    }
    return top;
}

// Factors s's columns and forms its Schur complement in the rest of the front. Shared out or not,
// every element rounds the same.
bool factor_front(const Multifrontal& m, bl_index cols, bl_index nb, bl_index order) {
    double* F = m.front;
    double* F21 = F + cols;
    double* F22 = F + cols + static_cast<size_t>(cols) * order;
    if (m.team.threads > 1 && order >= kSharedFront) {
        if (!bl_team_cholesky(m.team, cols, F, order)) return false;
        bl_team_solve_transposed(m.team, nb, cols, F, order, F21, order);
        bl_team_symmetric_update(m.team, nb, cols, F21, order, F22, order);
        return true;
    }
    double* work = m.team.work;
    if (!bl_dense_cholesky(cols, F, order, work)) return false;
    if (nb == 0) return true;
    bl_dense_triangular_solve(bl_side::right, bl_triangle::lower, bl_op::transposed,
                              bl_diagonal::stored, nb, cols, F, order, F21, order, work);
    bl_dense_symmetric_update(bl_op::plain, nb, cols, F21, order, F22, order, work);
    return true;
}

// Copies s's columns into L, entry by entry of L's pattern: zeros a relaxed front holds stay out.
void extract_columns(const Multifrontal& m, bl_index s, bl_index order) {
    const bl_index f = m.P->first[s], cols = m.P->first[s + 1] - f;
    const bl_index* Lp = m.L->colptr;
    const bl_index* Li = m.L->rowind;
    double* Lx = m.L->values;
    for (bl_index jj = 0; jj < cols; ++jj) {
        const double* column = m.front + static_cast<size_t>(jj) * order;
        for (bl_index p = Lp[f + jj]; p < Lp[f + jj + 1]; ++p) Lx[p] = column[m.position[Li[p]]];
    }
}

size_t push_complement(const Multifrontal& m, bl_index s, bl_index cols, bl_index nb, bl_index order,
                       bl_index& waiting, size_t top) {
    m.waiting[waiting] = s;
    m.offset[waiting++] = top;
    for (bl_index jj = 0; jj < nb; ++jj) {
        const double* column = m.front + cols + static_cast<size_t>(cols + jj) * order;
        std::memcpy(m.stack + top, column + jj, (nb - jj) * sizeof(double));
        top += nb - jj;
    }
    return top;
}

bool factor_supernodes(const Multifrontal& m) {
    const bl_index* Lp = m.L->colptr;
    const bl_index* Li = m.L->rowind;
    bl_index waiting = 0;
    size_t top = 0;
    for (bl_index t = 0; t < m.P->count; ++t) {
        const bl_index s = m.P->order[t];
        const bl_index cols = m.P->first[s + 1] - m.P->first[s];
        const bl_index last = m.P->first[s + 1] - 1;
        const bl_index nb = Lp[last + 1] - Lp[last] - 1;
        const bl_index order = cols + nb;
        place_rows(m, s, cols, Li + Lp[last] + 1, nb);
        assemble_matrix(m, s, order);
        top = add_children(m, s, order, waiting, top);
        if (!factor_front(m, cols, nb, order)) return false;
        extract_columns(m, s, order);
        if (m.P->parent[s] >= 0) top = push_complement(m, s, cols, nb, order, waiting, top);
    }
    return true;
}

// A dense array of `count` doubles, or null when the count cannot be asked for.
double* dense_array(double count) {
    if (count > BL_INDEX_MAX) return nullptr;
    return static_cast<double*>(bl_mem_alloc(static_cast<bl_index>(count), sizeof(double)));
}

// Numeric phase once L's pattern is written; C is no longer needed.
bool factor_numeric(const bl_matrix* AT, bl_matrix* L, const bl_index* parent) {
    const bl_index n = L->cols;
    bl_supernodes* P = bl_supernodes_new(parent, L->colptr, n);
    if (!P) return false;
    double* children = static_cast<double*>(bl_mem_alloc(P->count, sizeof(double)));
    const bool sized = children != nullptr;
    const Sizes z = sized ? dense_sizes(P, L->colptr, children) : Sizes{};
    bl_mem_release(children);
    // One thread needs no more than one slice, and fronts too small to share need no team.
    const int threads = z.order >= kSharedFront ? bl_thread_count() : 1;
    const size_t stride = bl_dense_work_size(z.order);
    const Multifrontal m{AT,
                         L,
                         P,
                         static_cast<bl_index*>(bl_mem_alloc(n, sizeof(bl_index))),
                         static_cast<bl_index*>(bl_mem_alloc(P->count, sizeof(bl_index))),
                         static_cast<size_t*>(bl_mem_alloc(P->count, sizeof(size_t))),
                         sized ? dense_array(z.front) : nullptr,
                         dense_array(z.stack),
                         {threads, dense_array(static_cast<double>(stride) * threads), stride}};
    const bool ok = m.position && m.waiting && m.offset && m.front && m.stack && m.team.work &&
                    factor_supernodes(m);
    bl_mem_release(m.position);
    bl_mem_release(m.waiting);
    bl_mem_release(m.offset);
    bl_mem_release(m.front);
    bl_mem_release(m.stack);
    bl_mem_release(m.team.work);
    bl_supernodes_delete(P);
    return ok;
}

}  // namespace

bool bl_supernodal_pays(const bl_analysis* S) {
    const bl_index n = S->cols;
    const bl_index* Lp = S->col_starts;
    double flops = 0;
    for (bl_index j = 0; j < n; ++j) {
        const double count = Lp[j + 1] - Lp[j];
        flops += count * count;
    }
    return Lp[n] > 0 && flops >= 40.0 * Lp[n];
}

bl_factors* bl_cholesky_factor_supernodal(const bl_matrix* A, const bl_analysis* S) {
    const bl_index n = A->cols;
    bl_factors* N = static_cast<bl_factors*>(bl_mem_zero_alloc(1, sizeof(bl_factors)));
    bl_index* c = static_cast<bl_index*>(bl_mem_alloc(2 * n, sizeof(bl_index)));
    bl_matrix* temporary = S->perm_inv ? bl_symmetric_permute(A, S->perm_inv, 1) : nullptr;
    const bl_matrix* C = S->perm_inv ? temporary : A;
    if (!N || !c || !C) return bl_finish_factors(N, temporary, c, nullptr, 0);
    N->lower = bl_matrix_new(n, n, S->col_starts[n], 1, 0);
    if (!N->lower) return bl_finish_factors(N, temporary, c, nullptr, 0);
    bl_matrix* L = N->lower;
    for (bl_index j = 0; j <= n; ++j) L->colptr[j] = S->col_starts[j];

    const int fits = write_pattern(C, S->tree_parent, S->col_starts, L, c, c + n);
    if (fits == 0) {
        bl_finish_factors(N, temporary, c, nullptr, 0);
        return bl_cholesky_factor_columns(A, S);
    }
    if (fits < 0) return bl_finish_factors(N, temporary, c, nullptr, 0);
    bl_matrix* AT = bl_matrix_transpose(C, 1);
    // The permuted copy has served its purpose; freeing it now lowers the peak.
    temporary = bl_matrix_delete(temporary);
    const bool ok = AT && factor_numeric(AT, L, S->tree_parent);
    bl_matrix_delete(AT);
    return bl_finish_factors(N, nullptr, c, nullptr, ok);
}
