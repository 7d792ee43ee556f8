// The four triangular solves for dense right-hand sides (in place, column by column) and sparse ones.
#include "triangular.h"

#include <vector>

#include "bindings.h"
#include "dense_columns.h"
#include "results.h"

namespace brellis_py {

namespace {

// Branch-free, so that the compiler vectorises it: rows outside the triangle's side wrap to large
// unsigned values. Empty columns have no diagonal to find.
bool column_in_layout(const bl_matrix* A, bl_index j, bool lower) {
    const bl_index p0 = A->colptr[j];
    const bl_index p1 = A->colptr[j + 1];
    if (p0 >= p1) return false;
    unsigned outside = 0;
    if (lower) {
        if (A->rowind[p0] != j) return false;
        const uint32_t first = static_cast<uint32_t>(j) + 1;
        const uint32_t span = static_cast<uint32_t>(A->cols - j - 1);
        for (bl_index p = p0 + 1; p < p1; ++p) outside |= static_cast<uint32_t>(A->rowind[p]) - first >= span;
    } else {
        if (A->rowind[p1 - 1] != j) return false;
        for (bl_index p = p0; p < p1 - 1; ++p) outside |= static_cast<uint32_t>(A->rowind[p]) >= static_cast<uint32_t>(j);
    }
    return !outside;
}

using Kernel = int (*)(const bl_matrix*, double*);

Kernel dense_kernel(bool lower, bool transposed) {
    if (lower) return transposed ? bl_lower_transpose_solve : bl_lower_solve;
    return transposed ? bl_upper_transpose_solve : bl_upper_solve;
}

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
        const bl_index top = bl_sparse_solve(G, B, k, xi, x, nullptr, lower);
        for (bl_index p = top; p < n; ++p) {
            out.rowind.push_back(xi[p]);
            out.values.push_back(x[xi[p]]);
        }
        out.colptr.push_back(static_cast<bl_index>(out.rowind.size()));
    }
    return out;
}

void solve_dense(bool lower, bool transposed, CscArrays g, py::array x) {
    CscView G = triangular_view(std::move(g), lower);
    dense_triangular_solve(G.get(), lower, transposed, std::move(x));
}

py::tuple solve_sparse(bool lower, bool transposed, CscArrays g, CscArrays b) {
    CscView G = triangular_view(std::move(g), lower);
    SparseWorkspace work(G.get()->cols);
    if (transposed) return sparse_triangular_solve(transposed_triangle(G.get()).get(), !lower, std::move(b), work);
    G.use_private_column_pointers();
    return sparse_triangular_solve(G.get(), lower, std::move(b), work);
}

}  // namespace

CscView triangular_view(CscArrays g, bool lower) {
    // The layout keeps every row inside 0 .. n-1, so the view leaves the rows to the check below.
    CscView G("the triangular matrix", std::move(g), true, false);
    G.require_square();
    for (bl_index j = 0; j < G.get()->cols; ++j)
        if (!column_in_layout(G.get(), j, lower))
            throw py::value_error(G.name() + ": not " + (lower ? "lower" : "upper") +
                                  " triangular in the required layout: column " + std::to_string(j) +
                                  (lower ? " must hold its diagonal entry first and only rows below it"
                                         : " must hold its diagonal entry last and only rows above it"));
    return G;
}

void dense_triangular_solve(const bl_matrix* G, bool lower, bool transposed, py::array x) {
    const DenseColumns b = dense_columns(x, G->cols, "b");
    const Kernel kernel = dense_kernel(lower, transposed);
    run_library([&] {
        for (py::ssize_t k = 0; k < b.count; ++k) kernel(G, b.column(k));
        return 0;
    });
}

py::tuple sparse_triangular_solve(bl_matrix* G, bool lower, CscArrays b, SparseWorkspace& work) {
    CscView B("b", std::move(b));
    const bl_index n = G->cols;
    if (B.get()->rows != n)
        throw py::value_error("b: expected " + std::to_string(n) + " rows, got " + std::to_string(B.get()->rows));
    SparseSolution X = run_library([&] { return sparse_columns(G, B.get(), lower, work); });
    return py::make_tuple(py::array_t<bl_index>(X.colptr.size(), X.colptr.data()),
                          py::array_t<bl_index>(X.rowind.size(), X.rowind.data()),
                          py::array_t<double>(X.values.size(), X.values.data()));
}

bl_matrix_ptr transposed_triangle(const bl_matrix* G) {
    bl_matrix_ptr T(run_library([&] { return bl_matrix_transpose(G, 1); }));
    if (!T) throw std::bad_alloc();
    return T;
}

void bind_triangular(py::module_& m) {
    m.def("solve_dense", [](bool lower, bool transposed, const py::tuple& g, py::array x) {
        solve_dense(lower, transposed, csc_arrays(g), std::move(x));
    });
    m.def("solve_sparse", [](bool lower, bool transposed, const py::tuple& g, const py::tuple& b) {
        return solve_sparse(lower, transposed, csc_arrays(g), csc_arrays(b));
    });
}

}  // namespace brellis_py
