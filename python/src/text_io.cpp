// Reading the triplet text format and printing a matrix through the library.
#include <cstdio>

#include "bindings.h"
#include "brellis_handles.hpp"
#include "results.h"

namespace brellis_py {

namespace {

// (rows, cols, row indices, column indices, values) of the triplets as stored.
py::tuple load_triplets(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    const bl_matrix_ptr T(run_library([&] { return bl_triplet_load(f); }));
    std::fclose(f);
    if (!T) raise_failure(path + ": a negative row or column index");
    const py::ssize_t count = T->triplet_nnz;
    return py::make_tuple(T->rows, T->cols, py::array_t<bl_index>(count, T->rowind),
                          py::array_t<bl_index>(count, T->colptr), py::array_t<double>(count, T->values));
}

// The library prints to the process's standard output; Python's buffered text is flushed first so the
// two stay in order.
void print_matrix(const py::tuple& a, bool brief) {
    CscView A("A", csc_arrays(a), false);
    py::module_::import("sys").attr("stdout").attr("flush")();
    run_library([&] {
        const int printed = bl_matrix_print(A.get(), brief);
        std::fflush(stdout);
        return printed;
    });
}

}  // namespace

void bind_text_io(py::module_& m) {
    m.def("load_triplets", &load_triplets);
    m.def("print_matrix", &print_matrix);
}

}  // namespace brellis_py
