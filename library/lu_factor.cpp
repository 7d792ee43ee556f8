// Left-looking sparse LU factorization with threshold partial pivoting that prefers the diagonal.
#include <cmath>
#include <cstdint>

#include "brellis.h"

namespace {

// An analysis states its capacities as doubles; one beyond the index range (or a NaN) must not be
// converted as it stands. Out-of-range values become the nearest capacity; the factorization grows
// from there, or fails to allocate.
bl_index starting_capacity(double estimate) {
    if (!(estimate > 0)) return 0;
    if (estimate >= static_cast<double>(BL_INDEX_MAX)) return BL_INDEX_MAX;
    return static_cast<bl_index>(estimate);
}

// Makes room for one more whole column (n entries) after nz entries, growing to twice the capacity
// plus n. A growth that would leave the index range is a failure.
bool room_for_column(bl_matrix* F, bl_index nz, bl_index n) {
    if (static_cast<int64_t>(nz) + n <= F->nzmax) return true;
    const int64_t grown = 2 * static_cast<int64_t>(F->nzmax) + n;
    if (grown > BL_INDEX_MAX) return false;
    return bl_matrix_resize(F, static_cast<bl_index>(grown)) == 1;
}

struct LeftLooking {
    const bl_matrix* A;
    const bl_index* q;  // column order, null for the natural one
    double tol;
    bl_matrix* L;
    bl_matrix* U;
    bl_index* pinv;  // pivot step of each row of A, -1 while it has not been a pivot
    bl_index* xi;    // pattern and stacks of the sparse solve
    double* x;       // dense accumulator, zero outside the current column
    bl_index lnz;
    bl_index unz;
};

// Column k of L and U. False when the column has no usable pivot or the factors cannot grow.
bool factor_column(LeftLooking& f, bl_index k) {
    const bl_index n = f.A->cols;
    f.L->colptr[k] = f.lnz;
    f.U->colptr[k] = f.unz;
    if (!room_for_column(f.L, f.lnz, n) || !room_for_column(f.U, f.unz, n)) return false;
    // Growth may have moved the arrays.
    bl_index* Li = f.L->rowind;
    double* Lx = f.L->values;
    bl_index* Ui = f.U->rowind;
    double* Ux = f.U->values;

    const bl_index col = f.q ? f.q[k] : k;
    const bl_index top = bl_sparse_solve(f.L, f.A, col, f.xi, f.x, f.pinv, 1);
    if (top < 0) return false;

    // Rows already pivotal give U; the others are candidates. The strict test keeps the first of
    // equal magnitudes and never picks a NaN.
    bl_index ipiv = -1;
    double a = -1;
    for (bl_index p = top; p < n; ++p) {
        const bl_index i = f.xi[p];
        if (f.pinv[i] < 0) {
            const double t = std::fabs(f.x[i]);
            if (a < t) {
                a = t;
                ipiv = i;
            }
        } else {
            Ui[f.unz] = f.pinv[i];
            Ux[f.unz++] = f.x[i];
        }
    }
    if (ipiv == -1 || a <= 0) return false;
    if (f.pinv[col] < 0 && std::fabs(f.x[col]) >= a * f.tol) ipiv = col;

    const double pivot = f.x[ipiv];
    Ui[f.unz] = k;
    Ux[f.unz++] = pivot;
    f.pinv[ipiv] = k;
    Li[f.lnz] = ipiv;
    Lx[f.lnz++] = 1;
    for (bl_index p = top; p < n; ++p) {
        const bl_index i = f.xi[p];
        if (f.pinv[i] < 0) {
            Li[f.lnz] = i;
            Lx[f.lnz++] = f.x[i] / pivot;
        }
        f.x[i] = 0;
    }
    return true;
}

// L was built with the row numbers of A, which the sparse solve needs; its final rows are pivot steps.
void finish_factors(LeftLooking& f) {
    const bl_index n = f.A->cols;
    f.L->colptr[n] = f.lnz;
    f.U->colptr[n] = f.unz;
    for (bl_index p = 0; p < f.lnz; ++p) f.L->rowind[p] = f.pinv[f.L->rowind[p]];
    // A failed trim leaves a larger capacity, which is still a valid matrix.
    bl_matrix_resize(f.L, 0);
    bl_matrix_resize(f.U, 0);
}

}  // namespace

extern "C" {

bl_factors* bl_lu_factor(const bl_matrix* A, const bl_analysis* S, double tol) {
    // The sparse solve reads A's values, and the factors are square: a pattern or a rectangular
    // matrix has no LU factorization here.
    if (!A || A->triplet_nnz != -1 || !A->values || A->rows != A->cols || !S) return nullptr;
    // The column order has the analysed matrix's order; another would index past it.
    if (A->rows != S->rows || A->cols != S->cols) return nullptr;
    const bl_index n = A->cols;
    if (n > BL_INDEX_MAX / 2) return nullptr;  // the 2n workspace of the sparse solve
    double* x = static_cast<double*>(bl_mem_alloc(n, sizeof(double)));
    bl_index* xi = static_cast<bl_index*>(bl_mem_alloc(2 * n, sizeof(bl_index)));
    bl_factors* N = static_cast<bl_factors*>(bl_mem_zero_alloc(1, sizeof(bl_factors)));
    if (!x || !xi || !N) return bl_finish_factors(N, nullptr, x, xi, 0);

    N->lower = bl_matrix_new(n, n, starting_capacity(S->nnz_l), 1, 0);
    N->upper = bl_matrix_new(n, n, starting_capacity(S->nnz_u), 1, 0);
    N->pivot_inv = static_cast<bl_index*>(bl_mem_alloc(n, sizeof(bl_index)));
    if (!N->lower || !N->upper || !N->pivot_inv) return bl_finish_factors(N, nullptr, x, xi, 0);

    LeftLooking f{A, S->col_order, tol, N->lower, N->upper, N->pivot_inv, xi, x, 0, 0};
    for (bl_index i = 0; i < n; ++i) {
        x[i] = 0;
        f.pinv[i] = -1;
    }
    // The sparse solve marks rows by flipping L's column pointers, also of columns not made yet,
    // so all of them must start non-negative.
    for (bl_index j = 0; j <= n; ++j) f.L->colptr[j] = 0;
    for (bl_index k = 0; k < n; ++k)
        if (!factor_column(f, k)) return bl_finish_factors(N, nullptr, x, xi, 0);
    finish_factors(f);
    return bl_finish_factors(N, nullptr, x, xi, 1);
}

}  // extern "C"
