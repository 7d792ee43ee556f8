// The four triangular solves for dense right-hand sides (in place, column by column) and sparse ones.
#include "triangular.h"

#include <vector>

#include "bindings.h"
#include "dense_columns.h"
#include "results.h"

namespace brellis_py {

namespace {

using Kernel = int (*)(const bl_matrix*, double*);

// lower tells how G is stored, not which way the solve runs: a lower G with transposed set solves
// L'x = b, going from the last unknown to the first.
Kernel dense_kernel(bool lower, bool transposed) {
    if (lower) return transposed ? bl_lower_transpose_solve : bl_lower_solve;
    return transposed ? bl_upper_transpose_solve : bl_upper_solve;
}

// The growing compressed-column result. colptr starts with its 0, so each finished column only
// appends its end, and a B without columns still gives a valid {0}.
struct SparseSolution {
    std::vector<bl_index> colptr{0};
    std::vector<bl_index> rowind;
    std::vector<double> values;
};

SparseSolution sparse_columns(bl_matrix* G, const bl_matrix* B, bool lower, SparseWorkspace& work) {
    const bl_index n = G->cols;
    SparseSolution out;
    bl_index* xi = work.xi();
    double* x = work.x();
    for (bl_index k = 0; k < B->cols; ++k) {
        // The pattern of column k comes back in xi[top .. n-1], and x is indexed by row, not by
        // position. With n = 5, top = 3, xi[3] = 4 and xi[4] = 1, the entries added are x[4] and
        // x[1], in that order. Other places in x may hold values from earlier columns and must not
        // be read.
        const bl_index top = bl_sparse_solve(G, B, k, xi, x, nullptr, lower);
        for (bl_index p = top; p < n; ++p) {
            out.rowind.push_back(xi[p]);
            out.values.push_back(x[xi[p]]);
        }
        // A column with an empty solution repeats the previous end.
        out.colptr.push_back(static_cast<bl_index>(out.rowind.size()));
    }
    return out;
}

void solve_dense(bool transposed, const CheckedCsc& G, py::array x) {
    G.require_values();
    dense_triangular_solve(G.get(), lower_layout(G), transposed, std::move(x));
}

py::tuple solve_sparse(bool transposed, const CheckedCsc& G, const CheckedCsc& b) {
    G.require_values();
    const bool lower = lower_layout(G);
    SparseWorkspace work(G.cols());
    if (transposed) {
        // The transposed system is solved as a plain one on an explicit transpose, which lies in
        // the other triangle, hence !lower below. T belongs to this call, so its column pointers
        // can be marked without a further copy.
        const bl_matrix_ptr T = run_library([&] { return transposed_triangle(G.get()); });
        if (!T) throw std::bad_alloc();
        return sparse_triangular_solve(T.get(), !lower, b, work);
    }
    // G may be in use elsewhere, so the marks go on a copy.
    MarkedCopy marked(G.get());
    return sparse_triangular_solve(marked.get(), lower, b, work);
}

}  // namespace

bool lower_layout(const CheckedCsc& G) {
    if (G.layout() == Layout::general)
        throw py::type_error("internal: a triangular matrix must be checked in its layout");
    return G.layout() == Layout::lower;
}

void dense_triangular_solve(const bl_matrix* G, bool lower, bool transposed, py::array x) {
    const DenseColumns b = dense_columns(x, G->cols, "b");
    const Kernel kernel = dense_kernel(lower, transposed);
    // The right-hand side was checked with the GIL held; the loop touches only raw memory, which x
    // keeps alive.
    run_library([&] {
        for (py::ssize_t k = 0; k < b.count; ++k) kernel(G, b.column(k));
        return 0;
    });
}

py::tuple sparse_triangular_solve(bl_matrix* G, bool lower, const CheckedCsc& B, SparseWorkspace& work) {
    B.require_values();
    const bl_index n = G->cols;
    // B's row indices address the workspace of order n, so the row counts must agree before the
    // solve.
    if (B.rows() != n)
        throw py::value_error("b: expected " + std::to_string(n) + " rows, got " + std::to_string(B.rows()));
    // The solution grows in C++ vectors because no Python object may be made without the GIL; the
    // arrays are built from them once it is held again.
    SparseSolution X = run_library([&] { return sparse_columns(G, B.get(), lower, work); });
    return py::make_tuple(py::array_t<bl_index>(X.colptr.size(), X.colptr.data()),
                          py::array_t<bl_index>(X.rowind.size(), X.rowind.data()),
                          py::array_t<double>(X.values.size(), X.values.data()));
}

bl_matrix_ptr transposed_triangle(const bl_matrix* G) { return bl_matrix_ptr(bl_matrix_transpose(G, 1)); }

void bind_triangular(py::module_& m) {
    m.def("solve_dense", &solve_dense);
    m.def("solve_sparse", &solve_sparse);
}

}  // namespace brellis_py
