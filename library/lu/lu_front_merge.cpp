// Merging the multifrontal LU's small fronts into their parents, and the renumbering that follows.
#include "lu/lu_front_merge.h"

#include "core/arrays.h"

namespace {

// Whether a front of `cols` columns and `below` rows under them, holding `entries` entries of the
// symmetric factor, is worth one front. A front costs a fixed set-up, an assembly of its
// contribution into its parent and a place for each of its factors' columns; a small one costs more
// in those than the zeros of a merged front cost in arithmetic. The zeros also take places in the
// factors until they are assembled, so only fronts of up to 8 columns take them (measured on 2D
// grids, ani4 and 3D grids: larger merged fronts saved no more time and raised the peak of 3D 40^3
// by 4%, these by 1%); larger ones merge only when nothing is wasted.
bool worth_one_front(double cols, double below, double entries) {
    const double dense = cols * (cols + 1) / 2 + cols * below;
    const double zeros = dense - entries;
    return zeros <= (cols <= 8 ? 0.5 * dense : 0);
}

// The groups of the base partition's supernodes: root[s] leads to the supernode that s was merged
// into (itself when it was not), columns and entries counted at each group's root.
struct Groups {
    bl_index* root = nullptr;
    bl_index* columns = nullptr;
    double* entries = nullptr;
};

bl_index find_root(bl_index* root, bl_index s) {
    bl_index r = s;
    while (root[r] != r) r = root[r];
    while (root[s] != r) {
        const bl_index next = root[s];
        root[s] = r;
        s = next;
    }
    return r;
}

// One pass in the base numbering, children first: every supernode's group, complete by then, joins
// its parent's when the two make one front worth having. Merging never changes the rows below the
// parent, which the children's rows lie among.
void merge_groups(const bl_supernodes* P, const bl_index* Lp, Groups& g) {
    for (bl_index s = 0; s < P->count; ++s) {
        g.root[s] = s;
        g.columns[s] = P->first[s + 1] - P->first[s];
        g.entries[s] = static_cast<double>(Lp[P->first[s + 1]] - Lp[P->first[s]]);
    }
    for (bl_index s = 0; s < P->count; ++s) {
        const bl_index p = P->parent[s];
        if (p < 0) continue;
        const bl_index last = P->first[p + 1] - 1;
        const double below = Lp[last + 1] - Lp[last] - 1;
        const double cols = static_cast<double>(g.columns[s]) + g.columns[p];
        if (!worth_one_front(cols, below, g.entries[s] + g.entries[p])) continue;
        g.root[s] = p;
        g.columns[p] += g.columns[s];
        g.entries[p] += g.entries[s];
    }
}

// The merged partition and each old column's new number. Groups are numbered by their roots, which
// is a postorder of the merged tree (a root's subtree is a range of the base postorder); inside a
// group the columns keep their base order, in which every column comes before its parent.
bl_supernodes* merged_partition(const bl_supernodes* P, Groups& g, bl_index* new_number) {
    bl_supernodes* M = bl_zero_array<bl_supernodes>(1);
    bl_index* group = bl_array<bl_index>(P->count);  // a root's number among the groups
    if (!M || !group) {
        bl_mem_release(group);
        return bl_supernodes_delete(M);
    }
    bl_index count = 0;
    for (bl_index s = 0; s < P->count; ++s)
        if (find_root(g.root, s) == s) group[s] = count++;
    M->count = count;
    M->first = bl_array<bl_index>(count + 1);
    M->parent = bl_array<bl_index>(count);
    M->order = bl_array<bl_index>(count);
    const bool made = M->first && M->parent && M->order;
    if (made) {
        M->first[0] = 0;
        for (bl_index s = 0; s < P->count; ++s) {
            if (g.root[s] != s) continue;
            const bl_index k = group[s];
            M->first[k + 1] = M->first[k] + g.columns[s];
            M->parent[k] = P->parent[s] < 0 ? -1 : group[find_root(g.root, P->parent[s])];
            M->order[k] = k;
        }
        // The next free column of each group, held at its root where its count of columns was.
        bl_index* next = g.columns;
        for (bl_index s = 0; s < P->count; ++s)
            if (g.root[s] == s) next[s] = M->first[group[s]];
        for (bl_index s = 0; s < P->count; ++s) {
            const bl_index r = g.root[s];
            for (bl_index v = P->first[s]; v < P->first[s + 1]; ++v) new_number[v] = next[r]++;
        }
    }
    bl_mem_release(group);
    return made ? M : bl_supernodes_delete(M);
}

// T's order, tree and counts in the new numbering.
bool renumber_tree(bl_lu_tree& T, const bl_index* new_number) {
    const bl_index n = T.n;
    bl_index* order = bl_array<bl_index>(n);
    bl_index* parent = bl_array<bl_index>(n);
    bl_index* counts = bl_array<bl_index>(n);
    const bool ok = order && parent && counts;
    if (ok) {
        for (bl_index v = 0; v < n; ++v) {
            const bl_index k = new_number[v];
            order[k] = T.order[v];
            parent[k] = T.parent[v] < 0 ? -1 : new_number[T.parent[v]];
            counts[k] = T.Lp[v + 1] - T.Lp[v];
        }
        bl_prefix_sum(T.Lp, counts, n);
        bl_mem_release(T.order);
        bl_mem_release(T.parent);
        T.order = order;
        T.parent = parent;
    } else {
        bl_mem_release(order);
        bl_mem_release(parent);
    }
    bl_mem_release(counts);
    return ok;
}

}  // namespace

bool bl_lu_merge_fronts(bl_lu_tree& T) {
    bl_supernodes* P = bl_supernodes_new(T.parent, T.Lp, T.n);
    if (!P) return false;
    Groups g;
    g.root = bl_array<bl_index>(P->count);
    g.columns = bl_array<bl_index>(P->count);
    g.entries = bl_array<double>(P->count);
    bl_index* new_number = bl_array<bl_index>(T.n);
    bool ok = g.root && g.columns && g.entries && new_number;
    if (ok) {
        merge_groups(P, T.Lp, g);
        T.P = merged_partition(P, g, new_number);
        ok = T.P && renumber_tree(T, new_number);
    }
    bl_mem_release(g.root);
    bl_mem_release(g.columns);
    bl_mem_release(g.entries);
    bl_mem_release(new_number);
    bl_supernodes_delete(P);
    return ok;
}
