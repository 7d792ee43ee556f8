// Sharing the supernode tree out among threads: disjoint subtrees of balanced work for the workers,
// the supernodes above them for the last pass.
#include "cholesky/supernodal_fronts.h"

namespace {

// Subtrees per worker: more than one lets the greedy assignment even out their sizes.
constexpr int kSubtreesPerWorker = 4;
constexpr int kMostSubtreesPerWorker = 64;
constexpr int kMostWorkers = BL_MAX_THREADS;

// Arithmetic of one front, roughly: its dense factorization and its assembly.
double front_work(const bl_supernodes* P, const bl_index* Lp, bl_index s) {
    const bl_index last = P->first[s + 1] - 1;
    const double cols = P->first[s + 1] - P->first[s];
    const double order = cols + Lp[last + 1] - Lp[last] - 1;
    return cols * order * order + order * order;
}

}  // namespace

void bl_share_subtrees(const bl_supernodes* P, const bl_index* Lp, const bl_index* child_head,
                       const bl_index* child_next, int workers, bl_index* owner, double* subtree,
                       bl_index* roots) {
    const bl_index count = P->count;
    for (bl_index s = 0; s < count; ++s) subtree[s] = 0;
    for (bl_index t = 0; t < count; ++t) {
        const bl_index s = P->order[t];
        subtree[s] += front_work(P, Lp, s);
        if (P->parent[s] >= 0) subtree[P->parent[s]] += subtree[s];
    }
    // Split the heaviest subtree into its children until there are enough to share and none holds
    // more than half a worker's share, which greedy assignment could not balance.
    bl_index candidates = 0;
    double total = 0;
    for (bl_index s = 0; s < count; ++s)
        if (P->parent[s] < 0) {
            roots[candidates++] = s;
            total += subtree[s];
        }
    for (;;) {
        bl_index heaviest = -1;
        for (bl_index c = 0; c < candidates; ++c)
            if (child_head[roots[c]] != -1 && (heaviest < 0 || subtree[roots[c]] > subtree[roots[heaviest]]))
                heaviest = c;
        if (heaviest < 0) break;
        const bool enough = candidates >= kSubtreesPerWorker * workers;
        // The search for the heaviest is linear, so the number of subtrees is capped.
        if (enough && (subtree[roots[heaviest]] <= total / (2.0 * workers) ||
                       candidates >= kMostSubtreesPerWorker * workers))
            break;
        const bl_index s = roots[heaviest];
        roots[heaviest] = roots[--candidates];
        for (bl_index c = child_head[s]; c != -1; c = child_next[c]) roots[candidates++] = c;
    }
    // Heaviest first, each to the least loaded worker.
    for (bl_index s = 0; s < count; ++s) owner[s] = workers;
    double load[kMostWorkers] = {};
    for (bl_index done = 0; done < candidates; ++done) {
        bl_index heaviest = done;
        for (bl_index c = done + 1; c < candidates; ++c)
            if (subtree[roots[c]] > subtree[roots[heaviest]]) heaviest = c;
        const bl_index r = roots[heaviest];
        roots[heaviest] = roots[done];
        roots[done] = r;
        int lightest = 0;
        for (int w = 1; w < workers; ++w)
            if (load[w] < load[lightest]) lightest = w;
        load[lightest] += subtree[r];
        owner[r] = lightest;
    }
    // Every supernode below a shared root goes with it; parents come before children from the end of
    // the postorder.
    for (bl_index t = count - 1; t >= 0; --t) {
        const bl_index s = P->order[t];
        const bl_index p = P->parent[s];
        if (owner[s] == workers && p >= 0 && owner[p] != workers) owner[s] = owner[p];
    }
}
