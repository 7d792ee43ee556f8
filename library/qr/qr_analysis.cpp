// Symbolic analysis for QR: the tree of A'A, the row permutation and the exact entry counts of V and R.
#include <cstdint>

#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"
#include "qr/column_analysis.h"

namespace {

// ---- Row counts phases ------------------------------------------------------------------------------

// The queues of rows waiting for a pivot position, one queue per column of the tree.
struct RowQueues {
    bl_index* next;   // m links, one per row
    bl_index* head;   // n first rows
    bl_index* tail;   // n last rows
    bl_index* count;  // n queue lengths
};

// Running the columns backwards lets the last write, the smallest column, win for every row.
void find_leftmost_columns(const bl_matrix* C, bl_index* leftmost) {
    for (bl_index i = 0; i < C->rows; ++i) leftmost[i] = -1;
    for (bl_index k = C->cols - 1; k >= 0; --k)
        for (bl_index p = C->colptr[k]; p < C->colptr[k + 1]; ++p) leftmost[C->rowind[p]] = k;
}

// Pushing the rows in decreasing order at the front leaves every queue in increasing row order.
void fill_queues(bl_index m, const bl_index* leftmost, bl_index* perm_inv, const RowQueues& q) {
    for (bl_index i = m - 1; i >= 0; --i) {
        perm_inv[i] = -1;
        const bl_index k = leftmost[i];
        if (k == -1) continue;
        if (q.count[k] == 0) q.tail[k] = i;
        q.count[k]++;
        q.next[i] = q.head[k];
        q.head[k] = i;
    }
}

// Each column takes the first row of its queue as pivot, inventing a fictitious row when the queue
// is empty, and hands the rest of its queue to its parent: those rows become entries of V there.
void assign_pivot_rows(bl_index n, const bl_index* parent, const RowQueues& q, bl_analysis* S) {
    bl_index* perm_inv = S->perm_inv;
    for (bl_index k = 0; k < n; ++k) {
        bl_index i = q.head[k];
        S->nnz_l++;
        if (i < 0) i = S->rows_ext++;
        perm_inv[i] = k;
        if (--q.count[k] <= 0) continue;
        S->nnz_l += q.count[k];
        const bl_index pa = parent[k];
        if (pa == -1) continue;
        if (q.count[pa] == 0) q.tail[pa] = q.tail[k];
        q.next[q.tail[k]] = q.head[pa];
        q.head[pa] = q.next[i];
        q.count[pa] += q.count[k];
    }
}

// Empty rows and the rows left in the queues of roots go after all pivot rows, in row order.
void number_remaining_rows(bl_index m, bl_index n, bl_index* perm_inv) {
    bl_index k = n;
    for (bl_index i = 0; i < m; ++i)
        if (perm_inv[i] < 0) perm_inv[i] = k++;
}

// ---- Analysis phases --------------------------------------------------------------------------------

// The tree of C'C, the counts of its Cholesky factor (the rows of R) and the row analysis, for C the
// pattern of A with its columns in the order of S (A itself for the natural order). Each step runs
// only when the ones before it succeeded.
bool qr_structure(const bl_matrix* A, bl_analysis* S) {
    const bl_index n = A->cols;
    bl_matrix* permuted = S->col_order ? bl_matrix_permute(A, nullptr, S->col_order, 0) : nullptr;
    const bl_matrix* C = S->col_order ? permuted : A;
    if (C) S->tree_parent = bl_elimination_tree(C, 1);
    bl_index* post = S->tree_parent ? bl_postorder(S->tree_parent, n) : nullptr;
    if (post) S->col_starts = bl_column_counts(C, S->tree_parent, post, 1);
    bl_mem_release(post);
    const bool ok = C && S->tree_parent && S->col_starts && bl_qr_row_counts(C, S);
    if (ok) {
        S->nnz_u = 0;
        for (bl_index k = 0; k < n; ++k) S->nnz_u += S->col_starts[k];
    }
    bl_matrix_delete(permuted);
    return ok;
}

// The QR structure once S holds its column order; a failure frees S.
bl_analysis* finish_qr(const bl_matrix* A, bl_analysis* S) {
    if (!S) return nullptr;
    return qr_structure(A, S) ? S : bl_analysis_delete(S);
}

}  // namespace

extern "C" {

int bl_qr_row_counts(const bl_matrix* C, bl_analysis* S) {
    if (!C || C->triplet_nnz != -1 || !S || S->kind != BL_KIND_QR || !S->tree_parent)
        return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index m = C->rows, n = C->cols;
    // Row positions run up to m + n (every column may need a fictitious row) and the queues take
    // m + 3n indices; sizes beyond the index range would be served as one element.
    if (static_cast<int64_t>(m) + 3 * static_cast<int64_t>(n) > BL_INDEX_MAX)
        return bl_fail(BL_STATUS_TOO_LARGE, 0);
    // A record already holding row arrays would leak them when they are replaced.
    bl_mem_release(S->perm_inv);
    bl_mem_release(S->leftmost_col);
    S->perm_inv = bl_array<bl_index>(m + n);
    S->leftmost_col = bl_array<bl_index>(m);
    bl_index* w = bl_array<bl_index>(m + 3 * n);
    if (!S->perm_inv || !w || !S->leftmost_col) {
        bl_mem_release(w);
        return 0;
    }
    const RowQueues queues{w, w + m, w + m + n, w + m + 2 * n};
    for (bl_index k = 0; k < n; ++k) {
        queues.head[k] = -1;
        queues.tail[k] = -1;
        queues.count[k] = 0;
    }
    find_leftmost_columns(C, S->leftmost_col);
    fill_queues(m, S->leftmost_col, S->perm_inv, queues);
    S->nnz_l = 0;
    S->rows_ext = m;
    assign_pivot_rows(n, S->tree_parent, queues, S);
    number_remaining_rows(m, n, S->perm_inv);
    bl_mem_release(w);
    return 1;
}

bl_analysis* bl_qr_analyze(bl_index order, const bl_matrix* A, int qr) {
    return qr ? finish_qr(A, bl_column_analysis(order, A, BL_KIND_QR)) : bl_lu_analyze(order, A);
}

bl_analysis* bl_qr_analyze_perm(const bl_matrix* A, const bl_index* q) {
    return finish_qr(A, bl_column_analysis_perm(A, q, BL_KIND_QR));
}

}  // extern "C"
