// The pattern of A(q, q) + A(q, q)', in one pass over A and its transpose.
#include "graph/sum_pattern.h"

#include "core/arrays.h"
#include "core/status.h"

// Merges column q[k] of A and then of AT into column k of the result, renumbering rows through
// qinv and dropping repeats with one mark array.
bl_matrix* bl_sum_pattern(const bl_matrix* A, const bl_matrix* AT, const bl_index* q, const bl_index* qinv,
                          int64_t spare, bool skip_diagonal) {
    const bl_index n = A->cols;
    const int64_t both = static_cast<int64_t>(A->colptr[n]) + AT->colptr[n];
    // Both entry counts together bound the pattern, so the writes below need no capacity check.
    if (both > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    const int64_t room = both + spare;
    bl_matrix* M = bl_matrix_new(n, n, static_cast<bl_index>(room > BL_INDEX_MAX ? both : room), 0, 0);
    bl_index* mark = bl_zero_array<bl_index>(n);
    if (!M || !mark) {
        bl_mem_release(mark);
        return bl_matrix_delete(M);
    }
    bl_index nz = 0;
    for (bl_index k = 0; k < n; ++k) {
        M->colptr[k] = nz;
        // Marks hold k + 1, so the zeroed array means unseen and needs no clearing between
        // columns; marking k beforehand makes the test below drop the diagonal.
        if (skip_diagonal) mark[k] = k + 1;
        const bl_index v = q ? q[k] : k;
        const bl_matrix* parts[2] = {A, AT};
        for (const bl_matrix* X : parts)
            for (bl_index p = X->colptr[v]; p < X->colptr[v + 1]; ++p) {
                const bl_index r = qinv ? qinv[X->rowind[p]] : X->rowind[p];
                if (mark[r] == k + 1) continue;
                mark[r] = k + 1;
                M->rowind[nz++] = r;
            }
    }
    M->colptr[n] = nz;
    bl_mem_release(mark);
    return M;
}
