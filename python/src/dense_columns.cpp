// Dense right-hand sides as the Python layer passes them: float64 columns solved in place.
#include "dense_columns.h"

#include <algorithm>

#include "results.h"

namespace brellis_py {

DenseColumns dense_columns(py::array& x, bl_index rows, const char* name) {
    // Equal, not the same object: an unpickled array's float64 dtype is an instance of its own.
    if (!x.dtype().equal(py::dtype::of<double>()) || !(x.flags() & py::array::f_style) || !x.writeable() ||
        x.ndim() < 1 || x.ndim() > 2)
        throw py::type_error("internal: the solution array must be a writable column-major float64 array");
    if (x.shape(0) != rows)
        throw py::value_error(std::string(name) + ": expected " + std::to_string(rows) + " rows, got " +
                              std::to_string(x.shape(0)));
    return DenseColumns{static_cast<double*>(x.mutable_data()), rows, x.ndim() == 2 ? x.shape(1) : 1};
}

void solve_each_column(const DenseColumns& b, const std::function<int(double*)>& solve) {
    const bool solved = run_library([&] {
        for (py::ssize_t k = 0; k < b.count; ++k)
            if (!solve(b.column(k))) return false;
        return true;
    });
    if (!solved) raise_failure(last_failure(BL_STATUS_OUT_OF_MEMORY), "b");
}

void solve_columns_at_once(const DenseColumns& b, int threads, const std::function<int(double*, bl_index)>& solve) {
    const bool solved = run_library(threads, [&] {
        // A count of columns is a bl_index in the library: more than its limit go in blocks.
        for (py::ssize_t k = 0; k < b.count; k += BL_INDEX_MAX) {
            const bl_index columns = static_cast<bl_index>(std::min<py::ssize_t>(b.count - k, BL_INDEX_MAX));
            if (!solve(b.column(k), columns)) return false;
        }
        return true;
    });
    if (!solved) raise_failure(last_failure(BL_STATUS_OUT_OF_MEMORY), "b");
}

}  // namespace brellis_py
