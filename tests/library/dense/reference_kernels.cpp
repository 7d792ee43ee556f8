// The dense kernels as triple loops over the definitions, with no blocking, packing or vectors.
#include "reference_kernels.h"

#include <cmath>
#include <cstddef>

namespace reference {

namespace {

double at(const double* M, bl_index ld, bl_index i, bl_index j) { return M[i + static_cast<size_t>(j) * ld]; }

double& at(double* M, bl_index ld, bl_index i, bl_index j) { return M[i + static_cast<size_t>(j) * ld]; }

// Element (i, j) of op(M).
double op_at(bl_op op, const double* M, bl_index ld, bl_index i, bl_index j) {
    return op == bl_op::plain ? at(M, ld, i, j) : at(M, ld, j, i);
}

// Element (i, j) of op(T) as the solve sees it: zero outside the triangle, one on a unit diagonal.
double triangle_at(bl_triangle triangle, bl_op op, bl_diagonal diagonal, const double* T, bl_index ldt, bl_index i,
                   bl_index j) {
    const bl_index r = op == bl_op::plain ? i : j, c = op == bl_op::plain ? j : i;
    if (triangle == bl_triangle::lower ? r < c : r > c) return 0.0;
    if (r == c && diagonal == bl_diagonal::unit) return 1.0;
    return at(T, ldt, r, c);
}

// Solves op(T) y = y in place for one vector of length order reached through stride, by forward
// substitution when op(T) is lower triangular and backward substitution when it is upper.
void substitute(bl_triangle triangle, bl_op op, bl_diagonal diagonal, bl_index order, const double* T, bl_index ldt,
                double* y, bl_index stride) {
    const bool lower = (triangle == bl_triangle::lower) == (op == bl_op::plain);
    for (bl_index s = 0; s < order; ++s) {
        const bl_index i = lower ? s : order - 1 - s;
        double v = y[i * stride];
        for (bl_index t = 0; t < s; ++t) {
            const bl_index j = lower ? t : order - 1 - t;
            v -= triangle_at(triangle, op, diagonal, T, ldt, i, j) * y[j * stride];
        }
        y[i * stride] = v / triangle_at(triangle, op, diagonal, T, ldt, i, i);
    }
}

}  // namespace

void product(bl_op op_a, bl_op op_b, bl_index m, bl_index n, bl_index k, const double* A, bl_index lda, const double* B,
             bl_index ldb, double* C, bl_index ldc) {
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = 0; i < m; ++i) {
            double s = 0;
            for (bl_index p = 0; p < k; ++p) s += op_at(op_a, A, lda, i, p) * op_at(op_b, B, ldb, p, j);
            at(C, ldc, i, j) -= s;
        }
}

void symmetric_update(bl_op op, bl_index n, bl_index k, const double* A, bl_index lda, double* C, bl_index ldc) {
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = j; i < n; ++i) {
            double s = 0;
            for (bl_index p = 0; p < k; ++p) s += op_at(op, A, lda, i, p) * op_at(op, A, lda, j, p);
            at(C, ldc, i, j) -= s;
        }
}

void triangular_solve(bl_side side, bl_triangle triangle, bl_op op, bl_diagonal diagonal, bl_index m, bl_index n,
                      const double* T, bl_index ldt, double* B, bl_index ldb) {
    if (side == bl_side::left) {
        for (bl_index j = 0; j < n; ++j) substitute(triangle, op, diagonal, m, T, ldt, &at(B, ldb, 0, j), 1);
        return;
    }
    // X op(T) = B row by row is op(T)' x' = b': the transposed operation on the same triangle.
    const bl_op other = op == bl_op::plain ? bl_op::transposed : bl_op::plain;
    for (bl_index i = 0; i < m; ++i) substitute(triangle, other, diagonal, n, T, ldt, &at(B, ldb, i, 0), ldb);
}

int cholesky(bl_index n, double* A, bl_index lda) {
    for (bl_index j = 0; j < n; ++j) {
        double d = at(A, lda, j, j);
        for (bl_index p = 0; p < j; ++p) d -= at(A, lda, j, p) * at(A, lda, j, p);
        if (!(d > 0) && !std::isnan(d)) return 0;
        d = std::sqrt(d);
        at(A, lda, j, j) = d;
        for (bl_index i = j + 1; i < n; ++i) {
            double s = at(A, lda, i, j);
            for (bl_index p = 0; p < j; ++p) s -= at(A, lda, i, p) * at(A, lda, j, p);
            at(A, lda, i, j) = s / d;
        }
    }
    return 1;
}

}  // namespace reference
