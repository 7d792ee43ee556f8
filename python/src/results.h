// Library results to Python objects, and library failures to Python exceptions.
#ifndef BRELLIS_PY_RESULTS_H
#define BRELLIS_PY_RESULTS_H

#include <cerrno>
#include <string>
#include <utility>

#include "checked_csc.h"

namespace brellis_py {

// An index array made by the library, handed to NumPy without copying; null becomes MemoryError.
py::array_t<bl_index> take_index_array(bl_index* p, py::ssize_t n);
py::array_t<bl_index> copy_index_array(const bl_index* p, py::ssize_t n);  // null: 0, 1, ..., n-1

// A compressed-column matrix as (rows, cols, colptr, rowind, values); take_ hands over the arrays of
// a matrix the library made and frees its record, copy_ leaves the matrix to its owner.
py::tuple take_matrix(bl_matrix* A);
py::tuple copy_matrix(const bl_matrix* A);

// Why a library call failed, each with its Python exception: MemoryError, KeyboardInterrupt, the
// package's named errors (brellis.errors), or ValueError for arguments the library refused.
enum class Failure { out_of_memory, not_positive_definite, singular, not_finite, too_large, invalid, interrupted };

// The reason of this thread's last failing library call; `otherwise` where the library gives none.
Failure last_failure(Failure otherwise);

// Raises the failure's exception with "subject: reason", the reason the failure's own words by default.
[[noreturn]] void raise_failure(Failure failure, const std::string& subject, const char* reason = nullptr);

// The errno the last library call of this thread left: the allocator sets ENOMEM when it fails.
extern thread_local int library_errno;

// Runs a library call without the GIL; the arguments the call reads are held by its caller.
template <class Call>
auto run_library(Call&& call) {
    py::gil_scoped_release unlocked;
    errno = 0;
    auto result = std::forward<Call>(call)();
    library_errno = errno;
    return result;
}

// The same on the given number of threads (the library's setting is the process's: a call running on
// another thread meanwhile may change it, which changes no result).
template <class Call>
auto run_library(int threads, Call&& call) {
    return run_library([&] {
        bl_set_threads(threads);
        return std::forward<Call>(call)();
    });
}

}  // namespace brellis_py

#endif
