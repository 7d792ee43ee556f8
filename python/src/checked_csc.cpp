// Checking compressed-column arrays from Python, summing repeated entries, and viewing them as a library matrix.
#include "checked_csc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brellis_py {

namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
    throw py::value_error(name + ": " + reason);
}

bl_index dimension(const std::string& name, py::ssize_t d, const char* what) {
    if (d < 0 || d > BL_INDEX_MAX) refuse(name, std::string(what) + " count must lie in 0 .. 2^31-1");
    return static_cast<bl_index>(d);
}

// Branch-free, so that the compiler vectorises it: an index outside 0 .. m-1 wraps to a large unsigned value.
bool rows_inside(const bl_index* rowind, bl_index count, bl_index m) {
    unsigned outside = 0;
    for (bl_index p = 0; p < count; ++p) outside |= static_cast<uint32_t>(rowind[p]) >= static_cast<uint32_t>(m);
    return !outside;
}

// Empty columns have no diagonal to find. Rows outside the triangle's side wrap to large unsigned values.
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
        for (bl_index p = p0; p < p1 - 1; ++p)
            outside |= static_cast<uint32_t>(A->rowind[p]) >= static_cast<uint32_t>(j);
    }
    return !outside;
}

// Rows strictly increasing in every column rule out a repeated entry in one pass, without a workspace;
// SciPy's canonical form and the library's own results are so.
bool rows_increase(const bl_matrix* A) {
    unsigned descents = 0;
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j] + 1; p < A->colptr[j + 1]; ++p) descents |= A->rowind[p] <= A->rowind[p - 1];
    return !descents;
}

}  // namespace

CheckedCsc::CheckedCsc(std::string name, py::ssize_t rows, py::ssize_t cols, IndexArray colptr, IndexArray rowind,
                       py::object values, Layout layout, bool by_rows)
    : name_(std::move(name)),
      layout_(layout),
      major_(by_rows ? "row" : "column"),
      minor_(by_rows ? "column" : "row"),
      colptr_(std::move(colptr)),
      rowind_(std::move(rowind)),
      values_(std::move(values)) {
    const bl_index m = dimension(name_, rows, minor_);
    const bl_index n = dimension(name_, cols, major_);
    if (colptr_.ndim() != 1 || rowind_.ndim() != 1)
        refuse(name_, std::string(major_) + " pointers and " + minor_ + " indices must be one-dimensional");
    if (colptr_.shape(0) != static_cast<py::ssize_t>(n) + 1)
        refuse(name_, "expected " + std::to_string(n + 1) + " " + major_ + " pointers, got " +
                          std::to_string(colptr_.shape(0)));
    py::ssize_t index_room = rowind_.shape(0);
    double* data = nullptr;
    if (!values_.is_none()) {
        auto v = values_.cast<ValueArray>();
        if (v.ndim() != 1) refuse(name_, "values must be one-dimensional");
        index_room = std::min(index_room, v.shape(0));
        // The library reads values through a pointer to non-const but never writes an input's values.
        data = const_cast<double*>(v.data());
        values_ = v;
    }
    if (layout_ != Layout::general && m != n)
        refuse(name_, "the matrix must be square, not " + std::to_string(m) + "-by-" + std::to_string(n));
    view_.rows = m;
    view_.cols = n;
    view_.colptr = const_cast<bl_index*>(colptr_.data());
    view_.rowind = const_cast<bl_index*>(rowind_.data());
    view_.values = data;
    view_.triplet_nnz = -1;

    // The checks and the sums pass over every entry: without the GIL, the arrays held by this object.
    py::gil_scoped_release unlocked;
    check_pointers(index_room);
    view_.nzmax = entries();
    // Repeated entries are summed before the layout is checked, as the layout is of the sums (a
    // diagonal stored twice is one diagonal); summing needs the rows in range first. The layout check
    // covers the range on its own.
    const bool increasing = rows_increase(&view_);
    if (!increasing || layout_ == Layout::general) check_range();
    if (!increasing) sum_repeated_entries();
    if (layout_ != Layout::general) check_layout();
}

void CheckedCsc::check_pointers(py::ssize_t index_room) const {
    const bl_index* colptr = view_.colptr;
    const bl_index n = view_.cols;
    if (colptr[0] != 0) refuse(name_, std::string("the first ") + major_ + " pointer must be 0");
    unsigned descents = 0;
    for (bl_index j = 0; j < n; ++j) descents |= colptr[j + 1] < colptr[j];
    if (descents) {
        bl_index j = 0;
        while (colptr[j + 1] >= colptr[j]) ++j;
        refuse(name_, std::string(major_) + " pointers must never decrease (" + major_ + " " + std::to_string(j) + ")");
    }
    if (colptr[n] > index_room)
        refuse(name_, std::string(major_) + " pointers reach entry " + std::to_string(colptr[n]) + " but only " +
                          std::to_string(index_room) + " entries are stored");
}

