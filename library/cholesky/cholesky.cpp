// Up-looking numeric Cholesky factorization and the row patterns it reads off the elimination tree.
#include <cmath>

#include "brellis.h"
#include "cholesky/supernodal.h"
#include "core/arrays.h"
#include "core/progress.h"
#include "core/status.h"
#include "graph/depth_first.h"

namespace {

// The graph of the row-pattern search: node i's one successor is its parent in the tree, and visits
// are marked by flipping the node's entry of a workspace of non-negative values. Every walk of row k
// climbs through nodes below k until it meets a marked one (k itself at the latest); a parent outside
// that range means the tree belongs to another matrix, and leaves the node without successors.
struct TreeGraph {
    static constexpr bool one_successor = true;
    const bl_index* parent;
    bl_index* w;
    bl_index k;
    bool foreign = false;

    bool marked(bl_index i) const { return w[i] < 0; }
    void mark(bl_index i) { w[i] = bl_detail::flip(w[i]); }
    bl_detail::Successors successors(bl_index i, bl_index) const { return {parent, i + 1, i}; }
    bl_index entered(bl_index i, bl_index) {
        const bl_index up = parent[i];
        if (up >= 0 && up <= k) return i;
        foreign = true;
        return i + 1;
    }
};

// Unmarks every node a pattern search marked: those it found, in s[top .. n-1], and k.
void unmark_all(bl_index* w, const bl_index* s, bl_index top, bl_index n, bl_index k) {
    for (bl_index p = top; p < n; ++p) w[s[p]] = bl_detail::flip(w[s[p]]);
    w[k] = bl_detail::flip(w[k]);
}

// ---- Factorization phases ---------------------------------------------------------------------------

struct UpLooking {
    const bl_matrix* C;      // upper triangle of P*A*P' (or A itself), with values
    const bl_index* parent;  // elimination tree
    const bl_index* room;    // col_starts: column j of L may use positions room[j] .. room[j+1]-1
    bl_matrix* L;
    bl_index* next;   // next free position of each column of L; also the pattern marks
    bl_index* stack;  // receives the pattern of the current row
    double* x;        // dense accumulator of the current row, kept zero outside it
};

// Row k of L: solves the triangular system whose right-hand side is the upper part of column k of C
// over the pattern from the tree, then appends the row. False when the pivot is not positive or
// the analysis does not fit this matrix.
bool factor_row(const UpLooking& f, bl_index k) {
    const bl_index n = f.C->cols;
    const bl_index top = bl_row_pattern(f.C, k, f.parent, f.stack, f.next);
    if (top < 0) return false;

    f.x[k] = 0;
    for (bl_index p = f.C->colptr[k]; p < f.C->colptr[k + 1]; ++p) {
        const bl_index i = f.C->rowind[p];
        if (i <= k) f.x[i] = f.C->values[p];
    }
    double d = f.x[k];
    f.x[k] = 0;

    const bl_index* Lp = f.L->colptr;
    bl_index* Li = f.L->rowind;
    double* Lx = f.L->values;
    for (bl_index t = top; t < n; ++t) {
        const bl_index j = f.stack[t];
        const double lkj = f.x[j] / Lx[Lp[j]];
        f.x[j] = 0;
        for (bl_index p = Lp[j] + 1; p < f.next[j]; ++p) f.x[Li[p]] -= Lx[p] * lkj;
        d = d - lkj * lkj;
        // A column that has run out of room means the counts were made for another pattern.
        if (f.next[j] >= f.room[j + 1]) return bl_fail(BL_STATUS_INVALID, false);
        const bl_index p = f.next[j]++;
        Li[p] = k;
        Lx[p] = lkj;
    }
    // An ordered test: zero and negative pivots fail, a NaN goes on into the square root.
    if (d <= 0) return bl_fail(BL_STATUS_NOT_POSITIVE_DEFINITE, false);
    if (f.next[k] >= f.room[k + 1]) return bl_fail(BL_STATUS_INVALID, false);
    const bl_index p = f.next[k]++;
    Li[p] = k;
    Lx[p] = std::sqrt(d);
    return true;
}

// An analysis of a pattern that contains A's reserves room A's factor may not fill; closing the gaps
// keeps unwritten slots out of L. With the analysis of A itself every column is full and L stays as
// laid out by col_starts.
void close_gaps(bl_matrix* L, const bl_index* next, const bl_index* room) {
    const bl_index n = L->cols;
    bool full = true;
    for (bl_index j = 0; j < n && full; ++j) full = next[j] == room[j + 1];
    if (full) {
        L->colptr[n] = room[n];
        return;
    }
    bl_index nz = 0;
    for (bl_index j = 0; j < n; ++j) {
        const bl_index start = L->colptr[j];
        L->colptr[j] = nz;
        for (bl_index p = start; p < next[j]; ++p, ++nz) {
            L->rowind[nz] = L->rowind[p];
            L->values[nz] = L->values[p];
        }
    }
    L->colptr[n] = nz;
    // A failed trim leaves a larger capacity, which is still a valid matrix.
    bl_matrix_resize(L, 0);
}

}  // namespace

