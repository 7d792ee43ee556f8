// Supernode partition of a Cholesky factor: runs of columns factored as one dense block, and their tree.
#include "cholesky/supernodal.h"
#include "core/arrays.h"

namespace {

// Whether a run of `cols` columns whose dense block of `dense` entries would hold `zeros` explicit
// zeros is worth one block: always when nothing is wasted; for short runs, whose many small blocks
// cost more in set-up than the zeros cost in arithmetic, even when much is.
bool worth_one_block(double cols, double zeros, double dense) {
    if (zeros == 0) return true;
    if (cols <= 4) return zeros <= 0.8 * dense;
    if (cols <= 16) return zeros <= 0.1 * dense;
    if (cols <= 48) return zeros <= 0.05 * dense;
    return zeros <= 0.01 * dense;
}

// first[0 .. count] from the chains of the tree; returns count.
bl_index partition_columns(const bl_index* parent, const bl_index* Lp, bl_index n, bl_index* first) {
    bl_index count = 0;
    bl_index f = 0;
    double entries = 0;  // entries of L in the columns f .. j
    for (bl_index j = 0; j < n; ++j) {
        if (j == f) entries = 0;
        entries += Lp[j + 1] - Lp[j];
        if (j + 1 < n && parent[j] == j + 1) {
            // The run f .. j+1 as one block: column i holds rows i .. j+1 and those below j+1.
            const double cols = j + 2 - f;
            const double below = Lp[j + 2] - Lp[j + 1] - 1;
            const double dense = cols * (cols + 1) / 2 + cols * below;
            const double with_next = entries + (Lp[j + 2] - Lp[j + 1]);
            if (worth_one_block(cols, dense - with_next, dense)) continue;
        }
        first[count++] = f;
        f = j + 1;
    }
    first[count] = n;
    return count;
}

}  // namespace

bl_supernodes* bl_supernodes_delete(bl_supernodes* P) {
    if (!P) return nullptr;
    bl_mem_release(P->first);
    bl_mem_release(P->parent);
    bl_mem_release(P->order);
    return static_cast<bl_supernodes*>(bl_mem_release(P));
}

bl_supernodes* bl_supernodes_new(const bl_index* parent, const bl_index* Lp, bl_index n) {
    bl_supernodes* P = bl_zero_array<bl_supernodes>(1);
    if (!P) return nullptr;
    P->first = bl_array<bl_index>(n + 1);
    bl_index* owner = bl_array<bl_index>(n);
    if (!P->first || !owner) {
        bl_mem_release(owner);
        return bl_supernodes_delete(P);
    }
    P->count = partition_columns(parent, Lp, n, P->first);
    P->parent = bl_array<bl_index>(P->count);
    if (P->parent) {
        for (bl_index s = 0; s < P->count; ++s)
            for (bl_index j = P->first[s]; j < P->first[s + 1]; ++j) owner[j] = s;
        for (bl_index s = 0; s < P->count; ++s) {
            const bl_index up = parent[P->first[s + 1] - 1];
            P->parent[s] = up < 0 ? -1 : owner[up];
        }
        P->order = bl_postorder(P->parent, P->count);
    }
    bl_mem_release(owner);
    return P->order ? P : bl_supernodes_delete(P);
}
