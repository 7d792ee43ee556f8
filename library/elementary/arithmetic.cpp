// Sparse sums and products, the matrix-vector product and the 1-norm of compressed-column matrices.
#include <cmath>
#include <cstdint>

#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"

namespace {

bool compressed(const bl_matrix* A) { return A && A->triplet_nnz == -1; }

// Copies the accumulated values of the rows appended to C since position start.
void gather_column(bl_matrix* C, bl_index start, bl_index nz, const double* x) {
    for (bl_index p = start; p < nz; ++p) C->values[p] = x[C->rowind[p]];
}

// The starting capacity of a sum or product, or -1 when it does not fit in bl_index.
bl_index combined_entries(const bl_matrix* A, const bl_matrix* B) {
    const int64_t total = static_cast<int64_t>(A->colptr[A->cols]) + B->colptr[B->cols];
    return total > BL_INDEX_MAX ? -1 : static_cast<bl_index>(total);
}

// Obtains what a sum or product of A and B works with: row marks w, the value accumulator x and the
// m-by-n result C, sized for the entries of both inputs. C and x carry values only when both inputs
// do (x stays null otherwise). False when that capacity is not countable or an allocation failed;
// whatever was obtained is left in w, x and C for the caller's finishing call.
bool start_result(const bl_matrix* A, const bl_matrix* B, bl_index m, bl_index n, bl_index*& w, double*& x,
                  bl_matrix*& C) {
    w = nullptr;
    x = nullptr;
    C = nullptr;
    const bl_index capacity = combined_entries(A, B);
    if (capacity < 0) return false;
    const bool values = A->values && B->values;
    w = bl_zero_array<bl_index>(m);
    x = values ? bl_array<double>(m) : nullptr;
    C = bl_matrix_new(m, n, capacity, values, 0);
    return w && (!values || x) && C;
}

// Makes room in C for a whole column of m rows past nz, growing to 2*nzmax + m when needed.
bool reserve_column(bl_matrix* C, bl_index nz, bl_index m) {
    if (static_cast<int64_t>(nz) + m <= C->nzmax) return true;
    const int64_t grown = 2 * static_cast<int64_t>(C->nzmax) + m;
    if (grown > BL_INDEX_MAX) return false;
    return bl_matrix_resize(C, static_cast<bl_index>(grown)) != 0;
}

}  // namespace

