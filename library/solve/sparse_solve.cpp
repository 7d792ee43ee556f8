// Triangular solves with a sparse right-hand side: reach by depth-first search, then the values on it.
#include "brellis.h"
#include "core/status.h"
#include "graph/depth_first.h"
#include "solve/column_update.h"

namespace {

using bl_detail::flip;
using bl_detail::is_marked;

bool compressed(const bl_matrix* A) { return A && A->triplet_nnz == -1; }

// The search reads columns of G for every row it meets, so G must be square and B's rows must be
// nodes of G; k must name a column of B.
bool valid_system(const bl_matrix* G, const bl_matrix* B, bl_index k, const bl_index* xi) {
    return compressed(G) && compressed(B) && xi && G->rows == G->cols && B->rows <= G->cols && k >= 0 &&
           k < B->cols;
}

// The searches from the entries of B(:,k), in order: the pattern in xi[top .. n-1], marks left in G.
bl_index search_from_column(bl_matrix* G, const bl_matrix* B, bl_index k, bl_index* xi,
                            const bl_index* pinv) {
    const bl_index n = G->cols;
    bl_index top = n;
    for (bl_index p = B->colptr[k]; p < B->colptr[k + 1]; ++p) {
        const bl_index i = B->rowind[p];
        if (!is_marked(G->colptr, i)) top = bl_depth_first(i, G, top, xi, xi + n, pinv);
    }
    return top;
}

}  // namespace

extern "C" {

bl_index bl_depth_first(bl_index j, bl_matrix* G, bl_index top, bl_index* xi, bl_index* pstack,
                        const bl_index* pinv) {
    if (!compressed(G) || !xi || !pstack) return bl_fail(BL_STATUS_INVALID, -1);
    bl_detail::ColumnGraph graph{G->colptr, G->rowind, pinv, pstack};
    return bl_detail::depth_first(graph, j, top, xi);
}

bl_index bl_solution_pattern(bl_matrix* G, const bl_matrix* B, bl_index k, bl_index* xi,
                             const bl_index* pinv) {
    if (!valid_system(G, B, k, xi)) return bl_fail(BL_STATUS_INVALID, -1);
    const bl_index n = G->cols;
    const bl_index top = search_from_column(G, B, k, xi, pinv);
    // Every marked node is in the output, so this removes every mark.
    for (bl_index p = top; p < n; ++p) G->colptr[xi[p]] = flip(G->colptr[xi[p]]);
    return top;
}

bl_index bl_sparse_solve(bl_matrix* G, const bl_matrix* B, bl_index k, bl_index* xi, double* x,
                         const bl_index* pinv, int lo) {
    // The values of both matrices are read below; patterns are refused instead.
    if (!valid_system(G, B, k, xi) || !x || !G->values || !B->values) return bl_fail(BL_STATUS_INVALID, -1);
    const bl_index n = G->cols;
    const bl_index top = search_from_column(G, B, k, xi, pinv);
    // One pass over the pattern removes the marks and clears the solution's entries.
    for (bl_index p = top; p < n; ++p) {
        const bl_index j = xi[p];
        G->colptr[j] = flip(G->colptr[j]);
        x[j] = 0;
    }
    // An assignment, not a sum: of two entries of B(:,k) in the same row the later one wins.
    for (bl_index p = B->colptr[k]; p < B->colptr[k + 1]; ++p) x[B->rowind[p]] = B->values[p];

    // The pattern is in topological order, so x[j] has all its updates before it is divided.
    const bl_index* Gp = G->colptr;
    const bl_index* Gi = G->rowind;
    const double* Gx = G->values;
    for (bl_index px = top; px < n; ++px) {
        const bl_index j = xi[px];
        const bl_index J = pinv ? pinv[j] : j;
        if (J < 0) continue;  // not yet a column of G: x[j] keeps its updates, undivided
        const bl_index p0 = Gp[J], p1 = Gp[J + 1];
        // An empty column counts as a zero diagonal and updates nothing; its bounds stay inside G.
        if (p0 == p1) {
            x[j] = x[j] / 0.0;
            continue;
        }
        x[j] = x[j] / (lo ? Gx[p0] : Gx[p1 - 1]);
        bl_detail::scatter_column(Gi, Gx, lo ? p0 + 1 : p0, lo ? p1 : p1 - 1, x, j);
    }
    return top;
}

}  // extern "C"
