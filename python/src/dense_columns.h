// Dense right-hand sides as the Python layer passes them: float64 columns solved in place.
#ifndef BRELLIS_PY_DENSE_COLUMNS_H
#define BRELLIS_PY_DENSE_COLUMNS_H

#include <functional>

#include "checked_csc.h"

namespace brellis_py {

struct DenseColumns {
    double* data = nullptr;
    bl_index rows = 0;
    py::ssize_t count = 0;
    double* column(py::ssize_t k) const { return data + k * rows; }
};

// x: 1-D, or 2-D column-major, writable float64 with the given number of rows (else TypeError/ValueError).
DenseColumns dense_columns(py::array& x, bl_index rows, const char* name);

// Solves every column in place with solve(column), without the GIL. A refusal raises its reason (the
// solves with kept factors refuse only when their workspace cannot be had).
void solve_each_column(const DenseColumns& b, const std::function<int(double*)>& solve);

// The same on the given threads for a solve of many columns in one call, solve(block, columns), which
// passes over the factors once for a block of columns.
void solve_columns_at_once(const DenseColumns& b, int threads, const std::function<int(double*, bl_index)>& solve);

}  // namespace brellis_py

#endif
