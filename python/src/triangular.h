// The triangular solves shared by the one-call functions and the kept triangular matrices.
#ifndef BRELLIS_PY_TRIANGULAR_H
#define BRELLIS_PY_TRIANGULAR_H

#include <memory>

#include "brellis_handles.hpp"
#include "checked_csc.h"

namespace brellis_py {

// Whether G was checked in the lower or the upper layout; a general one is an internal error.
bool lower_layout(const CheckedCsc& G);

// x: 1-D or column-major 2-D writable float64 with G's order of rows; solved in place column by column.
void dense_triangular_solve(const bl_matrix* G, bool lower, bool transposed, py::array x);

// The sparse solve's workspaces for an order n: 2n indices and n values, never cleared (the solve reads
// and writes only the pattern it finds), so one set serves any number of solves.
class SparseWorkspace {
public:
    explicit SparseWorkspace(bl_index n)
        : xi_(new bl_index[2 * static_cast<size_t>(n) + 1]), x_(new double[static_cast<size_t>(n) + 1]) {}
    bl_index* xi() { return xi_.get(); }
    double* x() { return x_.get(); }

private:
    std::unique_ptr<bl_index[]> xi_;
    std::unique_ptr<double[]> x_;
};

// G X = B for a sparse B; G's column pointers are marked and restored during the call, so G and the
// workspace must be the caller's own. Returns (colptr, rowind, values) of X, entries in the order the
// solve computed them.
py::tuple sparse_triangular_solve(bl_matrix* G, bool lower, const CheckedCsc& B, SparseWorkspace& work);

// G' in the layout of the other triangle: sorted columns put L's diagonal last in L', U's first in U'.
// Needs no GIL; null when memory runs out.
bl_matrix_ptr transposed_triangle(const bl_matrix* G);

}  // namespace brellis_py

#endif
