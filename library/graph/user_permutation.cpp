// Permutations from callers are not trusted: every entry must lie in range and appear once.
#include "graph/user_permutation.h"
#include "core/arrays.h"

#include "core/status.h"

// Builds the inverse while it checks p, and lets the copy reuse that check by building an inverse
// and discarding it.
bl_index* bl_perm_checked_inverse(const bl_index* p, bl_index n) {
    if (!p || n < 0) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_index* pinv = bl_array<bl_index>(n);
    if (!pinv) return nullptr;
    for (bl_index i = 0; i < n; ++i) pinv[i] = -1;
    for (bl_index k = 0; k < n; ++k) {
        const bl_index i = p[k];
        // A slot that is no longer -1 means a repeated entry: 0, 2, 2 fails at k = 2. With n
        // entries in range and no repeat, none can be missing.
        if (i < 0 || i >= n || pinv[i] != -1)
            return bl_fail(BL_STATUS_INVALID, static_cast<bl_index*>(bl_mem_release(pinv)));
        pinv[i] = k;
    }
    return pinv;
}

bl_index* bl_perm_checked_copy(const bl_index* p, bl_index n) {
    bl_index* pinv = bl_perm_checked_inverse(p, n);
    bl_index* copy = pinv ? bl_array<bl_index>(n) : nullptr;
    if (copy)
        for (bl_index k = 0; k < n; ++k) copy[k] = p[k];
    bl_mem_release(pinv);
    return copy;
}
