// Up-looking numeric Cholesky factorization and the row patterns it reads off the elimination tree.
#include <cmath>

#include "brellis.h"
#include "core/status.h"
#include "cholesky/supernodal.h"
#include "core/progress.h"

namespace {

// Flip marking: v >= 0 is marked by storing -v-2, and the same map unmarks it.
inline void flip(bl_index* w, bl_index i) { w[i] = -w[i] - 2; }

// Unmarks every node a pattern search marked: the finished paths in s[top .. n-1], the path still
// being walked in s[0 .. len-1] when the search stops part-way, and k.
void unmark_all(bl_index* s, bl_index top, bl_index n, bl_index len, bl_index* w, bl_index k) {
    for (bl_index p = top; p < n; ++p) flip(w, s[p]);
    for (bl_index p = 0; p < len; ++p) flip(w, s[p]);
    flip(w, k);
}

// ---- Factorization phases ---------------------------------------------------------------------------

struct UpLooking {
    const bl_matrix* C;      // upper triangle of P*A*P' (or A itself), with values
    const bl_index* parent;  // elimination tree
    const bl_index* room;    // col_starts: column j of L may use positions room[j] .. room[j+1]-1
    bl_matrix* L;
    bl_index* next;          // next free position of each column of L; also the pattern marks
    bl_index* stack;         // receives the pattern of the current row
    double* x;               // dense accumulator of the current row, kept zero outside it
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

bl_index bl_row_pattern(const bl_matrix* A, bl_index k, const bl_index* parent, bl_index* s,
                        bl_index* w) {
    if (!A || A->triplet_nnz != -1 || !parent || !s || !w) return bl_fail(BL_STATUS_INVALID, -1);
    const bl_index n = A->cols;
    if (k < 0 || k >= n) return bl_fail(BL_STATUS_INVALID, -1);
    const bl_index* Ap = A->colptr;
    const bl_index* Ai = A->rowind;
    bl_index top = n;
    flip(w, k);
    for (bl_index p = Ap[k]; p < Ap[k + 1]; ++p) {
        bl_index i = Ai[p];
        if (i < 0 || i >= n) {
            unmark_all(s, top, n, 0, w, k);
            return bl_fail(BL_STATUS_INVALID, -1);
        }
        if (i > k) continue;
        bl_index len = 0;
        // In the tree of this matrix every walk climbs through nodes below k until it meets a
        // marked one; leaving that range means the tree belongs to another matrix.
        while (w[i] >= 0) {
            s[len++] = i;
            flip(w, i);
            i = parent[i];
            if (i < 0 || i > k) {
                unmark_all(s, top, n, len, w, k);
                return bl_fail(BL_STATUS_INVALID, -1);
            }
        }
        while (len > 0) s[--top] = s[--len];
    }
    unmark_all(s, top, n, 0, w, k);
    return top;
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
    bl_factors* N = static_cast<bl_factors*>(bl_mem_zero_alloc(1, sizeof(bl_factors)));
    bl_index* c = static_cast<bl_index*>(bl_mem_alloc(2 * n, sizeof(bl_index)));
    double* x = static_cast<double*>(bl_mem_alloc(n, sizeof(double)));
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
