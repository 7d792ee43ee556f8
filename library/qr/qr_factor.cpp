// Left-looking sparse Householder QR factorization on the structure predicted by the QR analysis.
#include <cmath>
#include <cstdint>

#include "brellis.h"
#include "core/arrays.h"
#include "core/progress.h"
#include "core/status.h"

namespace {

// The analysis holds its exact counts as doubles; anything outside the index range (or a NaN) is
// brought into range before conversion, and the capacity checks below refuse what then does not fit.
bl_index exact_capacity(double count) {
    if (!(count > 0)) return 0;
    if (count >= static_cast<double>(BL_INDEX_MAX)) return BL_INDEX_MAX;
    return static_cast<bl_index>(count);
}

// The analysis' arrays are sized by the matrix it was made for, so that must be A's size; a pattern
// of that size other than A's is caught by range checks on every index read from the analysis.
bool analysis_fits(const bl_matrix* A, const bl_analysis* S) {
    if (S->kind != BL_KIND_QR || !S->perm_inv || !S->leftmost_col || !S->tree_parent) return false;
    return A->rows == S->rows && A->cols == S->cols;
}

struct LeftLooking {
    const bl_matrix* A;
    const bl_analysis* S;
    bl_matrix* V;
    bl_matrix* R;
    double* betas;
    bl_index* w;  // marks of tree nodes and rows: the last column that reached them
    bl_index* s;  // stack of the nodes reached in the current column
    double* x;    // dense accumulator, zero between columns
    bl_index vnz;
    bl_index rnz;
};

bool append(bl_matrix* F, bl_index* nz, bl_index row) {
    if (*nz >= F->nzmax) return false;  // more entries than the analysis counted
    F->rowind[(*nz)++] = row;
    return true;
}

// Walks the tree from the leftmost column of row r up to the first node already reached in column
// k, and stacks the new path above the earlier ones so that every node stays before its ancestors.
bool reach_from_row(LeftLooking& f, bl_index k, bl_index r, bl_index* top) {
    const bl_index n = f.A->cols;
    const bl_index* parent = f.S->tree_parent;
    bl_index i = f.S->leftmost_col[r];
    bl_index len = 0;
    for (;;) {
        // Reaching a root (or an index outside the tree) before the mark of k: the tree is not A's.
        if (i < 0 || i >= n) return false;
        if (f.w[i] == k) break;
        f.s[len++] = i;
        f.w[i] = k;
        i = parent[i];
    }
    while (len > 0) f.s[--(*top)] = f.s[--len];
    return true;
}

// Scatters column col of A into x at the analysis' row positions, collects the rows below the
// diagonal for V and the tree nodes for R.
bool scatter_column(LeftLooking& f, bl_index k, bl_index col, bl_index* top) {
    const bl_index m = f.A->rows;
    const bl_index m2 = f.S->rows_ext;
    const bl_index* Ap = f.A->colptr;
    for (bl_index p = Ap[col]; p < Ap[col + 1]; ++p) {
        const bl_index r = f.A->rowind[p];
        if (r < 0 || r >= m) return false;
        if (!reach_from_row(f, k, r, top)) return false;
        const bl_index i = f.S->perm_inv[r];
        if (i < 0 || i >= m2) return false;
        f.x[i] = f.A->values[p];  // a repeated row overwrites
        if (i > k && f.w[i] < k) {
            if (!append(f.V, &f.vnz, i)) return false;
            f.w[i] = k;
        }
    }
    return true;
}

// The rows of V's column j not yet in column k; their number must fit before the merge appends them.
bl_index new_rows(const bl_matrix* V, bl_index j, const bl_index* w, bl_index k) {
    bl_index count = 0;
    for (bl_index p = V->colptr[j]; p < V->colptr[j + 1]; ++p)
        if (w[V->rowind[p]] < k) ++count;
    return count;
}

// Applies the earlier reflections in stack order, moving their rows of x into R's column k, and
// merges the pattern of each child's reflection into V's column k.
bool apply_reflections(LeftLooking& f, bl_index k, bl_index top) {
    const bl_index n = f.A->cols;
    for (bl_index t = top; t < n; ++t) {
        const bl_index j = f.s[t];
        bl_householder_apply(f.V, j, f.betas[j], f.x);
        if (!append(f.R, &f.rnz, j)) return false;
        f.R->values[f.rnz - 1] = f.x[j];
        f.x[j] = 0;
        if (f.S->tree_parent[j] == k) {
            if (static_cast<int64_t>(f.vnz) + new_rows(f.V, j, f.w, k) > f.V->nzmax) return false;
            f.vnz = bl_scatter_column(f.V, j, 0, f.w, nullptr, k, f.V, f.vnz);
        }
    }
    return true;
}

// Column k of V and R: the pivot row first in V, the diagonal of R last.
bool factor_column(LeftLooking& f, bl_index k) {
    const bl_index n = f.A->cols;
    f.R->colptr[k] = f.rnz;
    f.V->colptr[k] = f.vnz;
    const bl_index p1 = f.vnz;
    f.w[k] = k;
    if (!append(f.V, &f.vnz, k)) return false;

    const bl_index col = f.S->col_order ? f.S->col_order[k] : k;
    if (col < 0 || col >= n) return false;
    bl_index top = n;
    if (!scatter_column(f, k, col, &top)) return false;
    if (!apply_reflections(f, k, top)) return false;

    // The column of V is complete once its children are merged; its rows are gathered from x,
    // which is left zero for the next column.
    for (bl_index p = p1; p < f.vnz; ++p) {
        const bl_index i = f.V->rowind[p];
        f.V->values[p] = f.x[i];
        f.x[i] = 0;
    }
    if (!append(f.R, &f.rnz, k)) return false;
    f.R->values[f.rnz - 1] = bl_householder(f.V->values + p1, f.betas + k, f.vnz - p1);
    return true;
}

}  // namespace

