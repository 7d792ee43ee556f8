// A compressed-column matrix from Python, checked once where it enters the core and seen as a library matrix.
#ifndef BRELLIS_PY_CHECKED_CSC_H
#define BRELLIS_PY_CHECKED_CSC_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "brellis.h"

namespace brellis_py {

namespace py = pybind11;

using IndexArray = py::array_t<bl_index, py::array::c_style>;
using ValueArray = py::array_t<double, py::array::c_style>;

// What the rows of each column must be: inside the row range, or the layout the triangular solvers find
// their diagonal by (first in each column of L, last in each column of U, the other rows strictly on
// the triangle's side, the matrix square).
enum class Layout { general, lower, upper };

// The one type that crosses from the Python layer into the core for a matrix argument. Made once per
// argument, it checks the arrays without the GIL (column pointers from 0, never decreasing, within the
// index and value arrays; rows as the layout says) and sums repeated entries of a column into a private
// copy, as SciPy reads them, leaving the caller's arrays unchanged. It holds the caller's arrays for as
// long as it lives, so calls that run without the GIL read them safely; another thread writing into
// them meanwhile is undefined.
class CheckedCsc {
public:
    // by_rows: the arrays are those of a compressed-row matrix (of shape cols-by-rows), checked as the
    // compressed columns of its transpose and named as rows in the messages.
    CheckedCsc(std::string name, py::ssize_t rows, py::ssize_t cols, IndexArray colptr, IndexArray rowind,
               py::object values, Layout layout, bool by_rows = false);

    const bl_matrix* get() const { return &view_; }
    const std::string& name() const { return name_; }
    bl_index rows() const { return view_.rows; }
    bl_index cols() const { return view_.cols; }
    bl_index entries() const { return view_.colptr[view_.cols]; }
    Layout layout() const { return layout_; }
    bool has_values() const { return view_.values != nullptr; }
    bool summed() const { return summed_; }

    void require_square() const;
    void require_values() const;
    // No value is a NaN or an infinity.
    bool finite() const;

    // The arrays in use, for SciPy: the caller's own, or the summed copy (viewed; owner keeps it alive).
    py::array colptr_array(const py::object& owner) const;
    py::array rowind_array(const py::object& owner) const;
    py::object values_array(const py::object& owner) const;

private:
    void check_pointers(py::ssize_t index_room) const;
    void check_range() const;
    void check_layout() const;
    void sum_repeated_entries();

    std::string name_;
    Layout layout_;
    const char* major_;  // "column", or "row" for compressed rows
    const char* minor_;
    IndexArray colptr_;
    IndexArray rowind_;
    py::object values_;  // None or a ValueArray
    bool summed_ = false;
    std::vector<bl_index> summed_colptr_;
    std::vector<bl_index> summed_rowind_;
    std::vector<double> summed_values_;
    bl_matrix view_{};
};

// A matrix's entries with column pointers of its own, for a search that marks the column pointers it
// visits: nobody else sees the marks, whoever reads the original meanwhile.
class MarkedCopy {
public:
    explicit MarkedCopy(const bl_matrix* A) : colptr_(A->colptr, A->colptr + A->cols + 1), view_(*A) {
        view_.colptr = colptr_.data();
    }
    MarkedCopy(const MarkedCopy&) = delete;
    MarkedCopy& operator=(const MarkedCopy&) = delete;
    bl_matrix* get() { return &view_; }

private:
    std::vector<bl_index> colptr_;
    bl_matrix view_;
};

}  // namespace brellis_py

#endif
