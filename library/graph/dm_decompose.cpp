// Coarse and fine block triangular decomposition of a pattern from a maximum matching.
#include "brellis.h"
#include "core/status.h"

namespace {

// Marks of the alternating searches, kept in the result's bound arrays while they run.
constexpr bl_index unvisited = -1;
constexpr bl_index from_unmatched_cols = 1;
constexpr bl_index from_unmatched_rows = 3;

// Splits rows and columns into the coarse sets and lays them out in row_perm and col_perm.
// Returns false only when the matching or the transpose of the second search cannot be made.
bool coarse_decomposition(const bl_matrix* A, bl_index seed, bl_blocks* D) {
    const bl_index m = A->rows, n = A->cols;
    bl_index* match = bl_max_transversal(A, seed);
    if (!match) return false;
    const bl_index* col_of_row = match;
    const bl_index* row_of_col = match + m;
    bl_index* col_marks = D->col_bounds;
    bl_index* row_marks = D->row_bounds;
    for (bl_index j = 0; j < n; ++j) col_marks[j] = unvisited;
    for (bl_index i = 0; i < m; ++i) row_marks[i] = unvisited;
    // The first search runs on A itself and makes no transpose, so it cannot fail.
    bl_dm_bfs(A, n, row_marks, col_marks, D->col_perm, row_of_col, col_of_row, from_unmatched_cols);
    if (!bl_dm_bfs(A, m, col_marks, row_marks, D->row_perm, col_of_row, row_of_col, from_unmatched_rows)) {
        bl_mem_release(match);
        return false;
    }
    bl_dm_collect_unmatched(n, col_marks, D->col_perm, D->coarse_cols, 0);
    bl_dm_collect_matched(n, col_marks, row_of_col, D->row_perm, D->col_perm, D->coarse_cols, D->coarse_rows,
                          1, from_unmatched_cols);
    bl_dm_collect_matched(n, col_marks, row_of_col, D->row_perm, D->col_perm, D->coarse_cols, D->coarse_rows,
                          2, unvisited);
    bl_dm_collect_matched(n, col_marks, row_of_col, D->row_perm, D->col_perm, D->coarse_cols, D->coarse_rows,
                          3, from_unmatched_rows);
    bl_dm_collect_unmatched(m, row_marks, D->row_perm, D->coarse_rows, 3);
    bl_mem_release(match);
    return true;
}

// The square block A(R2, C2) as a pattern of its own, its matched entries on the diagonal; null when
// the permuted copy cannot be made.
bl_matrix* square_part(const bl_matrix* A, bl_blocks* D) {
    const bl_index m = A->rows;
    bl_index* pinv = bl_invert_perm(D->row_perm, m);
    if (!pinv) return nullptr;
    bl_matrix* C = bl_matrix_permute(A, pinv, D->col_perm, 0);
    bl_mem_release(pinv);
    if (!C) return nullptr;
    const bl_index first_col = D->coarse_cols[2];
    const bl_index nc = D->coarse_cols[3] - first_col;
    if (first_col > 0)
        for (bl_index j = first_col; j <= D->coarse_cols[3]; ++j) C->colptr[j - first_col] = C->colptr[j];
    C->cols = nc;
    const bl_index first_row = D->coarse_rows[1];
    if (D->coarse_rows[2] - first_row < m) {
        // A failed trim after the filter leaves a larger capacity and the same entries: harmless here.
        bl_filter_entries(C, bl_keep_row_range, D->coarse_rows);
        if (first_row > 0)
            for (bl_index p = 0; p < C->colptr[nc]; ++p) C->rowind[p] -= first_row;
    }
    C->rows = nc;
    return C;
}

// Orders C2 and R2 by the components of the square part and writes the fine block boundaries.
void combine(bl_blocks* D, const bl_blocks* S, bl_index m, bl_index n) {
    const bl_index* ps = S->row_perm;
    const bl_index* rs = S->row_bounds;
    const bl_index first_col = D->coarse_cols[2];
    const bl_index first_row = D->coarse_rows[1];
    const bl_index nc = D->coarse_cols[3] - first_col;
    bl_index* col_temp = D->col_bounds;
    bl_index* row_temp = D->row_bounds;
    for (bl_index k = 0; k < nc; ++k) col_temp[k] = D->col_perm[first_col + ps[k]];
    for (bl_index k = 0; k < nc; ++k) D->col_perm[first_col + k] = col_temp[k];
    for (bl_index k = 0; k < nc; ++k) row_temp[k] = D->row_perm[first_row + ps[k]];
    for (bl_index k = 0; k < nc; ++k) D->row_perm[first_row + k] = row_temp[k];

    bl_index b = 0;
    D->row_bounds[0] = D->col_bounds[0] = 0;
    // The underdetermined block, when there is one, is block 0 and ends where the square part begins.
    if (first_col > 0) b = 1;
    for (bl_index k = 0; k < S->block_count; ++k, ++b) {
        D->row_bounds[b] = rs[k] + first_row;
        D->col_bounds[b] = rs[k] + first_col;
    }
    if (D->coarse_rows[2] < m) {
        D->row_bounds[b] = D->coarse_rows[2];
        D->col_bounds[b] = D->coarse_cols[3];
        ++b;
    }
    D->row_bounds[b] = m;
    D->col_bounds[b] = n;
    D->block_count = b;
}

}  // namespace