extern "C" {

bl_factors* bl_qr_factor(const bl_matrix* A, const bl_analysis* S) {
    // A pattern has nothing to factor, and an analysis of another kind or size must not lead the
    // factorization outside its arrays.
    if (!A || A->triplet_nnz != -1 || !A->values || !S || !analysis_fits(A, S))
        return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index n = A->cols;
    const bl_index m2 = S->rows_ext;
    if (static_cast<int64_t>(m2) + n > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    bl_index* w = bl_array<bl_index>(m2 + n);
    double* x = bl_array<double>(m2);
    bl_factors* N = bl_zero_array<bl_factors>(1);
    if (!w || !x || !N) return bl_finish_factors(N, nullptr, w, x, 0);

    N->lower = bl_matrix_new(m2, n, exact_capacity(S->nnz_l), 1, 0);
    N->upper = bl_matrix_new(m2, n, exact_capacity(S->nnz_u), 1, 0);
    N->betas = bl_array<double>(n);
    if (!N->lower || !N->upper || !N->betas) return bl_finish_factors(N, nullptr, w, x, 0);
    N->kind = BL_KIND_QR;

    LeftLooking f{A, S, N->lower, N->upper, N->betas, w, w + m2, x, 0, 0};
    for (bl_index i = 0; i < m2; ++i) {
        x[i] = 0;
        w[i] = -1;
    }
    bl_progress_meter progress(n);
    for (bl_index k = 0; k < n; ++k) {
        // A column fails only where the analysis does not describe A.
        if (!factor_column(f, k)) return bl_fail(BL_STATUS_INVALID, bl_finish_factors(N, nullptr, w, x, 0));
        if (!progress.add(1)) return bl_fail(BL_STATUS_INTERRUPTED, bl_finish_factors(N, nullptr, w, x, 0));
    }
    f.R->colptr[n] = f.rnz;
    f.V->colptr[n] = f.vnz;
    return bl_finish_factors(N, nullptr, w, x, 1);
}

}  // extern "C"
