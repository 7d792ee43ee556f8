// The compiled core of the brellis package: checked views of the caller's arrays and the library's calls.
#include "bindings.h"

PYBIND11_MODULE(_core, m) {
    m.doc() = "Compiled core of brellis; use the functions of the brellis package instead.";
    brellis_py::bind_checked_csc(m);
    brellis_py::bind_arguments(m);
    brellis_py::bind_triangular(m);
    brellis_py::bind_triangular_matrix(m);
    brellis_py::bind_structure(m);
    brellis_py::bind_factorizations(m);
    brellis_py::bind_text_io(m);
    brellis_py::bind_symmetry_check(m);
    brellis_py::bind_allocation_probe(m);
}
