// The four triangular solves for dense right-hand sides (in place, column by column) and sparse ones.
#include <memory>
#include <vector>

#include "bindings.h"
#include "brellis_handles.hpp"
#include "dense_columns.h"
#include "results.h"

namespace brellis_py {

namespace {

// Which solve: the matrix's triangle and whether its transpose is solved with.
struct Solve {
    bool lower;
    bool transposed;
};

// The layout the solvers find their diagonal by: first in each column of L, last in each column of U,
// every other entry strictly on the triangle's side (which keeps every row inside 0 .. n-1). Empty
// columns have no diagonal to find.
bool column_in_layout(const bl_matrix* A, bl_index j, bool lower) {
    const bl_index p0 = A->colptr[j];
    const bl_index p1 = A->colptr[j + 1];
    if (p0 >= p1) return false;
    // Branch-free, so that the compiler vectorises it: rows outside the side wrap to large unsigned values.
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

// A square matrix in the layout; its rows are checked here, so the view leaves them to this.
CscView triangular_view(CscArrays g, bool lower) {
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

using Kernel = int (*)(const bl_matrix*, double*);

Kernel dense_kernel(Solve s) {
    if (s.lower) return s.transposed ? bl_lower_transpose_solve : bl_lower_solve;
    return s.transposed ? bl_upper_transpose_solve : bl_upper_solve;
}

// x: a writable float64 array of n rows (1-D, or 2-D in column-major order), b on entry.
void solve_dense(Solve s, CscArrays g, py::array x) {
    CscView G = triangular_view(std::move(g), s.lower);
    const DenseColumns b = dense_columns(x, G.get()->cols, "b");
    const Kernel kernel = dense_kernel(s);
    run_library([&] {
        for (py::ssize_t k = 0; k < b.count; ++k) kernel(G.get(), b.column(k));
        return 0;
    });
}

// The solution of G X = B, column by column, entries in the order the solve computed them.
struct SparseSolution {
    std::vector<bl_index> colptr{0};
    std::vector<bl_index> rowind;
    std::vector<double> values;
};

SparseSolution sparse_columns(bl_matrix* G, const bl_matrix* B, int lower) {
    const bl_index n = G->cols;
    SparseSolution out;
    // Neither workspace is cleared: the solve reads and writes only the pattern it finds.
    std::unique_ptr<bl_index[]> xi(new bl_index[2 * static_cast<size_t>(n) + 1]);
    std::unique_ptr<double[]> x(new double[static_cast<size_t>(n) + 1]);
    for (bl_index k = 0; k < B->cols; ++k) {
        const bl_index top = bl_sparse_solve(G, B, k, xi.get(), x.get(), nullptr, lower);
        for (bl_index p = top; p < n; ++p) {
            out.rowind.push_back(xi[p]);
            out.values.push_back(x[xi[p]]);
        }
        out.colptr.push_back(static_cast<bl_index>(out.rowind.size()));
    }
    return out;
}

// A sparse right-hand side; the result is (colptr, rowind, values) of an n-by-k sparse matrix.
py::tuple solve_sparse(Solve s, CscArrays g, CscArrays b) {
    CscView G = triangular_view(std::move(g), s.lower);
    CscView B("b", std::move(b));
    const bl_index n = G.get()->cols;
    if (B.get()->rows != n)
        throw py::value_error("b: expected " + std::to_string(n) + " rows, got " + std::to_string(B.get()->rows));

    // The transpose of a triangle in the layout is the other triangle in the layout: sorted columns put
    // the diagonal last in L' and first in U'.
    bl_matrix_ptr transposed;
    bl_matrix* solved_with = nullptr;
    if (s.transposed) {
        transposed.reset(run_library([&] { return bl_matrix_transpose(G.get(), 1); }));
        if (!transposed) throw std::bad_alloc();
        solved_with = transposed.get();
    } else {
        G.use_private_column_pointers();
        solved_with = G.get();
    }
    const int lower = s.lower != s.transposed;
    SparseSolution X = run_library([&] { return sparse_columns(solved_with, B.get(), lower); });
    return py::make_tuple(py::array_t<bl_index>(X.colptr.size(), X.colptr.data()),
                          py::array_t<bl_index>(X.rowind.size(), X.rowind.data()),
                          py::array_t<double>(X.values.size(), X.values.data()));
}

}  // namespace

void bind_triangular(py::module_& m) {
    m.def("solve_dense", [](bool lower, bool transposed, const py::tuple& g, py::array x) {
        solve_dense({lower, transposed}, csc_arrays(g), std::move(x));
    });
    m.def("solve_sparse", [](bool lower, bool transposed, const py::tuple& g, const py::tuple& b) {
        return solve_sparse({lower, transposed}, csc_arrays(g), csc_arrays(b));
    });
}

}  // namespace brellis_py
