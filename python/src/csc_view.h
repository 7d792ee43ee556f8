// Compressed-column arrays from Python checked once and seen as a library matrix without copying.
#ifndef BRELLIS_PY_CSC_VIEW_H
#define BRELLIS_PY_CSC_VIEW_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "brellis.h"

namespace brellis_py {

namespace py = pybind11;

using IndexArray = py::array_t<bl_index, py::array::c_style>;
using ValueArray = py::array_t<double, py::array::c_style>;

// A matrix argument as the Python layer hands it over: shape and the three CSC arrays (values None for a
// pattern). The arrays are held for as long as the view lives, so they outlive a call run without the GIL.
struct CscArrays {
    py::ssize_t rows = 0;
    py::ssize_t cols = 0;
    IndexArray colptr;
    IndexArray rowind;
    py::object values;  // None or a ValueArray
};

// From the Python layer's tuple (rows, cols, colptr, rowind, values).
CscArrays csc_arrays(const py::tuple& t);

class CscView {
  public:
    // Throws ValueError naming the argument when the arrays are not a compressed-column matrix of that
    // shape: column pointers from 0, never decreasing, within the index and value arrays; row indices
    // inside the row range. A caller that checks a stricter layout of the rows at once (the triangular
    // solves) may leave the range check to it: check_rows false.
    CscView(const char* name, CscArrays arrays, bool need_values = true, bool check_rows = true);

    bl_matrix* get() { return &view_; }
    const bl_matrix* get() const { return &view_; }
    const std::string& name() const { return name_; }
    bl_index entries() const { return view_.colptr[view_.cols]; }

    // Searches that mark columns flip the column pointers they visit; on a private copy nobody else
    // sees the marks, whoever else reads the caller's array meanwhile.
    void use_private_column_pointers();

    void require_square() const;

  private:
    std::string name_;
    CscArrays arrays_;
    std::vector<bl_index> private_colptr_;
    bl_matrix view_{};
};

}  // namespace brellis_py

#endif