extern "C" {

int bl_dm_bfs(const bl_matrix* A, bl_index count, bl_index* reached_marks, bl_index* start_marks,
              bl_index* queue, const bl_index* start_match, const bl_index* reached_match, bl_index mark) {
    if (!A || A->triplet_nnz != -1 || !reached_marks || !start_marks || !queue || !start_match ||
        !reached_match)
        return bl_fail(BL_STATUS_INVALID, 0);
    bl_index tail = 0;
    for (bl_index j = 0; j < count; ++j) {
        if (start_match[j] >= 0) continue;
        start_marks[j] = 0;
        queue[tail++] = j;
    }
    if (tail == 0) return 1;
    bl_matrix* AT = nullptr;
    if (mark != from_unmatched_cols) {
        AT = bl_matrix_transpose(A, 0);
        if (!AT) return 0;
    }
    const bl_matrix* G = AT ? AT : A;
    // Every line reached from an unmatched one is matched (else the matching would not be maximum),
    // so reached_match always names a line of the start side.
    for (bl_index head = 0; head < tail; ++head) {
        const bl_index j = queue[head];
        for (bl_index p = G->colptr[j]; p < G->colptr[j + 1]; ++p) {
            const bl_index i = G->rowind[p];
            if (reached_marks[i] >= 0) continue;
            reached_marks[i] = mark;
            const bl_index j2 = reached_match[i];
            if (start_marks[j2] >= 0) continue;
            start_marks[j2] = mark;
            queue[tail++] = j2;
        }
    }
    bl_matrix_delete(AT);
    return 1;
}

void bl_dm_collect_matched(bl_index n, const bl_index* col_marks, const bl_index* row_of_col,
                           bl_index* row_perm, bl_index* col_perm, bl_index* coarse_cols,
                           bl_index* coarse_rows, bl_index s, bl_index mark) {
    if (!col_marks || !row_of_col || !row_perm || !col_perm || !coarse_cols || !coarse_rows) return;
    bl_index kc = coarse_cols[s];
    bl_index kr = coarse_rows[s - 1];
    for (bl_index j = 0; j < n; ++j) {
        if (col_marks[j] != mark) continue;
        row_perm[kr++] = row_of_col[j];
        col_perm[kc++] = j;
    }
    coarse_cols[s + 1] = kc;
    coarse_rows[s] = kr;
}

void bl_dm_collect_unmatched(bl_index count, const bl_index* marks, bl_index* perm, bl_index* bounds,
                             bl_index s) {
    if (!marks || !perm || !bounds) return;
    bl_index k = bounds[s];
    for (bl_index i = 0; i < count; ++i)
        if (marks[i] == 0) perm[k++] = i;
    bounds[s + 1] = k;
}

int bl_keep_row_range(bl_index i, bl_index j, double a, void* other) {
    (void)j;
    (void)a;
    const bl_index* coarse_rows = static_cast<const bl_index*>(other);
    return coarse_rows && coarse_rows[1] <= i && i < coarse_rows[2];
}

bl_blocks* bl_dm_decompose(const bl_matrix* A, bl_index seed) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_blocks* D = bl_blocks_new(A->rows, A->cols);
    if (!D) return nullptr;
    if (!coarse_decomposition(A, seed, D)) return bl_finish_blocks(D, nullptr, nullptr, 0);
    bl_matrix* C = square_part(A, D);
    if (!C) return bl_finish_blocks(D, nullptr, nullptr, 0);
    bl_blocks* S = bl_strong_components(C);
    if (!S) return bl_finish_blocks(D, C, nullptr, 0);
    combine(D, S, A->rows, A->cols);
    bl_blocks_delete(S);
    return bl_finish_blocks(D, C, nullptr, 1);
}

}  // extern "C"
