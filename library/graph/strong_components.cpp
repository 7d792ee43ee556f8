// Strongly connected components of the graph of a square matrix, grouped for block upper triangular form.
#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"
#include "graph/pointer_marks.h"

namespace {

// Marks are flipped column pointers, so a searched matrix needs no separate visited array.
using bl_detail::flip;
using bl_detail::is_marked;

// First pass: order[0 .. n-1] receives every node, the one finished last at order[0].
void finishing_order(bl_matrix* A, bl_index* order, bl_index* positions) {
    const bl_index n = A->cols;
    bl_index top = n;
    for (bl_index i = 0; i < n; ++i)
        if (!is_marked(A->colptr, i)) top = bl_depth_first(i, A, top, order, positions, nullptr);
    for (bl_index i = 0; i < n; ++i) A->colptr[i] = flip(A->colptr[i]);
}

// Second pass over the transpose in decreasing finishing time: each search tree is one component.
// row_perm fills from its end, so the first component found, which no other component reaches in A's
// graph, is placed last; that order is what makes the permuted matrix block upper triangular.
bl_index collect_components(bl_matrix* AT, const bl_index* order, bl_index* row_perm, bl_index* row_bounds,
                            bl_index* positions) {
    const bl_index n = AT->cols;
    bl_index top = n;
    bl_index slot = n;
    for (bl_index k = 0; k < n; ++k) {
        const bl_index i = order[k];
        if (is_marked(AT->colptr, i)) continue;
        row_bounds[slot--] = top;
        top = bl_depth_first(i, AT, top, row_perm, positions, nullptr);
    }
    row_bounds[slot] = 0;
    for (bl_index k = slot; k <= n; ++k) row_bounds[k - slot] = row_bounds[k];
    return n - slot;
}

// A counting sort by component number puts every component's nodes in increasing order.
void sort_within_components(bl_blocks* D, bl_index n, bl_index* component, bl_index* cursor) {
    for (bl_index b = 0; b < D->block_count; ++b)
        for (bl_index k = D->row_bounds[b]; k < D->row_bounds[b + 1]; ++k) component[D->row_perm[k]] = b;
    for (bl_index b = 0; b <= D->block_count; ++b) cursor[b] = D->row_bounds[b];
    for (bl_index i = 0; i < n; ++i) D->row_perm[cursor[component[i]]++] = i;
}

}  // namespace

extern "C" {

bl_blocks* bl_strong_components(bl_matrix* A) {
    if (!A || A->triplet_nnz != -1 || A->rows != A->cols) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index n = A->cols;
    if (n > (BL_INDEX_MAX - 1) / 2)
        return bl_fail(BL_STATUS_TOO_LARGE, nullptr);  // the workspace of 2n+1 must be countable
    bl_blocks* D = bl_blocks_new(n, 0);
    bl_matrix* AT = bl_matrix_transpose(A, 0);
    bl_index* work = bl_array<bl_index>(2 * n + 1);
    // Nothing is marked before all three exist, so a failure leaves A untouched.
    if (!D || !AT || !work) return bl_finish_blocks(D, AT, work, 0);
    bl_index* order = work;
    bl_index* positions = work + n;
    finishing_order(A, order, positions);
    D->block_count = collect_components(AT, order, D->row_perm, D->row_bounds, positions);
    sort_within_components(D, n, order, positions);
    return bl_finish_blocks(D, AT, work, 1);
}

}  // extern "C"
