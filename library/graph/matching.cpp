// Maximum matching of the rows and columns of a pattern, and the column orders its searches start from.
#include <cstdint>

#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"

namespace {

// SplitMix64 with the seed as its whole state: a shuffle is the same for a given seed on every run and
// every machine, and the process-wide generator, which other code in the host process draws from,
// is never reseeded or advanced.
uint64_t next_draw(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct LineCounts {
    bl_index nonempty_cols;
    bl_index nonempty_rows;
    bl_index diagonal;  // positions (j, j) holding at least one entry
};

// Flags every row holding an entry in row_flags (zeroed, m entries). A diagonal position is counted once
// however many duplicate entries it holds: counting entries would let a repeated (0,0) stand in for a
// missing (1,1) and report a full diagonal that is not there.
LineCounts count_lines(const bl_matrix* A, bl_index* row_flags) {
    const bl_index m = A->rows, n = A->cols;
    const bl_index* Ap = A->colptr;
    const bl_index* Ai = A->rowind;
    LineCounts counts = {0, 0, 0};
    for (bl_index j = 0; j < n; ++j) {
        if (Ap[j] < Ap[j + 1]) counts.nonempty_cols++;
        bool diagonal = false;
        for (bl_index p = Ap[j]; p < Ap[j + 1]; ++p) {
            row_flags[Ai[p]] = 1;
            if (Ai[p] == j) diagonal = true;
        }
        if (diagonal) counts.diagonal++;
    }
    for (bl_index i = 0; i < m; ++i) counts.nonempty_rows += row_flags[i];
    return counts;
}

void match_leading_diagonal(bl_index* result, bl_index m, bl_index n, bl_index d) {
    for (bl_index i = 0; i < m; ++i) result[i] = i < d ? i : -1;
    for (bl_index j = 0; j < n; ++j) result[m + j] = j < d ? j : -1;
}

// One augmenting-path search per column of C, in the order of bl_random_perm; the row side of the
// match is built here, the column side is derived from it afterwards.
void search_all_columns(const bl_matrix* C, bl_index seed, bl_index* row_side, bl_index* col_side,
                        bl_index* work) {
    const bl_index m = C->rows, n = C->cols;
    bl_index* visit_mark = work;
    bl_index* cheap_pos = work + n;
    bl_index* col_stack = work + 2 * n;
    bl_index* row_stack = work + 3 * n;
    bl_index* pos_stack = work + 4 * n;
    for (bl_index j = 0; j < n; ++j) {
        cheap_pos[j] = C->colptr[j];
        visit_mark[j] = -1;
    }
    for (bl_index i = 0; i < m; ++i) row_side[i] = -1;
    // Without the order array the natural order serves: the matching is as large either way.
    bl_index* order = bl_random_perm(n, seed);
    for (bl_index t = 0; t < n; ++t)
        bl_augment_path(order ? order[t] : t, C, row_side, visit_mark, cheap_pos, col_stack, row_stack,
                        pos_stack);
    bl_mem_release(order);
    for (bl_index j = 0; j < n; ++j) col_side[j] = -1;
    for (bl_index i = 0; i < m; ++i)
        if (row_side[i] >= 0) col_side[row_side[i]] = i;
}

}  // namespace

extern "C" {

bl_index* bl_random_perm(bl_index n, bl_index seed) {
    if (seed == 0) return nullptr;
    bl_index* p = bl_array<bl_index>(n);
    if (!p) return nullptr;
    for (bl_index k = 0; k < n; ++k) p[k] = n - k - 1;
    if (seed == -1) return bl_finish_index(p, nullptr, nullptr, 1);
    uint64_t state = static_cast<uint64_t>(static_cast<int64_t>(seed));
    for (bl_index k = 0; k < n; ++k) {
        const bl_index j = k + static_cast<bl_index>(next_draw(&state) % static_cast<uint64_t>(n - k));
        const bl_index t = p[k];
        p[k] = p[j];
        p[j] = t;
    }
    return bl_finish_index(p, nullptr, nullptr, 1);
}

void bl_augment_path(bl_index k, const bl_matrix* C, bl_index* match, bl_index* visit_mark,
                     bl_index* cheap_pos, bl_index* col_stack, bl_index* row_stack, bl_index* pos_stack) {
    if (!C || C->triplet_nnz != -1 || !match || !visit_mark || !cheap_pos || !col_stack || !row_stack ||
        !pos_stack)
        return;
    const bl_index* Cp = C->colptr;
    const bl_index* Ci = C->rowind;
    bool found = false;
    bl_index i = -1;
    bl_index top = 0;
    col_stack[0] = k;
    while (top >= 0) {
        const bl_index j = col_stack[top];
        if (visit_mark[j] != k) {
            visit_mark[j] = k;
            // Cheap assignment: cheap_pos only moves forward, so over all searches each column's
            // entries are tested for a free row at most once.
            bl_index p = cheap_pos[j];
            for (; p < Cp[j + 1] && !found; ++p) {
                i = Ci[p];
                found = (match[i] == -1);
            }
            cheap_pos[j] = p;
            if (found) {
                row_stack[top] = i;
                break;
            }
            pos_stack[top] = Cp[j];
        }
        // Depth-first step. Every row met here is matched: its column's cheap scan has passed it, and a
        // row once matched stays matched.
        bl_index p = pos_stack[top];
        for (; p < Cp[j + 1]; ++p) {
            i = Ci[p];
            if (visit_mark[match[i]] == k) continue;
            pos_stack[top] = p + 1;
            row_stack[top] = i;
            col_stack[++top] = match[i];
            break;
        }
        if (p == Cp[j + 1]) --top;
    }
    if (found)
        for (bl_index t = top; t >= 0; --t) match[row_stack[t]] = col_stack[t];
}

bl_index* bl_max_transversal(const bl_matrix* A, bl_index seed) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index m = A->rows, n = A->cols;
    // Both halves, and five stacks over the searched side, must be countable in one allocation.
    if (static_cast<int64_t>(m) + n > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    bl_index* result = bl_zero_array<bl_index>(m + n);
    if (!result) return nullptr;
    const LineCounts counts = count_lines(A, result);
    const bl_index square = m < n ? m : n;
    if (counts.diagonal == square) {
        match_leading_diagonal(result, m, n, square);
        return bl_finish_index(result, nullptr, nullptr, 1);
    }
    // Searching from the side with fewer nonempty lines keeps the number of searches small.
    const bool transposed = counts.nonempty_rows < counts.nonempty_cols;
    bl_matrix* AT = transposed ? bl_matrix_transpose(A, 0) : nullptr;
    if (transposed && !AT) return bl_finish_index(result, nullptr, nullptr, 0);
    const bl_matrix* C = transposed ? AT : A;
    bl_index* row_side = transposed ? result + m : result;
    bl_index* col_side = transposed ? result : result + m;
    if (5 * static_cast<int64_t>(C->cols) > BL_INDEX_MAX) return bl_finish_index(result, AT, nullptr, 0);
    bl_index* work = bl_array<bl_index>(5 * C->cols);
    if (!work) return bl_finish_index(result, AT, nullptr, 0);
    search_all_columns(C, seed, row_side, col_side, work);
    return bl_finish_index(result, AT, work, 1);
}

}  // extern "C"