extern "C" {

bl_index bl_scatter_column(const bl_matrix* A, bl_index j, double beta, bl_index* w, double* x, bl_index mark,
                           bl_matrix* C, bl_index nz) {
    if (!compressed(A) || !compressed(C) || !w) return bl_fail(BL_STATUS_INVALID, -1);
    if (x && !A->values) return bl_fail(BL_STATUS_INVALID, -1);  // a pattern has nothing to accumulate
    const bl_index* Ap = A->colptr;
    const bl_index* Ai = A->rowind;
    const double* Ax = A->values;
    bl_index* Ci = C->rowind;
    for (bl_index p = Ap[j]; p < Ap[j + 1]; ++p) {
        const bl_index i = Ai[p];
        if (w[i] < mark) {
            w[i] = mark;
            Ci[nz++] = i;
            if (x) x[i] = beta * Ax[p];
        } else if (x) {
            x[i] += beta * Ax[p];
        }
    }
    return nz;
}

bl_matrix* bl_matrix_add(const bl_matrix* A, const bl_matrix* B, double alpha, double beta) {
    if (!compressed(A) || !compressed(B)) return bl_fail(BL_STATUS_INVALID, nullptr);
    if (A->rows != B->rows || A->cols != B->cols) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index n = A->cols;
    bl_index* w;
    double* x;
    bl_matrix* C;
    if (!start_result(A, B, A->rows, n, w, x, C)) return bl_finish_matrix(C, w, x, 0);
    // Marks grow with the column (j+1), so w never needs clearing between columns.
    bl_index nz = 0;
    for (bl_index j = 0; j < n; ++j) {
        C->colptr[j] = nz;
        nz = bl_scatter_column(A, j, alpha, w, x, j + 1, C, nz);
        nz = bl_scatter_column(B, j, beta, w, x, j + 1, C, nz);
        if (x) gather_column(C, C->colptr[j], nz, x);
    }
    C->colptr[n] = nz;
    bl_matrix_resize(C, 0);  // a failed trim leaves a valid, larger matrix
    return bl_finish_matrix(C, w, x, 1);
}

bl_matrix* bl_matrix_multiply(const bl_matrix* A, const bl_matrix* B) {
    if (!compressed(A) || !compressed(B)) return bl_fail(BL_STATUS_INVALID, nullptr);
    if (A->cols != B->rows) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index m = A->rows, n = B->cols;
    bl_index* w;
    double* x;
    bl_matrix* C;
    if (!start_result(A, B, m, n, w, x, C)) return bl_finish_matrix(C, w, x, 0);
    const bl_index* Bp = B->colptr;
    const bl_index* Bi = B->rowind;
    const double* Bx = B->values;
    bl_index nz = 0;
    for (bl_index j = 0; j < n; ++j) {
        // One column gains at most m rows; C's arrays may move here, so they are read through C.
        if (!reserve_column(C, nz, m)) return bl_finish_matrix(C, w, x, 0);
        C->colptr[j] = nz;
        for (bl_index p = Bp[j]; p < Bp[j + 1]; ++p)
            nz = bl_scatter_column(A, Bi[p], Bx ? Bx[p] : 1.0, w, x, j + 1, C, nz);
        if (x) gather_column(C, C->colptr[j], nz, x);
    }
    C->colptr[n] = nz;
    bl_matrix_resize(C, 0);  // a failed trim leaves a valid, larger matrix
    return bl_finish_matrix(C, w, x, 1);
}

int bl_matvec_accumulate(const bl_matrix* A, const double* x, double* y) {
    if (!compressed(A) || !A->values || !x || !y) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index* Ap = A->colptr;
    const bl_index* Ai = A->rowind;
    const double* Ax = A->values;
    const bl_index n = A->cols;
    // When y may share storage with x, an update can change an x[j] still to be read: every entry then
    // reads it afresh. Otherwise x[j] is held in a register and the column's updates, independent of
    // each other, are issued four at a time; each y[i] still receives them in the plain order.
    const auto at = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    if (at(y) < at(x + n) && at(x) < at(y + A->rows)) {
        for (bl_index j = 0; j < n; ++j)
            for (bl_index p = Ap[j]; p < Ap[j + 1]; ++p) y[Ai[p]] = y[Ai[p]] + Ax[p] * x[j];
        return 1;
    }
    for (bl_index j = 0; j < n; ++j) {
        const double xj = x[j];
        bl_index p = Ap[j];
        const bl_index end = Ap[j + 1];
        for (; p + 4 <= end; p += 4) {
            y[Ai[p]] = y[Ai[p]] + Ax[p] * xj;
            y[Ai[p + 1]] = y[Ai[p + 1]] + Ax[p + 1] * xj;
            y[Ai[p + 2]] = y[Ai[p + 2]] + Ax[p + 2] * xj;
            y[Ai[p + 3]] = y[Ai[p + 3]] + Ax[p + 3] * xj;
        }
        for (; p < end; ++p) y[Ai[p]] = y[Ai[p]] + Ax[p] * xj;
    }
    return 1;
}

double bl_matrix_norm1(const bl_matrix* A) {
    if (!compressed(A) || !A->values) return bl_fail(BL_STATUS_INVALID, -1);
    const bl_index* Ap = A->colptr;
    const double* Ax = A->values;
    double norm = 0;
    for (bl_index j = 0; j < A->cols; ++j) {
        double s = 0;
        for (bl_index p = Ap[j]; p < Ap[j + 1]; ++p) s += std::fabs(Ax[p]);
        // Written so that a NaN column sum is taken, not passed over.
        if (!(s < norm)) norm = s;
    }
    return norm;
}

}  // extern "C"
