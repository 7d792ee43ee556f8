// The dense kernels' entry points routed to BLAS and LAPACK (the BRELLIS_BLAS build of the
// standalone library); rounding is then the BLAS library's and may differ from the built-in kernels.
#include "dense/dense_kernels.h"

extern "C" {
// The Fortran interfaces: every argument by address, each character argument followed at the end by
// its hidden length.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* A, const int* lda, const double* B, const int* ldb,
            const double* beta, double* C, const int* ldc, size_t, size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* A, const int* lda, const double* beta, double* C, const int* ldc, size_t, size_t);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* A, const int* lda, double* B, const int* ldb,
            size_t, size_t, size_t, size_t);
void dpotrf_(const char* uplo, const int* n, double* A, const int* lda, int* info, size_t);
}

namespace {

const double kMinusOne = -1, kOne = 1;

const char* letter(bl_op op) { return op == bl_op::plain ? "N" : "T"; }

}  // namespace

size_t bl_dense_work_size(bl_index) { return 1; }

void bl_dense_product(bl_op op_a, bl_op op_b, bl_index m, bl_index n, bl_index k, const double* A,
                      bl_index lda, const double* B, bl_index ldb, double* C, bl_index ldc, double*) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    dgemm_(letter(op_a), letter(op_b), &m, &n, &k, &kMinusOne, A, &lda, B, &ldb, &kOne, C, &ldc, 1, 1);
}

void bl_dense_symmetric_update(bl_op op, bl_index n, bl_index k, const double* A, bl_index lda, double* C,
                               bl_index ldc, double*) {
    if (n <= 0 || k <= 0) return;
    dsyrk_("L", letter(op), &n, &k, &kMinusOne, A, &lda, &kOne, C, &ldc, 1, 1);
}

void bl_dense_triangular_solve(bl_side side, bl_triangle triangle, bl_op op, bl_diagonal diagonal, bl_index m,
                               bl_index n, const double* T, bl_index ldt, double* B, bl_index ldb, double*) {
    if (m <= 0 || n <= 0) return;
    dtrsm_(side == bl_side::left ? "L" : "R", triangle == bl_triangle::lower ? "L" : "U", letter(op),
           diagonal == bl_diagonal::unit ? "U" : "N", &m, &n, &kOne, T, &ldt, B, &ldb, 1, 1, 1, 1);
}

int bl_dense_cholesky(bl_index n, double* A, bl_index lda, double*) {
    if (n <= 0) return 1;
    int info = 0;
    dpotrf_("L", &n, A, &lda, &info, 1);
    return info == 0 ? 1 : 0;
}
