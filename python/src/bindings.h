// The groups of functions the compiled core registers, one per source.
#ifndef BRELLIS_PY_BINDINGS_H
#define BRELLIS_PY_BINDINGS_H

#include <pybind11/pybind11.h>

namespace brellis_py {

void bind_checked_csc(pybind11::module_& m);
void bind_arguments(pybind11::module_& m);
void bind_triangular(pybind11::module_& m);
void bind_triangular_matrix(pybind11::module_& m);
void bind_structure(pybind11::module_& m);
void bind_factorizations(pybind11::module_& m);
void bind_text_io(pybind11::module_& m);
void bind_symmetry_check(pybind11::module_& m);
void bind_allocation_probe(pybind11::module_& m);  // the test build's allocator controls; empty otherwise

}  // namespace brellis_py

#endif
