// Checking compressed-column arrays from Python and viewing them as a library matrix.
#include "csc_view.h"

#include <cstdint>

namespace brellis_py {

namespace {

// Turns the arrays of a Python matrix argument into a library matrix that borrows their memory.
// The tuple is unpacked first, then the CscView constructor checks shape, array lengths, column
// pointers and row indices in that order, each check making the reads of the next one valid. Only
// after the last does it fill the view, whose pointers lead into the arrays the object holds. A
// refusal is a ValueError that starts with the argument's name.
[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
    throw py::value_error(name + ": " + reason);
}

// Compares in the wide type before narrowing, so a count of 2^31 is refused instead of wrapping to
// a negative bl_index.
bl_index dimension(const std::string& name, py::ssize_t d, const char* what) {
    if (d < 0 || d > BL_INDEX_MAX) refuse(name, std::string(what) + " count must lie in 0 .. 2^31-1");
    return static_cast<bl_index>(d);
}

}  // namespace

// The values stay a plain object here because None, meaning a pattern, has to reach the
// constructor.
CscArrays csc_arrays(const py::tuple& t) {
    if (t.size() != 5) throw py::type_error("internal: a matrix is passed as (rows, cols, colptr, rowind, values)");
    return CscArrays{t[0].cast<py::ssize_t>(), t[1].cast<py::ssize_t>(), t[2].cast<IndexArray>(),
                     t[3].cast<IndexArray>(), py::reinterpret_borrow<py::object>(t[4])};
}

CscView::CscView(const char* name, CscArrays arrays, bool need_values, bool check_rows) : name_(name), arrays_(std::move(arrays)) {
    const bl_index m = dimension(name_, arrays_.rows, "row");
    const bl_index n = dimension(name_, arrays_.cols, "column");
    if (arrays_.colptr.ndim() != 1 || arrays_.rowind.ndim() != 1)
        refuse(name_, "column pointers and row indices must be one-dimensional");
    // Even a matrix with no columns needs one pointer. The length must be settled before colptr[0]
    // and colptr[n] are read.
    if (arrays_.colptr.shape(0) != static_cast<py::ssize_t>(n) + 1)
        refuse(name_, "expected " + std::to_string(n + 1) + " column pointers, got " +
                          std::to_string(arrays_.colptr.shape(0)));
    const bl_index* colptr = arrays_.colptr.data();
    const bl_index* rowind = arrays_.rowind.data();
    // Becomes the shorter of the index and value arrays: 10 row indices with 8 values leave room
    // for 8, so a last pointer of 9 is refused. Spare room at the end is allowed.
    py::ssize_t index_room = arrays_.rowind.shape(0);

    double* values = nullptr;
    if (!arrays_.values.is_none()) {
        auto v = arrays_.values.cast<ValueArray>();
        if (v.ndim() != 1) refuse(name_, "values must be one-dimensional");
        if (v.shape(0) < index_room) index_room = v.shape(0);
        // The library reads values through a pointer to non-const but never writes an input's values.
        values = const_cast<double*>(v.data());
        // The cast may have produced a new array, and `values` points into it; storing it here
        // keeps that memory alive with the view.
        arrays_.values = v;
    } else if (need_values) {
        refuse(name_, "the matrix has no values");
    }

    // A first pointer of 0 and no decrease put every pointer in 0 .. colptr[n], so comparing the
    // last one with the room covers them all.
    if (colptr[0] != 0) refuse(name_, "the first column pointer must be 0");
    for (bl_index j = 0; j < n; ++j)
        if (colptr[j + 1] < colptr[j])
            refuse(name_, "column pointers must never decrease (column " + std::to_string(j) + ")");
    if (colptr[n] > index_room)
        refuse(name_, "column pointers reach entry " + std::to_string(colptr[n]) + " but only " +
                          std::to_string(index_room) + " entries are stored");
    // One branch-free pass, which the compiler vectorises: an index outside 0 .. m-1 wraps to a large
    // unsigned value.
    const bl_index count = colptr[n];
    if (check_rows) {
        unsigned outside = 0;
        // With m = 5, an index of -1 becomes 4294967295 and is caught by the same comparison as 5.
        // With m = 0, any entry is refused.
        for (bl_index p = 0; p < count; ++p) outside |= static_cast<uint32_t>(rowind[p]) >= static_cast<uint32_t>(m);
        if (outside) refuse(name_, "row indices must lie in 0 .. " + std::to_string(m - 1));
    }

    view_.nzmax = count;
    view_.rows = m;
    view_.cols = n;
    view_.colptr = const_cast<bl_index*>(colptr);
    view_.rowind = const_cast<bl_index*>(rowind);
    view_.values = values;
    view_.triplet_nnz = -1;
}

// Call this at most once per view: a second call would assign the vector from its own elements,
// which std::vector does not allow.
void CscView::use_private_column_pointers() {
    private_colptr_.assign(view_.colptr, view_.colptr + view_.cols + 1);
    view_.colptr = private_colptr_.data();
}

void CscView::require_square() const {
    if (view_.rows != view_.cols)
        refuse(name_, "the matrix must be square, not " + std::to_string(view_.rows) + "-by-" +
                          std::to_string(view_.cols));
}

}  // namespace brellis_py
