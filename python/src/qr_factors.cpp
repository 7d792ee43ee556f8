// Householder QR factors kept for least-squares and minimum-norm solves.
#include <algorithm>
#include <vector>

#include "arguments.h"
#include "dense_columns.h"
#include "factors.h"

namespace brellis_py {

QrFactors::QrFactors(bl_index code, const CheckedCsc& A, const py::object& threads) {
    A.require_values();
    const bl_index order = ordering_code(code);
    const int team = thread_count(threads);
    rows_ = A.rows();
    cols_ = A.cols();
    wide_ = rows_ < cols_;
    // A wide matrix is factored through its transpose, whose QR gives the minimum-norm solution.
    const bl_matrix_ptr transposed(wide_ ? run_library([&] { return bl_matrix_transpose(A.get(), 1); }) : nullptr);
    if (wide_ && !transposed) throw std::bad_alloc();
    const bl_matrix* factored = wide_ ? transposed.get() : A.get();
    analysis_.reset(run_library([&] { return bl_qr_analyze(order, factored, 1); }));
    if (!analysis_) raise_analysis_failure(nullptr, A);
    factors_.reset(run_interruptible(team, [&] { return bl_qr_factor(factored, analysis_.get()); }));
    if (!factors_) raise_factorization_failure(A, BL_STATUS_OUT_OF_MEMORY);
}

py::array QrFactors::solve(py::array bx) const {
    const DenseColumns b = dense_columns(bx, rows_, "b");
    const py::ssize_t count = b.count;
    using Result = py::array_t<double, py::array::f_style>;
    Result out = bx.ndim() == 2 ? Result({static_cast<py::ssize_t>(cols_), count}) : Result(cols_);
    double* x = out.mutable_data();
    // The solves take the right-hand side and give the solution in one vector of max(rows, columns).
    std::vector<double> work(static_cast<size_t>(std::max(rows_, cols_)));
    const bl_analysis* S = analysis_.get();
    const bl_factors* N = factors_.get();
    py::ssize_t k = 0;
    solve_each_column(b, [&](double* column) {
        std::copy(column, column + rows_, work.begin());
        const int ok = wide_ ? bl_qr_min_norm_solve(S, N, work.data()) : bl_qr_least_squares_solve(S, N, work.data());
        std::copy(work.begin(), work.begin() + cols_, x + cols_ * k++);
        return ok;
    });
    return out;
}

py::tuple QrFactors::upper() const {
    const py::tuple R = copy_matrix(factors_->upper);
    // R has the factored matrix's extended row count; its rows all lie above its column count.
    return py::make_tuple(R[1], R[1], R[2], R[3], R[4]);
}

py::array_t<bl_index> QrFactors::col_perm() const {
    return copy_index_array(analysis_->col_order, wide_ ? rows_ : cols_);
}

}  // namespace brellis_py