void CheckedCsc::check_range() const {
    if (!rows_inside(view_.rowind, entries(), view_.rows))
        refuse(name_, std::string(minor_) + " indices must lie in 0 .. " + std::to_string(view_.rows - 1));
}

void CheckedCsc::check_layout() const {
    const bool lower = layout_ == Layout::lower;
    for (bl_index j = 0; j < view_.cols; ++j)
        if (!column_in_layout(&view_, j, lower))
            refuse(name_, std::string("not ") + (lower ? "lower" : "upper") +
                              " triangular in the required layout: column " + std::to_string(j) +
                              (lower ? " must hold its diagonal entry first and only rows below it"
                                     : " must hold its diagonal entry last and only rows above it"));
}

// The first entry of each row in a column keeps its place and takes the values of the later ones, so a
// triangular layout (the diagonal first or last) survives.
void CheckedCsc::sum_repeated_entries() {
    const bl_index n = view_.cols;
    const bl_index count = entries();
    summed_colptr_.assign(static_cast<size_t>(n) + 1, 0);
    summed_rowind_.resize(static_cast<size_t>(count));
    if (view_.values) summed_values_.resize(static_cast<size_t>(count));
    std::vector<bl_index> place(static_cast<size_t>(view_.rows), -1);  // where row i went in the copy
    bl_index q = 0;
    for (bl_index j = 0; j < n; ++j) {
        const bl_index column_start = q;
        for (bl_index p = view_.colptr[j]; p < view_.colptr[j + 1]; ++p) {
            const bl_index i = view_.rowind[p];
            if (place[i] >= column_start) {
                if (view_.values) summed_values_[place[i]] += view_.values[p];
                continue;
            }
            place[i] = q;
            summed_rowind_[q] = i;
            if (view_.values) summed_values_[q] = view_.values[p];
            ++q;
        }
        summed_colptr_[j + 1] = q;
    }
    if (q == count) {  // rows out of order but none repeated: the caller's arrays serve
        summed_colptr_.clear();
        summed_rowind_.clear();
        summed_values_.clear();
        return;
    }
    summed_ = true;
    view_.colptr = summed_colptr_.data();
    view_.rowind = summed_rowind_.data();
    view_.values = view_.values ? summed_values_.data() : nullptr;
    view_.nzmax = q;
}

void CheckedCsc::require_square() const {
    if (view_.rows != view_.cols)
        refuse(name_,
               "the matrix must be square, not " + std::to_string(view_.rows) + "-by-" + std::to_string(view_.cols));
}

void CheckedCsc::require_values() const {
    if (!view_.values) refuse(name_, "the matrix has no values");
}

bool CheckedCsc::finite() const {
    if (!view_.values) return true;
    const bl_index count = entries();
    for (bl_index p = 0; p < count; ++p)
        if (!std::isfinite(view_.values[p])) return false;
    return true;
}

py::array CheckedCsc::colptr_array(const py::object& owner) const {
    if (!summed_) return colptr_;
    return py::array_t<bl_index>(static_cast<py::ssize_t>(summed_colptr_.size()), summed_colptr_.data(), owner);
}

py::array CheckedCsc::rowind_array(const py::object& owner) const {
    if (!summed_) return rowind_;
    return py::array_t<bl_index>(static_cast<py::ssize_t>(entries()), summed_rowind_.data(), owner);
}

py::object CheckedCsc::values_array(const py::object& owner) const {
    if (!summed_ || values_.is_none()) return values_;
    return py::array_t<double>(static_cast<py::ssize_t>(entries()), summed_values_.data(), owner);
}

void bind_checked_csc(py::module_& m) {
    py::enum_<Layout>(m, "Layout")
        .value("general", Layout::general)
        .value("lower", Layout::lower)
        .value("upper", Layout::upper);
    py::class_<CheckedCsc>(m, "CheckedCsc")
        .def(py::init<std::string, py::ssize_t, py::ssize_t, IndexArray, IndexArray, py::object, Layout, bool>(),
             py::arg("name"), py::arg("rows"), py::arg("cols"), py::arg("colptr"), py::arg("rowind"), py::arg("values"),
             py::arg("layout"), py::arg("by_rows") = false)
        .def_property_readonly("shape", [](const CheckedCsc& a) { return py::make_tuple(a.rows(), a.cols()); })
        .def_property_readonly("name", &CheckedCsc::name)
        .def_property_readonly("layout", &CheckedCsc::layout)
        .def_property_readonly("summed", &CheckedCsc::summed)
        .def_property_readonly("has_values", &CheckedCsc::has_values)
        .def_property_readonly("indptr",
                               [](const py::object& self) { return self.cast<const CheckedCsc&>().colptr_array(self); })
        .def_property_readonly("indices",
                               [](const py::object& self) { return self.cast<const CheckedCsc&>().rowind_array(self); })
        .def_property_readonly(
            "data", [](const py::object& self) { return self.cast<const CheckedCsc&>().values_array(self); });
}

}  // namespace brellis_py
