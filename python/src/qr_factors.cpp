// Householder QR factors kept for least-squares and minimum-norm solves.
#include <vector>

#include "dense_columns.h"
#include "factors.h"
#include "results.h"

namespace brellis_py {

QrFactors::QrFactors(bl_index code, const py::tuple& a) {
    CscView A("A", csc_arrays(a));
    rows_ = A.get()->rows;
    cols_ = A.get()->cols;
    wide_ = rows_ < cols_;
    // A wide matrix is factored through its transpose, whose QR gives the minimum-norm solution.
    const bl_matrix_ptr transposed(wide_ ? run_library([&] { return bl_matrix_transpose(A.get(), 1); }) : nullptr);
    if (wide_ && !transposed) throw std::bad_alloc();
    const bl_matrix* factored = wide_ ? transposed.get() : A.get();
    analysis_.reset(run_library([&] { return bl_qr_analyze(code, factored, 1); }));
    if (!analysis_) throw std::bad_alloc();
    factors_.reset(run_library([&] { return bl_qr_factor(factored, analysis_.get()); }));
    if (!factors_) throw std::bad_alloc();
}

py::array QrFactors::solve(py::array bx) const {
    const DenseColumns b = dense_columns(bx, rows_, "b");
    const py::ssize_t count = b.count;
    py::array_t<double, py::array::f_style> out =
        bx.ndim() == 2 ? py::array_t<double, py::array::f_style>({static_cast<py::ssize_t>(cols_), count})
                       : py::array_t<double, py::array::f_style>(static_cast<py::ssize_t>(cols_));
    double* x_out = out.mutable_data();
    const bl_analysis* S = analysis_.get();
    const bl_factors* N = factors_.get();
    const bl_index factored_cols = wide_ ? rows_ : cols_;
    run_library([&] {
        std::vector<double> x(static_cast<size_t>(S->rows_ext) + 1);
        for (py::ssize_t k = 0; k < count; ++k) {
            std::fill(x.begin(), x.end(), 0.0);  // the fictitious rows contribute zeros
            double* result = x_out + k * cols_;
            if (!wide_) {
                bl_unpermute_vector(S->perm_inv, b.column(k), x.data(), rows_);
                for (bl_index j = 0; j < factored_cols; ++j) bl_householder_apply(N->lower, j, N->betas[j], x.data());
                bl_upper_solve(N->upper, x.data());
                bl_unpermute_vector(S->col_order, x.data(), result, cols_);
            } else {
                bl_permute_vector(S->col_order, b.column(k), x.data(), rows_);
                bl_upper_transpose_solve(N->upper, x.data());
                for (bl_index j = factored_cols - 1; j >= 0; --j)
                    bl_householder_apply(N->lower, j, N->betas[j], x.data());
                bl_permute_vector(S->perm_inv, x.data(), result, cols_);
            }
        }
        return 0;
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
