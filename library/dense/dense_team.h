// Dense kernels shared out among threads: each thread takes whole slabs of the result, computed by the
// one-thread kernels, so every element rounds exactly as with one thread.
#ifndef BRELLIS_DENSE_TEAM_H
#define BRELLIS_DENSE_TEAM_H

#include <stddef.h>

#include "dense/dense_kernels.h"
#include "threads/threads.h"

// work: threads slices of `stride` doubles, each enough for the largest operand of the calls.
struct bl_dense_team {
    int threads;
    double* work;
    size_t stride;
};

// Slabs per thread: more than one evens out the work of triangular slabs.
constexpr int bl_slabs_per_thread = 4;

// Where slab s of `slabs` starts among `count` columns (slab `slabs` starts at count): equal widths, or
// with lower equal parts of a lower triangle, whose first columns, being longer, make narrower slabs.
bl_index bl_slab_start(bl_index count, int s, int slabs, bool lower);

// Runs part(s, c0, c1) for every column slab s, columns c0 .. c1-1 of count (maybe none), on at most
// `threads` threads. Slab s always has the same columns, so a slab's thread changes nothing but the speed.
template <class Part>
void bl_run_column_slabs(int threads, bl_index count, bool lower, Part& part) {
    const int slabs = threads * bl_slabs_per_thread;
    auto slab = [&](int s) {
        part(s, bl_slab_start(count, s, slabs, lower), bl_slab_start(count, s + 1, slabs, lower));
    };
    bl_run_tasks(threads, slabs, slab);
}

// Overwrites the m-by-n B with X solving X*L' = B, L lower triangular n-by-n.
void bl_team_solve_transposed(const bl_dense_team& team, bl_index m, bl_index n, const double* L,
                              bl_index ldl, double* B, bl_index ldb);

#endif
