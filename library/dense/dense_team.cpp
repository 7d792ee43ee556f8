// Dense kernels shared out among threads by slabs of the result.
#include "dense/dense_team.h"

#include <cmath>

#include "threads/threads.h"

namespace {

double* slice(const bl_dense_team& team, int t) {
    return team.work + static_cast<size_t>(t % team.threads) * team.stride;
}

}  // namespace

bl_index bl_slab_start(bl_index count, int s, int slabs, bool lower) {
    const double share = static_cast<double>(s) / slabs;
    // The first fraction x of the columns holds 1 - (1 - x)^2 of the triangle, solved here for x.
    // With count 100 and 4 slabs the starts are 0, 13, 29, 50 and 100.
    const double x = lower ? 1.0 - std::sqrt(1.0 - share) : share;
    return static_cast<bl_index>(std::lround(count * x));
}

void bl_team_solve_transposed(const bl_dense_team& team, bl_index m, bl_index n, const double* L,
                              bl_index ldl, double* B, bl_index ldb) {
    if (m <= 0 || n <= 0) return;
    const int slabs = team.threads * bl_slabs_per_thread;
    auto slab = [&](int s) {
        // Multiplying in double keeps m * s from overflowing bl_index.
        const bl_index r0 = static_cast<bl_index>(static_cast<double>(m) * s / slabs);
        const bl_index r1 = static_cast<bl_index>(static_cast<double>(m) * (s + 1) / slabs);
        // With fewer rows than slabs, some slabs are empty.
        if (r1 <= r0) return;
        bl_dense_triangular_solve(bl_side::right, bl_triangle::lower, bl_op::transposed, bl_diagonal::stored,
                                  r1 - r0, n, L, ldl, B + r0, ldb, slice(team, s));
    };
    bl_run_tasks(team.threads, slabs, slab);
}
