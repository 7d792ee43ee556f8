// Cholesky factors kept for solves and rank-1 modifications.
#include <vector>

#include "arguments.h"
#include "dense_columns.h"
#include "factors.h"

namespace brellis_py {

// Builds, uses and modifies a kept Cholesky factorization. The constructor checks A, settles the
// ordering, then runs the analysis and the numeric factorization, which needs that analysis. Later
// calls work from the stored pair: solve and lower read the factor under a shared lock, while
// update rewrites L's values in place under the exclusive one. perm takes no lock because it reads
// only the analysis, which update leaves as it is.
CholeskyFactors::CholeskyFactors(bl_index code, const py::object& perm, const CheckedCsc& A,
                                 const py::object& threads) {
    A.require_values();
    A.require_square();
    n_ = A.cols();
    IndexArray held;
    const bl_index* p = user_permutation(perm, n_, held);
    const bl_index order = ordering_code_or_rule(code);
    const int team = thread_count(threads);
    analysis_.reset(
        run_library([&] { return analyze_ordered(brellis_frontends::Factorization::cholesky, A.get(), order, p); }));
    if (!analysis_) raise_analysis_failure(p, A);
    factors_.reset(run_interruptible(team, [&] { return bl_cholesky_factor(A.get(), analysis_.get()); }));
    if (!factors_) raise_factorization_failure(A, BL_STATUS_NOT_POSITIVE_DEFINITE);
}

void CholeskyFactors::solve(py::array x, const py::object& threads) const {
    const DenseColumns b = dense_columns(x, n_, "b");
    const int team = thread_count(threads);
    // Held until the return, so an update cannot change L between two blocks of columns of the
    // same solve.
    const auto reading = lock_.read();
    solve_columns_at_once(b, team, [&](double* B, bl_index k) {
        return bl_cholesky_factors_solve_many(analysis_.get(), factors_.get(), B, k);
    });
}

py::tuple CholeskyFactors::lower() const {
    const auto reading = lock_.read();
    return copy_matrix(factors_->lower);
}

py::array_t<bl_index> CholeskyFactors::perm() const {
    py::array_t<bl_index> p(n_);
    bl_index* out = p.mutable_data();
    // perm_inv maps a row of A to its place in L, and this inverts it: perm_inv = {2, 0, 1} sets
    // out[2] = 0, out[0] = 1, out[1] = 2, giving p = {1, 2, 0}. A null perm_inv stands for the
    // identity.
    for (bl_index k = 0; k < n_; ++k) out[analysis_->perm_inv ? analysis_->perm_inv[k] : k] = k;
    return p;
}

void CholeskyFactors::update(int sigma, const CheckedCsc& W) {
    W.require_values();
    if (W.rows() != n_ || W.cols() != 1)
        throw py::value_error("w: expected a column of " + std::to_string(n_) + " rows");
    if (!W.finite()) raise_failure(BL_STATUS_NOT_FINITE, "w");
    const bl_index count = W.entries();
    // Besides saving work, this guarantees that `first` ends below n_, so colptr[first + 1] stays
    // within L's column pointers.
    if (count == 0) return;

    // w in the numbering of L.
    const bl_index* pinv = analysis_->perm_inv;
    std::vector<bl_index> rows(static_cast<size_t>(count));
    bl_index first = n_;
    for (bl_index p = 0; p < count; ++p) {
        // The renumbering can break ascending order, hence the running minimum: with pinv = {2, 0,
        // 1}, rows 0 and 2 become 2 and 1, and first is 1.
        rows[p] = pinv ? pinv[W.get()->rowind[p]] : W.get()->rowind[p];
        first = std::min(first, rows[p]);
    }
    const auto writing = lock_.write();
    // The modification keeps the pattern of L, so it is L L' +/- w w' only when w's rows lie in the
    // pattern of column `first` of L.
    bl_matrix* L = factors_->lower;
    std::vector<char> in_column(static_cast<size_t>(n_), 0);
    for (bl_index p = L->colptr[first]; p < L->colptr[first + 1]; ++p) in_column[L->rowind[p]] = 1;
    for (bl_index r : rows)
        if (!in_column[r])
            throw py::value_error(
                "w: its entries must lie in the pattern of L's column for its first row "
                "(in the factor's order); the update cannot add fill");

    // A downdate that fails part way leaves the columns before it changed: keep the path to restore it.
    std::vector<double> saved;
    const bl_index* parent = analysis_->tree_parent;
    // Walks from `first` up the elimination tree to the root, whose parent is -1, appending each
    // column's values. The restore below depends on this same order.
    for (bl_index j = first; j != -1; j = parent[j])
        saved.insert(saved.end(), L->values + L->colptr[j], L->values + L->colptr[j + 1]);

    bl_index colptr[2] = {0, count};
    // Borrows the renumbered rows and W's own values. They still pair up because rows were mapped
    // entry by entry without sorting.
    bl_matrix C{count, n_, 1, colptr, rows.data(), W.get()->values, -1};
    const int ok = run_library([&] { return bl_cholesky_update(L, sigma, &C, parent); });
    if (!ok) {
        size_t k = 0;
        // k runs on across columns, so each value returns to the slot it was saved from. The write
        // lock is still held, so no solve sees the partly changed L.
        for (bl_index j = first; j != -1; j = parent[j])
            for (bl_index p = L->colptr[j]; p < L->colptr[j + 1]; ++p) L->values[p] = saved[k++];
        const bl_status failure = last_failure(BL_STATUS_NOT_POSITIVE_DEFINITE);
        raise_failure(failure, "w",
                      failure == BL_STATUS_NOT_POSITIVE_DEFINITE ? "the downdated matrix would not be positive definite"
                                                                 : nullptr);
    }
}

}  // namespace brellis_py
