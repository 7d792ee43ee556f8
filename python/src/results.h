// Library results to Python objects, and library failures to Python exceptions.
#ifndef BRELLIS_PY_RESULTS_H
#define BRELLIS_PY_RESULTS_H

#include <cerrno>
#include <string>
#include <utility>

#include "csc_view.h"

namespace brellis_py {

// An index array made by the library, handed to NumPy without copying; null becomes MemoryError.
py::array_t<bl_index> take_index_array(bl_index* p, py::ssize_t n);
py::array_t<bl_index> copy_index_array(const bl_index* p, py::ssize_t n);  // null: 0, 1, ..., n-1

// A compressed-column matrix as (rows, cols, colptr, rowind, values); take_ hands over the arrays of
// a matrix the library made and frees its record, copy_ leaves the matrix to its owner.
py::tuple take_matrix(bl_matrix* A);
py::tuple copy_matrix(const bl_matrix* A);

// The errno the last library call of this thread left: the allocator sets ENOMEM when it fails.
int& library_errno();

// A failure of the last library call: MemoryError when an allocation failed, else ValueError(reason).
[[noreturn]] void raise_failure(const std::string& reason);

// Runs a library call without the GIL; the arguments the call reads are held by its caller.
template <class Call>
auto run_library(Call&& call) {
    py::gil_scoped_release unlocked;
    errno = 0;
    auto result = std::forward<Call>(call)();
    library_errno() = errno;
    return result;
}

}  // namespace brellis_py

#endif
