// The supernodes of a lower factor found from its pattern, checked against its column lengths, and kept
// in the factors' record.
#include "solve/supernode_runs.h"

#include <cstring>

#include "core/arrays.h"
#include "core/status.h"

namespace {

// The end of the run from c0: each further column's first row is its own and its other rows are exactly
// the previous column's after that column's diagonal, and the rows below the last column all lie past the
// run. c0+1 when no longer run qualifies. Each entry is compared once, so the whole pass is O(nnz(L)).
bl_index run_end(const bl_matrix* L, bl_index c0) {
    const bl_index* Lp = L->colptr;
    const bl_index* Li = L->rowind;
    const bl_index n = L->cols;
    bl_index end = c0 + 1;
    if (Lp[c0] == Lp[c0 + 1] || Li[Lp[c0]] != c0) return end;
    while (end < n && Lp[end] < Lp[end + 1] && Li[Lp[end]] == end &&
           Lp[end] - Lp[end - 1] - 1 == Lp[end + 1] - Lp[end] &&
           std::memcmp(Li + Lp[end - 1] + 1, Li + Lp[end],
                       static_cast<size_t>(Lp[end + 1] - Lp[end]) * sizeof(bl_index)) == 0)
        ++end;
    for (bl_index p = Lp[end - 1] + 1; p < Lp[end]; ++p)
        if (Li[p] < end) return c0 + 1;
    return end;
}

}  // namespace

bl_index bl_supernode_starts(const bl_matrix* L, bl_index* starts) {
    bl_index count = 0;
    for (bl_index j = 0; j < L->cols; j = run_end(L, j)) starts[count++] = j;
    starts[count] = L->cols;
    return count;
}

bool bl_supernodes_fit(const bl_matrix* L, const bl_index* starts, bl_index count) {
    const bl_index* Lp = L->colptr;
    if (count < 0 || count > L->cols || starts[0] != 0 || starts[count] != L->cols) return false;
    for (bl_index s = 0; s < count; ++s) {
        const bl_index c0 = starts[s], c1 = starts[s + 1];
        if (c1 <= c0) return false;
        for (bl_index j = c0; j < c1; ++j)
            if (Lp[j + 1] - Lp[j] < c1 - j || (j + 1 < c1 && Lp[j + 1] - Lp[j] != Lp[j + 2] - Lp[j + 1] + 1))
                return false;
    }
    return true;
}

extern "C" int bl_factors_find_supernodes(bl_factors* N) {
    if (!N || !N->lower || N->lower->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_matrix* L = N->lower;
    bl_index* starts = bl_array<bl_index>(L->cols + 1);
    if (!starts) return 0;
    // One pass: the array keeps room for a supernode per column (4 bytes a column, next to L's 12 an
    // entry) rather than counting first or trimming, which could fail after the factorization is done.
    const bl_index count = bl_supernode_starts(L, starts);
    bl_mem_release(N->supernode_starts);
    N->supernode_starts = starts;
    N->supernode_count = count;
    return 1;
}
