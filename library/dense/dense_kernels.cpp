// The dense kernels' entry points: each call goes to the widest built-in set the processor runs.
#include "dense/dense_kernels.h"

#include <atomic>

#include "dense/dense_kernels_width.h"

namespace {

// Forwards each kernel call through the function table that widest() picks afresh, so a switch
// made by bl_dense_prefer_generic can take effect between two calls. The work size is the larger
// of both tables' needs, which keeps a buffer large enough whichever table a later call picks.
std::atomic<bool> prefer_generic{false};

// The sets round alike, so the choice changes only the speed.
const bl_dense_set& widest() {
    // Relaxed order is enough: the flag publishes no other data.
    if (prefer_generic.load(std::memory_order_relaxed)) return bl_dense_generic_set;
    return __builtin_cpu_supports("avx2") ? bl_dense_avx2_set : bl_dense_generic_set;
}

}  // namespace

void bl_dense_prefer_generic(bool on) { prefer_generic.store(on, std::memory_order_relaxed); }

size_t bl_dense_work_size(bl_index largest) {
    const size_t a = bl_dense_generic_set.work_size(largest), b = bl_dense_avx2_set.work_size(largest);
    return a > b ? a : b;
}

void bl_dense_product(bl_op op_a, bl_op op_b, bl_index m, bl_index n, bl_index k, const double* A,
                      bl_index lda, const double* B, bl_index ldb, double* C, bl_index ldc, double* work) {
    widest().product(op_a, op_b, m, n, k, A, lda, B, ldb, C, ldc, work, false);
}

void bl_dense_symmetric_update(bl_op op, bl_index n, bl_index k, const double* A, bl_index lda, double* C,
                               bl_index ldc, double* work) {
    // A*A' is a product with ops plain and transposed, A'*A one with transposed and plain, so the
    // second operand always takes the opposite op.
    const bl_op other = op == bl_op::plain ? bl_op::transposed : bl_op::plain;
    // The same A and lda serve as both operands, and the final true limits the work to C's lower
    // triangle.
    widest().product(op, other, n, n, k, A, lda, A, lda, C, ldc, work, true);
}

void bl_dense_triangular_solve(bl_side side, bl_triangle triangle, bl_op op, bl_diagonal diagonal, bl_index m,
                               bl_index n, const double* T, bl_index ldt, double* B, bl_index ldb,
                               double* work) {
    widest().triangular_solve(side, triangle, op, diagonal, m, n, T, ldt, B, ldb, work);
}

int bl_dense_cholesky(bl_index n, double* A, bl_index lda, double* work) {
    return widest().cholesky(n, A, lda, work);
}
