// Dense kernels shared out among threads by slabs of the result.
#include "dense/dense_team.h"

#include <cmath>

#include "dense/dense_kernels_width.h"
#include "threads/threads.h"

namespace {

double* slice(const bl_dense_team& team, int t) {
    return team.work + static_cast<size_t>(t % team.threads) * team.stride;
}

}  // namespace

bl_index bl_slab_start(bl_index count, int s, int slabs, bool lower) {
    const double share = static_cast<double>(s) / slabs;
    const double x = lower ? 1.0 - std::sqrt(1.0 - share) : share;
    return static_cast<bl_index>(std::lround(count * x));
}

void bl_team_symmetric_update(const bl_dense_team& team, bl_index n, bl_index k, const double* A,
                              bl_index lda, double* C, bl_index ldc) {
    if (n <= 0 || k <= 0) return;
    auto slab = [&](int s, bl_index c0, bl_index c1) {
        const bl_index width = c1 - c0;
        if (width <= 0) return;
        double* work = slice(team, s);
        bl_dense_symmetric_update(bl_op::plain, width, k, A + c0, lda, C + c0 + static_cast<size_t>(c0) * ldc,
                                  ldc, work);
        bl_dense_product(bl_op::plain, bl_op::transposed, n - c1, width, k, A + c1, lda, A + c0, lda,
                         C + c1 + static_cast<size_t>(c0) * ldc, ldc, work);
    };
    // Slab s always goes to the same slice of work: a slab's thread changes nothing but the speed.
    bl_run_column_slabs(team.threads, n, true, slab);
}

void bl_team_solve_transposed(const bl_dense_team& team, bl_index m, bl_index n, const double* L,
                              bl_index ldl, double* B, bl_index ldb) {
    if (m <= 0 || n <= 0) return;
    const int slabs = team.threads * bl_slabs_per_thread;
    auto slab = [&](int s) {
        const bl_index r0 = static_cast<bl_index>(static_cast<double>(m) * s / slabs);
        const bl_index r1 = static_cast<bl_index>(static_cast<double>(m) * (s + 1) / slabs);
        if (r1 <= r0) return;
        bl_dense_triangular_solve(bl_side::right, bl_triangle::lower, bl_op::transposed, bl_diagonal::stored,
                                  r1 - r0, n, L, ldl, B + r0, ldb, slice(team, s));
    };
    bl_run_tasks(team.threads, slabs, slab);
}

int bl_team_cholesky(const bl_dense_team& team, bl_index n, double* A, bl_index lda) {
    for (bl_index b0 = 0; b0 < n; b0 += bl_dense_factor_block) {
        const bl_index nb = n - b0 < bl_dense_factor_block ? n - b0 : bl_dense_factor_block;
        double* Abb = A + b0 + static_cast<size_t>(b0) * lda;
        if (!bl_dense_cholesky(nb, Abb, lda, team.work)) return 0;
        const bl_index rest = n - b0 - nb;
        if (rest == 0) break;
        double* below = Abb + nb;
        bl_team_solve_transposed(team, rest, nb, Abb, lda, below, lda);
        bl_team_symmetric_update(team, rest, nb, below, lda, below + static_cast<size_t>(nb) * lda, lda);
    }
    return 1;
}
