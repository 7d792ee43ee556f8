// Elimination tree of a matrix (or of A'A without forming it), postorder of a forest, tree search.
#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"

extern "C" {

bl_index* bl_elimination_tree(const bl_matrix* A, int ata) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index m = A->rows, n = A->cols;
    if (ata && m > BL_INDEX_MAX - n)
        return bl_fail(BL_STATUS_TOO_LARGE, nullptr);  // the workspace size would not be countable
    bl_index* parent = bl_array<bl_index>(n);
    bl_index* w = bl_array<bl_index>(n + (ata ? m : 0));
    if (!parent || !w) return bl_finish_index(parent, nullptr, w, 0);
    bl_index* ancestor = w;
    // For A'A two columns are joined when they share a row: each row remembers the last column met.
    bl_index* previous_column = w + n;
    if (ata)
        for (bl_index r = 0; r < m; ++r) previous_column[r] = -1;
    for (bl_index k = 0; k < n; ++k) {
        parent[k] = -1;
        ancestor[k] = -1;
        for (bl_index p = A->colptr[k]; p < A->colptr[k + 1]; ++p) {
            const bl_index r = A->rowind[p];
            bl_index i = ata ? previous_column[r] : r;
            // Walk to the current root of i's tree, pointing every node passed straight at k.
            while (i != -1 && i < k) {
                const bl_index inext = ancestor[i];
                ancestor[i] = k;
                if (inext == -1) parent[i] = k;
                i = inext;
            }
            if (ata) previous_column[r] = k;
        }
    }
    return bl_finish_index(parent, nullptr, w, 1);
}

bl_index* bl_postorder(const bl_index* parent, bl_index n) {
    if (!parent) return bl_fail(BL_STATUS_INVALID, nullptr);
    if (n > BL_INDEX_MAX / 3)
        return bl_fail(BL_STATUS_TOO_LARGE, nullptr);  // the workspace size would not be countable
    bl_index* post = bl_array<bl_index>(n);
    bl_index* w = bl_array<bl_index>(3 * n);
    if (!post || !w) return bl_finish_index(post, nullptr, w, 0);
    bl_index* head = w;
    bl_index* next = w + n;
    bl_index* stack = w + 2 * n;
    for (bl_index j = 0; j < n; ++j) head[j] = -1;
    // Pushing children from the highest number down leaves every child list in increasing order.
    for (bl_index j = n - 1; j >= 0; --j) {
        if (parent[j] == -1) continue;
        next[j] = head[parent[j]];
        head[parent[j]] = j;
    }
    bl_index k = 0;
    for (bl_index j = 0; j < n; ++j)
        if (parent[j] == -1) k = bl_tree_dfs(j, k, head, next, post, stack);
    return bl_finish_index(post, nullptr, w, 1);
}

bl_index bl_tree_dfs(bl_index j, bl_index k, bl_index* head, const bl_index* next, bl_index* post,
                     bl_index* stack) {
    if (!head || !next || !post || !stack) return bl_fail(BL_STATUS_INVALID, -1);
    // The stack holds the path from j to the node being visited; a node is placed once its child
    // list has been used up, so it follows all of its descendants.
    bl_index top = 0;
    stack[0] = j;
    while (top >= 0) {
        const bl_index p = stack[top];
        const bl_index i = head[p];
        if (i == -1) {
            --top;
            post[k++] = p;
        } else {
            head[p] = next[i];
            stack[++top] = i;
        }
    }
    return k;
}

}  // extern "C"
