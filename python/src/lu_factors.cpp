// LU factors kept for solves.
#include "dense_columns.h"
#include "factors.h"
#include "results.h"

namespace brellis_py {

LuFactors::LuFactors(bl_index code, const py::object& perm, double tol, const py::tuple& a, bool columns) {
    CscView A("A", csc_arrays(a));
    A.require_square();
    n_ = A.get()->cols;
    IndexArray held;
    const bl_index* q = user_permutation(perm, n_, held);
    analysis_.reset(run_library([&] { return q ? bl_lu_analyze_perm(A.get(), q) : bl_qr_analyze(code, A.get(), 0); }));
    if (!analysis_) raise_analysis_failure(q);
    factors_.reset(run_library([&] {
        return columns ? bl_lu_factor(A.get(), analysis_.get(), tol) : bl_lu_factor_blocked(A.get(), analysis_.get(), tol);
    }));
    if (!factors_) raise_failure("A: singular");
}

void LuFactors::solve(py::array x) const {
    solve_each_column(dense_columns(x, n_, "b"),
                      [&](double* b) { return bl_lu_factors_solve(analysis_.get(), factors_.get(), b); });
}

py::tuple LuFactors::lower() const { return copy_matrix(factors_->lower); }
py::tuple LuFactors::upper() const { return copy_matrix(factors_->upper); }

py::array_t<bl_index> LuFactors::row_perm() const {
    py::array_t<bl_index> p(n_);
    bl_index* out = p.mutable_data();
    for (bl_index i = 0; i < n_; ++i) out[factors_->pivot_inv[i]] = i;
    return p;
}

// The blocked method may end with another column order than the analysis'; its factors then hold it.
py::array_t<bl_index> LuFactors::col_perm() const {
    return copy_index_array(factors_->col_order ? factors_->col_order : analysis_->col_order, n_);
}

}  // namespace brellis_py
