// Solves with the transpose of kept LU factors: A' x = b from P A Q = L U without a second factorization.
#include <vector>

#include "dense_columns.h"
#include "factors.h"

namespace brellis_py {

// A' = Q U' L' P, so U' L' (P x) = Q' b: gather b by the column order, solve with U' then L', and scatter
// the result back by the row pivots. The triangular solves run on the calling thread.
void LuFactors::solve_transposed(py::array x) const {
    const bl_index* q = factors_->col_order ? factors_->col_order : analysis_->col_order;
    const bl_index* pivot_inv = factors_->pivot_inv;
    std::vector<double> work(static_cast<size_t>(n_));
    solve_each_column(dense_columns(x, n_, "b"), [&](double* b) {
        for (bl_index k = 0; k < n_; ++k) work[k] = b[q ? q[k] : k];
        if (!bl_upper_transpose_solve(factors_->upper, work.data()) ||
            !bl_lower_transpose_solve(factors_->lower, work.data()))
            return 0;
        for (bl_index i = 0; i < n_; ++i) b[i] = work[pivot_inv[i]];
        return 1;
    });
}

}  // namespace brellis_py
