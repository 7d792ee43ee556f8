// LU factors kept for solves.
#include "arguments.h"
#include "dense_columns.h"
#include "factors.h"

namespace brellis_py {

// The matrix, the permutation and the thread count are checked first, with the GIL held, since the
// library calls that follow run without it. Analysis comes before factorization because the latter
// reads analysis_.
LuFactors::LuFactors(bl_index code, const py::object& perm, double tol, const CheckedCsc& A, const py::object& threads,
                     bool columns) {
    A.require_values();
    A.require_square();
    n_ = A.cols();
    // Declared at this level so that an array q may point into lives through the analysis call.
    IndexArray held;
    const bl_index* q = user_permutation(perm, n_, held);
    const bl_index order = ordering_code_or_rule(code);
    const int team = thread_count(threads);
    analysis_.reset(
        run_library([&] { return analyze_ordered(brellis_frontends::Factorization::lu, A.get(), order, q); }));
    if (!analysis_) raise_analysis_failure(q, A);
    // Both methods take the same analysis and tolerance. Only this step watches for Ctrl-C; the
    // analysis above runs to its end.
    factors_.reset(run_interruptible(team, [&] {
        return columns ? bl_lu_factor(A.get(), analysis_.get(), tol)
                       : bl_lu_factor_blocked(A.get(), analysis_.get(), tol);
    }));
    if (!factors_) raise_factorization_failure(A, BL_STATUS_SINGULAR);
}

// The right-hand sides in x are overwritten with the solutions, k columns to a library call.
void LuFactors::solve(py::array x, const py::object& threads) const {
    solve_columns_at_once(dense_columns(x, n_, "b"), thread_count(threads), [&](double* B, bl_index k) {
        return bl_lu_factors_solve_many(analysis_.get(), factors_.get(), B, k);
    });
}

py::tuple LuFactors::lower() const { return copy_matrix(factors_->lower); }
py::tuple LuFactors::upper() const { return copy_matrix(factors_->upper); }

py::array_t<bl_index> LuFactors::row_perm() const {
    py::array_t<bl_index> p(n_);
    bl_index* out = p.mutable_data();
    // Inverts the map from row to pivot position: pivot_inv = {2, 0, 1} gives p = {1, 2, 0}, so
    // p[k] is the row of A that became pivot k.
    for (bl_index i = 0; i < n_; ++i) out[factors_->pivot_inv[i]] = i;
    return p;
}

// The blocked method may end with another column order than the analysis'; its factors then hold it.
py::array_t<bl_index> LuFactors::col_perm() const {
    // Where both orders are null the copy is 0, 1, ..., n-1, the columns as they stood.
    return copy_index_array(factors_->col_order ? factors_->col_order : analysis_->col_order, n_);
}

}  // namespace brellis_py
