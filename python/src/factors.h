// The factorizations kept between calls: each holds its analysis and factors and solves with them.
#ifndef BRELLIS_PY_FACTORS_H
#define BRELLIS_PY_FACTORS_H

#include "brellis_handles.hpp"
#include "csc_view.h"

namespace brellis_py {

// The caller's fill-reducing permutation (None for the ordering code): its n entries, or null. holder
// keeps the array alive; whether it is a permutation the analyses check.
const bl_index* user_permutation(const py::object& perm, bl_index n, IndexArray& holder);

// A failed analysis: with the caller's permutation, a refused permutation unless memory ran out.
[[noreturn]] void raise_analysis_failure(const bl_index* perm);

// P*A*P' = L*L' for a symmetric positive definite A given by its upper triangle.
class CholeskyFactors {
  public:
    CholeskyFactors(bl_index code, const py::object& perm, const py::tuple& a);
    void solve(py::array x) const;  // in place
    py::tuple lower() const;
    py::array_t<bl_index> perm() const;  // p with A[p][:, p] = L*L'
    // L*L' + sigma*w*w' with w an n-by-1 sparse column in A's numbering; L is unchanged on failure.
    void update(int sigma, const py::tuple& w);

  private:
    bl_index n_;
    bl_analysis_ptr analysis_;
    bl_factors_ptr factors_;
};

// P*A*Q = L*U with threshold partial pivoting.
class LuFactors {
  public:
    // columns: the column method alone, instead of the blocked one.
    LuFactors(bl_index code, const py::object& perm, double tol, const py::tuple& a, bool columns);
    void solve(py::array x) const;  // in place
    py::tuple lower() const;
    py::tuple upper() const;
    py::array_t<bl_index> row_perm() const;  // p with A[p][:, q] = L*U
    py::array_t<bl_index> col_perm() const;  // q

  private:
    bl_index n_;
    bl_analysis_ptr analysis_;
    bl_factors_ptr factors_;
};

// Householder QR of A (rows >= columns) or of A' (fewer rows than columns).
class QrFactors {
  public:
    QrFactors(bl_index code, const py::tuple& a);
    // b: rows-of-A by k; returns columns-of-A by k: least squares, or minimum norm for a wide A.
    py::array solve(py::array b) const;
    py::tuple upper() const;  // R, square, of the factored matrix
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
