// The entry logic shared by the four triangular-solve plug-ins: argument counts, dense and sparse paths.
#include "triangular_plugin.h"

#include "bl_host.h"

namespace {

// x = G\b with b full: the result array starts as a copy of b and the kernel solves in place in it,
// so the host's input is never written.
void solve_dense(const bl_plugin* plugin, const bl_matrix* G, mxArray* pargout[], const mxArray* b_array) {
    const bl_index n = G->cols;
    const double* b = bl_host_get_dense(n, b_array);
    double* x = bl_host_put_dense(n, b, &pargout[0]);
    plugin->dense_solve(G, x);
}

// x = G\b with b sparse: the solve reaches only the nodes on the solution's pattern, and the result
// lists them in the order the solve computed them. Nothing here costs time in proportion to n beyond
// obtaining the two workspaces. G is the host's input, borrowed for the solve's marks.
void solve_sparse(const bl_plugin* plugin, bl_matrix* G, mxArray* pargout[], const mxArray* b_array) {
    const bl_index n = G->cols;
    bl_matrix b_view;
    const bl_matrix* B = bl_host_get_sparse(&b_view, BL_HOST_ANY_SHAPE, BL_HOST_REAL_VALUES, b_array);
    bl_host_check(BL_HOST_BY_DIMENSIONS, n, 1, BL_HOST_ANY_SHAPE, BL_HOST_SPARSE, BL_HOST_REAL_VALUES,
                  b_array);

    // An order whose 2n would not be a bl_index cannot have its index workspace; it is refused as
    // unobtainable memory instead of wrapping to a small request.
    bl_index* xi =
        n <= BL_INDEX_MAX / 2 ? static_cast<bl_index*>(bl_mem_alloc(2 * n, sizeof(bl_index))) : nullptr;
    double* x = static_cast<double*>(bl_mem_alloc(n, sizeof(double)));
    const bool workspaces = xi && x;
    const int lower = plugin->triangle == BL_PLUGIN_LOWER;
    const bl_index top = workspaces ? bl_sparse_solve(G, B, 0, xi, x, nullptr, lower) : n;
    bl_matrix* X = workspaces ? bl_matrix_new(n, 1, n - top, 1, 0) : nullptr;
    if (!X) {
        bl_finish_matrix(X, x, xi, 0);
        mexErrMsgTxt("out of memory");
    }

    X->colptr[0] = 0;
    bl_index c = 0;
    for (bl_index p = top; p < n; ++p) {
        X->rowind[c] = xi[p];
        X->values[c] = x[xi[p]];
        ++c;
    }
    X->colptr[1] = c;
    pargout[0] = bl_host_put_sparse(&X);
    bl_finish_matrix(X, x, xi, 1);
}

}  // namespace

extern "C" {

void bl_plugin_run(const bl_plugin* plugin, int nargout, mxArray* pargout[], int nargin,
                   const mxArray* pargin[]) {
    if (nargout > 1 || nargin != 2) mexErrMsgTxt(plugin->usage);
    // The first input is always validated before the second.
    bl_matrix g_view;
    const bl_matrix* G = bl_host_get_sparse(&g_view, BL_HOST_SQUARE, BL_HOST_REAL_VALUES, pargin[0]);
    if (plugin->rhs == BL_PLUGIN_RHS_FULL_OR_SPARSE && mxIsSparse(pargin[1]))
        solve_sparse(plugin, bl_host_borrow_for_marks(G), pargout, pargin[1]);
    else solve_dense(plugin, G, pargout, pargin[1]);
}

}  // extern "C"