extern "C" {

bl_index bl_row_pattern(const bl_matrix* A, bl_index k, const bl_index* parent, bl_index* s, bl_index* w) {
    if (!A || A->triplet_nnz != -1 || !parent || !s || !w) return bl_fail(BL_STATUS_INVALID, -1);
    const bl_index n = A->cols;
    if (k < 0 || k >= n) return bl_fail(BL_STATUS_INVALID, -1);
    const bl_index* Ap = A->colptr;
    const bl_index* Ai = A->rowind;
    TreeGraph tree{parent, w, k};
    bl_index top = n;
    tree.mark(k);
    // The searches from the upper entries of column k: each walk lands in front of those before it,
    // in the order it climbed.
    for (bl_index p = Ap[k]; p < Ap[k + 1] && !tree.foreign; ++p) {
        const bl_index i = Ai[p];
        if (i < 0 || i >= n) {
            tree.foreign = true;
            break;
        }
        if (i <= k && !tree.marked(i)) top = bl_detail::depth_first(tree, i, top, s);
    }
    unmark_all(w, s, top, n, k);
    return tree.foreign ? bl_fail(BL_STATUS_INVALID, -1) : top;
}

bl_factors* bl_cholesky_factor(const bl_matrix* A, const bl_analysis* S) {
    if (!A || A->triplet_nnz != -1 || !A->values || !S || S->kind != BL_KIND_CHOLESKY || !S->col_starts ||
        !S->tree_parent)
        return bl_fail(BL_STATUS_INVALID, nullptr);
    // The analysis' arrays have the order it was made for; another order would index past them.
    if (A->rows != S->rows || A->cols != S->cols) return bl_fail(BL_STATUS_INVALID, nullptr);
    return bl_supernodal_pays(S) ? bl_cholesky_factor_supernodal(A, S) : bl_cholesky_factor_columns(A, S);
}

}  // extern "C"

bl_factors* bl_cholesky_factor_columns(const bl_matrix* A, const bl_analysis* S) {
    const bl_index n = A->cols;
    bl_factors* N = bl_zero_array<bl_factors>(1);
    bl_index* c = bl_array<bl_index>(2 * n);
    double* x = bl_array<double>(n);
    bl_matrix* temporary = S->perm_inv ? bl_symmetric_permute(A, S->perm_inv, 1) : nullptr;
    const bl_matrix* C = S->perm_inv ? temporary : A;
    if (!N || !c || !x || !C) return bl_finish_factors(N, temporary, c, x, 0);

    N->lower = bl_matrix_new(n, n, S->col_starts[n], 1, 0);
    if (!N->lower) return bl_finish_factors(N, temporary, c, x, 0);
    N->kind = BL_KIND_CHOLESKY;
    N->method = BL_METHOD_COLUMNS;
    bl_matrix* L = N->lower;
    for (bl_index j = 0; j < n; ++j) L->colptr[j] = c[j] = S->col_starts[j];

    const UpLooking f{C, S->tree_parent, S->col_starts, L, c, c + n, x};
    bl_progress_meter progress(bl_analysis_flops(S));
    for (bl_index k = 0; k < n; ++k) {
        const double count = S->col_starts[k + 1] - S->col_starts[k];
        if (!factor_row(f, k) || !progress.add(count * count)) {
            progress.interrupted();
            return bl_finish_factors(N, temporary, c, x, 0);
        }
    }
    close_gaps(L, c, S->col_starts);
    return bl_finish_factors(N, temporary, c, x, 1);
}
