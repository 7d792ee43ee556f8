// Whether a matrix with sorted rows and no repeated entries equals its transpose, in one pass over it.
#include <vector>

#include "bindings.h"
#include "checked_csc.h"
#include "results.h"

namespace brellis_py {

namespace {

// Columns are walked in order; entry (i, j) above the diagonal must be the next unmatched entry below the
// diagonal of column i (row j, the same value), since those are asked for in increasing j. next[i] is
// that entry's position. Returns (True, -1, -1), or (False, i, j) for the first entry found without its
// mirror.
py::tuple symmetric(const CheckedCsc& checked) {
    checked.require_values();
    checked.require_square();
    const bl_matrix* A = checked.get();
    const bl_index n = A->cols;
    std::vector<bl_index> next(static_cast<size_t>(n));
    bl_index bad_row = -1, bad_col = -1;
    run_library([&] {
        const bl_index* colptr = A->colptr;
        const bl_index* rowind = A->rowind;
        const double* x = A->values;
        for (bl_index j = 0; j < n; ++j) {
            bl_index p = colptr[j];
            for (; p < colptr[j + 1] && rowind[p] < j; ++p) {
                const bl_index i = rowind[p], q = next[i];
                if (q == colptr[i + 1] || rowind[q] != j || x[q] != x[p]) {
                    bad_row = i, bad_col = j;
                    return 0;
                }
                next[i] = q + 1;
            }
            if (p < colptr[j + 1] && rowind[p] == j) ++p;
            next[j] = p;
        }
        // Every entry below the diagonal must have been matched from above.
        for (bl_index i = 0; i < n; ++i)
            if (next[i] != colptr[i + 1]) {
                bad_row = rowind[next[i]], bad_col = i;
                return 0;
            }
        return 1;
    });
    return py::make_tuple(bad_row < 0, bad_row, bad_col);
}

}  // namespace

void bind_symmetry_check(py::module_& m) { m.def("symmetric", &symmetric); }

}  // namespace brellis_py
