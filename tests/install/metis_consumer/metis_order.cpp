// A program that orders a small grid with the library's METIS ordering, built with nothing but the
// flags pkg-config gives for a static link.
#include <cstdio>
#include <vector>

#include "brellis.h"

#ifndef BRELLIS_WITH_METIS
#error "pkg-config's compiler flags lack the define of the library's METIS ordering"
#endif

int main() {
    // The 5-point Laplacian of a 4-by-4 grid.
    const bl_index k = 4, n = k * k;
    bl_matrix* T = bl_matrix_new(n, n, 5 * n, 1, 1);
    bool ok = T != nullptr;
    for (bl_index v = 0; ok && v < n; ++v) {
        ok = bl_triplet_add(T, v, v, 4);
        if (ok && v % k + 1 < k) ok = bl_triplet_add(T, v, v + 1, -1) && bl_triplet_add(T, v + 1, v, -1);
        if (ok && v + k < n) ok = bl_triplet_add(T, v, v + k, -1) && bl_triplet_add(T, v + k, v, -1);
    }
    bl_matrix* A = ok ? bl_triplet_compress(T) : nullptr;
    bl_index* p = A ? bl_metis_order(A) : nullptr;
    std::vector<int> seen(n, 0);
    bool permutation = p != nullptr;
    for (bl_index i = 0; permutation && i < n; ++i) {
        permutation = p[i] >= 0 && p[i] < n && !seen[p[i]];
        if (permutation) seen[p[i]] = 1;
    }
    bl_mem_release(p);
    bl_matrix_delete(A);
    bl_matrix_delete(T);
    if (!permutation) {
        std::fprintf(stderr, "bl_metis_order gave no permutation of 0 .. %d\n", static_cast<int>(n - 1));
        return 1;
    }
    return 0;
}
