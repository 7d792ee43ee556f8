// Oracles of the factorizations harness on small dense twins: products with their rounding bounds,
// eigenvalues by Jacobi rotations and empty lines, none of them sharing code with the library's
// factorizations.
#ifndef BRELLIS_FUZZ_DENSE_ORACLES_H
#define BRELLIS_FUZZ_DENSE_ORACLES_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "brellis.h"

namespace dense_oracles {

constexpr double eps = std::numeric_limits<double>::epsilon();

// A column-major dense matrix.
struct Dense {
    bl_index m = 0, n = 0;
    std::vector<double> a;
    Dense() = default;
    Dense(bl_index rows, bl_index cols) : m(rows), n(cols), a(static_cast<size_t>(rows) * cols, 0.0) {}
    double& operator()(bl_index i, bl_index j) { return a[static_cast<size_t>(j) * m + i]; }
    double operator()(bl_index i, bl_index j) const { return a[static_cast<size_t>(j) * m + i]; }
};

// The dense twin of a compressed-column matrix; repeated entries add up.
inline Dense dense_of(const bl_matrix* A) {
    Dense D(A->rows, A->cols);
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) D(A->rowind[p], j) += A->values[p];
    return D;
}

inline Dense transposed(const Dense& A) {
    Dense T(A.n, A.m);
    for (bl_index j = 0; j < A.n; ++j)
        for (bl_index i = 0; i < A.m; ++i) T(j, i) = A(i, j);
    return T;
}

inline Dense absolute(const Dense& A) {
    Dense B = A;
    for (double& x : B.a) x = std::fabs(x);
    return B;
}

inline Dense product(const Dense& A, const Dense& B) {
    Dense C(A.m, B.n);
    for (bl_index j = 0; j < B.n; ++j)
        for (bl_index k = 0; k < A.n; ++k)
            for (bl_index i = 0; i < A.m; ++i) C(i, j) += A(i, k) * B(k, j);
    return C;
}

inline std::vector<double> times(const Dense& A, const std::vector<double>& x) {
    std::vector<double> y(static_cast<size_t>(A.m), 0.0);
    for (bl_index j = 0; j < A.n; ++j)
        for (bl_index i = 0; i < A.m; ++i) y[i] += A(i, j) * x[j];
    return y;
}

inline double frobenius(const Dense& A) {
    double s = 0;
    for (double x : A.a) s += x * x;
    return std::sqrt(s);
}

inline double norm2(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return std::sqrt(s);
}

inline bool finite(const std::vector<double>& x) {
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

// Whether every entry of E = A - B lies within c*eps times the entry of the bound matrix G, the
// componentwise rounding bound of a product computed in floating point (plus the least normal number,
// for entries whose bound underflows).
inline bool within(const Dense& A, const Dense& B, const Dense& G, double c) {
    for (size_t k = 0; k < A.a.size(); ++k)
        if (!(std::fabs(A.a[k] - B.a[k]) <= c * eps * G.a[k] + std::numeric_limits<double>::min())) return false;
    return true;
}

// The eigenvalues of a symmetric matrix by cyclic Jacobi rotations, to within a few eps times its norm.
inline std::vector<double> symmetric_eigenvalues(Dense A) {
    const bl_index n = A.n;
    const double scale = frobenius(A);
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        for (bl_index j = 0; j < n; ++j)
            for (bl_index i = 0; i < j; ++i) off += A(i, j) * A(i, j);
        if (std::sqrt(off) <= eps * scale * 1e-3) break;
        for (bl_index p = 0; p < n; ++p)
            for (bl_index q = p + 1; q < n; ++q) {
                if (A(p, q) == 0) continue;
                const double theta = (A(q, q) - A(p, p)) / (2 * A(p, q));
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (bl_index k = 0; k < n; ++k) {
                    const double akp = A(k, p), akq = A(k, q);
                    A(k, p) = c * akp - s * akq;
                    A(k, q) = s * akp + c * akq;
                }
                for (bl_index k = 0; k < n; ++k) {
                    const double apk = A(p, k), aqk = A(q, k);
                    A(p, k) = c * apk - s * aqk;
                    A(q, k) = s * apk + c * aqk;
                }
            }
    }
    std::vector<double> values(static_cast<size_t>(n));
    for (bl_index k = 0; k < n; ++k) values[k] = A(k, k);
    std::sort(values.begin(), values.end());
    return values;
}

// Whether a row or a column holds only zeros, which makes a square matrix singular in every rounding.
inline bool has_empty_line(const Dense& A) {
    std::vector<char> row_used(static_cast<size_t>(A.m), 0);
    bool empty_column = false;
    for (bl_index j = 0; j < A.n; ++j) {
        bool used = false;
        for (bl_index i = 0; i < A.m; ++i)
            if (A(i, j) != 0) used = true, row_used[i] = 1;
        empty_column = empty_column || !used;
    }
    return empty_column || std::find(row_used.begin(), row_used.end(), 0) != row_used.end();
}

}  // namespace dense_oracles

#endif
