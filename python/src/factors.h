// The factorizations kept between calls: each holds its analysis and factors and solves with them.
#ifndef BRELLIS_PY_FACTORS_H
#define BRELLIS_PY_FACTORS_H

#include <mutex>
#include <shared_mutex>

#include "brellis_handles.hpp"
#include "checked_csc.h"
#include "factor_records.h"
#include "frontends/ordering_dispatch.h"
#include "results.h"

namespace brellis_py {

// The ordering code the Python layer passes when the caller names none: the front ends' shared rule.
constexpr bl_index order_by_rule = -1;
// The analysis of A for the code (or order_by_rule) or the caller's permutation (non-null).
bl_analysis* analyze_ordered(brellis_frontends::Factorization f, const bl_matrix* A, bl_index code,
                             const bl_index* perm);
// An ordering code from Python checked, order_by_rule let through.
bl_index ordering_code_or_rule(bl_index code);

// A failed analysis: with the caller's permutation, a refused permutation unless memory ran out.
[[noreturn]] void raise_analysis_failure(const bl_index* perm, const CheckedCsc& A);

// A failed numeric factorization of A: its reason, `otherwise` where the library gives none.
[[noreturn]] void raise_factorization_failure(const CheckedCsc& A, bl_status otherwise);

// Solves and copies of the factors share the object; a modification has it alone. Both are waited for
// without the GIL, so that a thread holding the lock can always take the GIL back to finish.
class FactorLock {
public:
    std::shared_lock<std::shared_mutex> read() const;
    std::unique_lock<std::shared_mutex> write() const;

private:
    mutable std::shared_mutex mutex_;
};

// P*A*P' = L*L' for a symmetric positive definite A given by its upper triangle.
class CholeskyFactors {
public:
    CholeskyFactors(bl_index code, const py::object& perm, const CheckedCsc& A, const py::object& threads);
    explicit CholeskyFactors(const py::tuple& records);  // from records()
    py::tuple records() const;
    void solve(py::array x, const py::object& threads) const;  // in place
    bl_index entries() const {
        const auto reading = lock_.read();
        return factors_->lower->colptr[n_];
    }
    py::tuple lower() const;
    py::array_t<bl_index> perm() const;  // p with A[p][:, p] = L*L'
    // L*L' + sigma*w*w' with w an n-by-1 sparse column in A's numbering; L is unchanged on failure.
    void update(int sigma, const CheckedCsc& W);

private:
    bl_index n_;
    bl_analysis_ptr analysis_;
    bl_factors_ptr factors_;
    FactorLock lock_;
};

// P*A*Q = L*U with threshold partial pivoting. Never changed once made, so it needs no lock.
class LuFactors {
public:
    // columns: the column method alone, instead of the blocked one.
    LuFactors(bl_index code, const py::object& perm, double tol, const CheckedCsc& A, const py::object& threads,
              bool columns);
    explicit LuFactors(const py::tuple& records);  // from records()
    py::tuple records() const;
    void solve(py::array x, const py::object& threads) const;  // in place
    void solve_transposed(py::array x) const;                  // A' x = b, in place, on this thread
    bl_index entries() const { return factors_->lower->colptr[n_] + factors_->upper->colptr[n_]; }
    py::tuple lower() const;
    py::tuple upper() const;
    py::array_t<bl_index> row_perm() const;  // p with A[p][:, q] = L*U
    py::array_t<bl_index> col_perm() const;  // q

private:
    bl_index n_;
    bl_analysis_ptr analysis_;
    bl_factors_ptr factors_;
};

// Householder QR of A (rows >= columns) or of A' (fewer rows than columns). Never changed once made.
class QrFactors {
public:
    QrFactors(bl_index code, const CheckedCsc& A, const py::object& threads);
    explicit QrFactors(const py::tuple& records);  // from records(): (rows, cols, factor records)
    py::tuple records() const;
    // b: rows-of-A by k; returns columns-of-A by k: least squares, or minimum norm for a wide A.
    py::array solve(py::array bx) const;
    py::tuple upper() const;    // R, square, of the factored matrix
    bl_index entries() const {  // of V and R
        return factors_->lower->colptr[factors_->lower->cols] + factors_->upper->colptr[factors_->upper->cols];
    }
    py::array_t<bl_index> col_perm() const;
    bool transposed() const { return wide_; }

private:
    bl_index rows_;
    bl_index cols_;
    bool wide_;
    bl_analysis_ptr analysis_;
    bl_factors_ptr factors_;
};

}  // namespace brellis_py

#endif
