// Column counts of a Cholesky factor (of A or of A'A) from the pattern, its elimination tree and postorder.
#include <cstdint>

#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"
#include "graph/symmetric_counts.h"

namespace {

// bl_leaf_test without the argument checks, for the loop over every entry.
inline bl_index leaf_test(bl_index i, bl_index j, const bl_index* first, bl_index* maxfirst,
                          bl_index* prevleaf, bl_index* ancestor, int* jleaf) {
    *jleaf = 0;
    if (i <= j || first[j] <= maxfirst[i]) return -1;
    maxfirst[i] = first[j];
    const bl_index jprev = prevleaf[i];
    prevleaf[i] = j;
    if (jprev == -1) {
        *jleaf = 1;
        return i;
    }
    *jleaf = 2;
    bl_index q = jprev;
    while (q != ancestor[q]) q = ancestor[q];
    for (bl_index s = jprev; s != q;) {
        const bl_index up = ancestor[s];
        ancestor[s] = q;
        s = up;
    }
    return q;
}

// Parts of the one workspace block, each n entries long except the two row-list arrays.
struct CountWork {
    bl_index* ancestor;
    bl_index* maxfirst;
    bl_index* prevleaf;
    bl_index* first;
};

// Marks the first descendant of every node (its postorder position) and sets the differences of the
// leaves to 1: descendants come earlier in postorder and mark their ancestors, so a node still unmarked
// when it is reached has no children.
void find_first_descendants(const bl_index* parent, const bl_index* post, bl_index n, bl_index* first,
                            bl_index* delta) {
    for (bl_index k = 0; k < n; ++k) {
        bl_index j = post[k];
        delta[j] = (first[j] == -1) ? 1 : 0;
        for (; j != -1 && first[j] == -1; j = parent[j]) first[j] = k;
    }
}

// Counts every row subtree once per leaf and removes the overlap at each least common ancestor of two
// successive leaves, leaving a difference per node whose subtree sums are the counts.
void accumulate_differences(const bl_matrix* AT, const bl_index* parent, const bl_index* post, bl_index n,
                            const bl_index* head, const bl_index* next, int ata, CountWork& w,
                            bl_index* delta) {
    for (bl_index k = 0; k < n; ++k) {
        const bl_index j = post[k];
        if (parent[j] != -1) --delta[parent[j]];
        // Without ata row j of A is used alone; a row beyond A's last row is empty.
        const bl_index own_row = j < AT->cols ? j : -1;
        for (bl_index J = ata ? head[k] : own_row; J != -1; J = ata ? next[J] : -1) {
            for (bl_index p = AT->colptr[J]; p < AT->colptr[J + 1]; ++p) {
                const bl_index i = AT->rowind[p];
                int jleaf = 0;
                const bl_index q = leaf_test(i, j, w.first, w.maxfirst, w.prevleaf, w.ancestor, &jleaf);
                if (jleaf >= 1) ++delta[j];
                if (jleaf == 2) --delta[q];
            }
        }
        if (parent[j] != -1) w.ancestor[j] = parent[j];
    }
}

// Parents are numbered above their children, so increasing node order completes each child first.
void sum_up_the_tree(const bl_index* parent, bl_index n, bl_index* colcount) {
    for (bl_index j = 0; j < n; ++j)
        if (parent[j] != -1) colcount[parent[j]] += colcount[j];
}

// The counts from A' (m: A's rows), which is all the method reads of A; null when memory runs out or
// the workspace would be beyond the index range.
bl_index* counts_of_transpose(const bl_matrix* AT, bl_index m, const bl_index* parent, const bl_index* post,
                              int ata) {
    const bl_index n = AT->rows;
    const int64_t size = 4 * static_cast<int64_t>(n) + (ata ? static_cast<int64_t>(n) + 1 + m : 0);
    if (size > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    const bl_index s = static_cast<bl_index>(size);
    bl_index* colcount = bl_array<bl_index>(n);
    bl_index* w = bl_array<bl_index>(s);
    if (!colcount || !w) return bl_finish_index(colcount, nullptr, w, 0);

    for (bl_index k = 0; k < s; ++k) w[k] = -1;
    CountWork parts{w, w + n, w + 2 * n, w + 3 * n};
    bl_index* delta = colcount;
    find_first_descendants(parent, post, n, parts.first, delta);
    bl_index* head = nullptr;
    bl_index* next = nullptr;
    if (ata) bl_ata_row_lists(AT, post, w, &head, &next);
    for (bl_index i = 0; i < n; ++i) parts.ancestor[i] = i;
    accumulate_differences(AT, parent, post, n, head, next, ata, parts, delta);
    sum_up_the_tree(parent, n, colcount);
    return bl_finish_index(colcount, nullptr, w, 1);
}

}  // namespace

extern "C" {

bl_index bl_leaf_test(bl_index i, bl_index j, const bl_index* first, bl_index* maxfirst, bl_index* prevleaf,
                      bl_index* ancestor, int* jleaf) {
    if (!first || !maxfirst || !prevleaf || !ancestor || !jleaf) return bl_fail(BL_STATUS_INVALID, -1);
    return leaf_test(i, j, first, maxfirst, prevleaf, ancestor, jleaf);
}

void bl_ata_row_lists(const bl_matrix* AT, const bl_index* post, bl_index* w, bl_index** head,
                      bl_index** next) {
    if (!AT || AT->triplet_nnz != -1 || !post || !w || !head || !next) return;
    const bl_index n = AT->rows, m = AT->cols;
    *head = w + 4 * n;
    *next = w + 5 * n + 1;
    bl_index* inverse_post = w;
    for (bl_index k = 0; k < n; ++k) inverse_post[post[k]] = k;
    // Each row of A is listed under the column of its pattern that comes first in postorder.
    for (bl_index i = 0; i < m; ++i) {
        bl_index k = n;
        for (bl_index p = AT->colptr[i]; p < AT->colptr[i + 1]; ++p) {
            const bl_index c = inverse_post[AT->rowind[p]];
            if (c < k) k = c;
        }
        (*next)[i] = (*head)[k];
        (*head)[k] = i;
    }
}

bl_index* bl_column_counts(const bl_matrix* A, const bl_index* parent, const bl_index* post, int ata) {
    if (!A || A->triplet_nnz != -1 || !parent || !post) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_matrix* AT = bl_matrix_transpose(A, 0);
    bl_index* colcount = AT ? counts_of_transpose(AT, A->rows, parent, post, ata) : nullptr;
    bl_matrix_delete(AT);
    return colcount;
}

}  // extern "C"

bl_index* bl_symmetric_column_counts(const bl_matrix* M, const bl_index* parent, const bl_index* post) {
    return counts_of_transpose(M, M->rows, parent, post, 0);
}
