// Bench-only: the library's triangular solves timed in C++ on arrays from Python, checked once beforehand,
// so that the package's own cost per call can be read against the library's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "checked_csc.h"

namespace py = pybind11;
using brellis_py::CheckedCsc;

namespace {

// (rows, cols, indptr, indices, data) with int32 indices and float64 values, checked as the package checks them.
CheckedCsc checked(const char* name, const py::tuple& t) {
    return CheckedCsc(name, t[0].cast<py::ssize_t>(), t[1].cast<py::ssize_t>(), t[2].cast<brellis_py::IndexArray>(),
                      t[3].cast<brellis_py::IndexArray>(), t[4], brellis_py::Layout::general);
}

// The mean time per call over one batch of calls; the benchmark takes the least over its rounds.
template <class Call>
double seconds_per_call(int calls, Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) call();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

using Kernel = int (*)(const bl_matrix*, double*);

// A C caller's dense solve: b copied into the result, solved in place there.
double dense_solve(bool lower, bool transposed, const py::tuple& g, py::array_t<double> b, int calls) {
    const CheckedCsc G = checked("G", g);
    const Kernel kernel = lower ? (transposed ? bl_lower_transpose_solve : bl_lower_solve)
                                : (transposed ? bl_upper_transpose_solve : bl_upper_solve);
    const size_t n = static_cast<size_t>(G.get()->cols);
    std::vector<double> x(n);
    return seconds_per_call(calls, [&] {
        std::memcpy(x.data(), b.data(), n * sizeof(double));
        kernel(G.get(), x.data());
    });
}

// A C caller's sparse solve, as the plug-ins make it: workspaces, the solve, the result matrix filled in
// solve order, everything freed.
double sparse_solve(bool lower, const py::tuple& g, const py::tuple& b, int calls) {
    const CheckedCsc checked_g = checked("G", g);
    const CheckedCsc B = checked("B", b);
    brellis_py::MarkedCopy G(checked_g.get());
    const bl_index n = G.get()->cols;
    return seconds_per_call(calls, [&] {
        auto* xi = static_cast<bl_index*>(bl_mem_alloc(2 * n, sizeof(bl_index)));
        auto* x = static_cast<double*>(bl_mem_alloc(n, sizeof(double)));
        const bl_index top = bl_sparse_solve(G.get(), B.get(), 0, xi, x, nullptr, lower);
        bl_matrix* X = bl_matrix_new(n, 1, n - top, 1, 0);
        X->colptr[0] = 0;
        bl_index c = 0;
        for (bl_index p = top; p < n; ++p, ++c) {
            X->rowind[c] = xi[p];
            X->values[c] = x[xi[p]];
        }
        X->colptr[1] = c;
        bl_matrix_delete(X);
        bl_finish_matrix(nullptr, xi, x, 1);
    });
}

}  // namespace

PYBIND11_MODULE(_bench_timing, m) {
    m.def("dense_solve", &dense_solve);
    m.def("sparse_solve", &sparse_solve);
}
