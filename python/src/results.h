// Library results to Python objects, and library failures to Python exceptions.
#ifndef BRELLIS_PY_RESULTS_H
#define BRELLIS_PY_RESULTS_H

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

// The reason this thread's last library call run through run_library failed for; `otherwise` where the
// library recorded none.
bl_status last_failure(bl_status otherwise);

// Raises the failure's exception with "subject: reason", the reason the library's words by default:
// MemoryError, KeyboardInterrupt, ValueError for arguments the library refused, else the package's
// named error for the reason (brellis.errors).
[[noreturn]] void raise_failure(bl_status failure, const std::string& subject, const char* reason = nullptr);

// Runs a library call without the GIL, its failure reason recorded afresh; the arguments the call reads
// are held by its caller.
template <class Call>
auto run_library(Call&& call) {
    py::gil_scoped_release unlocked;
    bl_clear_status();
    return std::forward<Call>(call)();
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

// The library's progress callback while a factorization runs: takes the GIL for a moment to let
// Python's signal handlers run, and asks the factorization to stop when one raised (Ctrl-C's
// KeyboardInterrupt), leaving that exception pending for raise_failure.
int stop_on_python_signal(double fraction_done, void* user);

// A factorization on the given threads, as run_library, that a pending interrupt stops within the
// library's progress interval.
template <class Call>
auto run_interruptible(int threads, Call&& call) {
    struct Callback {
        Callback() { bl_set_progress(stop_on_python_signal, nullptr); }
        ~Callback() { bl_set_progress(nullptr, nullptr); }
    } watching;
    return run_library(threads, std::forward<Call>(call));
}

}  // namespace brellis_py

#endif
