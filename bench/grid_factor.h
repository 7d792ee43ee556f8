// Benchmark problems shared by the side-by-side programs: nested-dissection Cholesky factors of grid
// Laplacians, a one-core read-bandwidth yardstick, and min-of-repeats timing.
#ifndef BRELLIS_BENCH_GRID_FACTOR_H
#define BRELLIS_BENCH_GRID_FACTOR_H

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "brellis.h"
#include "matrices.h"

namespace bench {

// Nested dissection of the nx-by-ny grid (node x + nx*y): each region is split across its longer side
// by one line of nodes, the two halves are numbered first and the separator last. Returns p: new
// position k holds old node p[k].
inline void dissect(bl_index x0, bl_index x1, bl_index y0, bl_index y1, bl_index nx, std::vector<bl_index>& p) {
    if (x1 - x0 <= 2 || y1 - y0 <= 2) {
        for (bl_index y = y0; y < y1; ++y)
            for (bl_index x = x0; x < x1; ++x) p.push_back(x + nx * y);
        return;
    }
    if (x1 - x0 >= y1 - y0) {
        const bl_index s = (x0 + x1) / 2;
        dissect(x0, s, y0, y1, nx, p);
        dissect(s + 1, x1, y0, y1, nx, p);
        for (bl_index y = y0; y < y1; ++y) p.push_back(s + nx * y);
    } else {
        const bl_index s = (y0 + y1) / 2;
        dissect(x0, x1, y0, s, nx, p);
        dissect(x0, x1, s + 1, y1, nx, p);
        for (bl_index x = x0; x < x1; ++x) p.push_back(x + nx * s);
    }
}

// The Cholesky factor L of the side-by-side grid Laplacian under nested dissection: diagonal first in
// every column, rows increasing.
inline bl_test::Matrix grid_factor(bl_index side) {
    std::vector<bl_index> p;
    p.reserve(static_cast<size_t>(side) * side);
    dissect(0, side, 0, side, side, p);
    bl_test::Matrix A = bl_test::laplacian_2d(side, side);
    bl_test::Analysis S(bl_cholesky_analyze_perm(A.get(), p.data()));
    if (!S) return nullptr;
    bl_test::Factors N(bl_cholesky_factor(A.get(), S.get()));
    if (!N) return nullptr;
    bl_test::Matrix L(N->lower);
    N->lower = nullptr;
    return L;
}

// Keeps freed memory in the process, as a long-running caller's allocator does: otherwise every result of
// tens of megabytes is mapped afresh and unmapped on release, and a run measures the kernel's page faults
// (several times the cost of the operation itself here) instead of the operation.
inline void keep_freed_memory() {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Bytes of a compressed-column matrix with values: what one pass over it must read.
inline double matrix_bytes(const bl_matrix* A) {
    const double entries = A->colptr[A->cols];
    return entries * (sizeof(bl_index) + sizeof(double)) + (A->cols + 1.0) * sizeof(bl_index);
}

// The fastest of `repeats` runs of f, in seconds; setup runs untimed before each.
inline double min_seconds(
    int repeats, const std::function<void()>& f, const std::function<void()>& setup = [] {}) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        setup();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// Repeats that add up to about `budget` seconds of work, at least 5.
inline int repeats_for(double seconds_once, double budget = 0.5) {
    return std::max(5, static_cast<int>(budget / std::max(seconds_once, 1e-7)));
}

// One core's read bandwidth (bytes per second) over a buffer of `bytes`: a sum with eight independent
// accumulators, which the compiler may vectorise; its result is printed away so it cannot be dropped.
inline double read_bandwidth(size_t bytes) {
    std::vector<double> a(bytes / sizeof(double), 1.0);
    double sink = 0;
    auto kernel = [&] {
        double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const size_t n = a.size() / 8 * 8;
        for (size_t i = 0; i < n; i += 8)
            for (int k = 0; k < 8; ++k) s[k] += a[i + k];
        sink += s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + s[7];
    };
    kernel();
    const double t = min_seconds(repeats_for(bytes / 1e10), kernel);
    if (sink == 42) std::puts("");
    return static_cast<double>(a.size() * sizeof(double)) / t;
}

}  // namespace bench

#endif  // BRELLIS_BENCH_GRID_FACTOR_H
