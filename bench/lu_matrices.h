// Unsymmetric test matrices for the LU benchmarks: convection-diffusion on 2D and 3D grids (upwind
// and central differences) and random banded matrices.
#ifndef BRELLIS_BENCH_LU_MATRICES_H
#define BRELLIS_BENCH_LU_MATRICES_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "brellis.h"
#include "matrices.h"

namespace bl_bench {

// Upwind convection-diffusion on a k-by-k (depth 1) or k-by-k-by-k grid: the 5- or 7-point Laplacian
// plus a first-order convection term along x, which makes the matrix unsymmetric in values though not
// in pattern.
inline bl_test::Matrix convection_diffusion(bl_index k, bl_index depth, double peclet) {
    std::vector<bl_test::Entry> entries;
    const bl_index n = k * k * depth;
    entries.reserve(static_cast<size_t>(7) * n);
    auto id = [k](bl_index x, bl_index y, bl_index z) { return (z * k + y) * k + x; };
    const double centre = (depth > 1 ? 6 : 4) + peclet;
    for (bl_index z = 0; z < depth; ++z)
        for (bl_index y = 0; y < k; ++y)
            for (bl_index x = 0; x < k; ++x) {
                const bl_index j = id(x, y, z);
                entries.push_back({j, j, centre});
                if (x > 0) entries.push_back({id(x - 1, y, z), j, -1});
                if (x + 1 < k) entries.push_back({id(x + 1, y, z), j, -1 - peclet});
                if (y > 0) entries.push_back({id(x, y - 1, z), j, -1});
                if (y + 1 < k) entries.push_back({id(x, y + 1, z), j, -1});
                if (z > 0) entries.push_back({id(x, y, z - 1), j, -1});
                if (z + 1 < depth) entries.push_back({id(x, y, z + 1), j, -1});
            }
    return bl_test::make_matrix(n, n, entries);
}

// The 5- or 7-point Laplacian on a side^dims grid plus `wind` times a central first difference along
// each axis: -1 - wind/2 toward the lower neighbour, -1 + wind/2 toward the upper one.
inline bl_test::Matrix central_convection_diffusion(bl_index side, int dims, double wind) {
    const bl_index nz = dims == 3 ? side : 1;
    bl_test::Matrix T(bl_matrix_new(0, 0, 1, 1, 1));
    const bl_index step[3] = {1, side, side * side};
    for (bl_index z = 0; z < nz; ++z)
        for (bl_index y = 0; y < side; ++y)
            for (bl_index x = 0; x < side; ++x) {
                const bl_index i = x + side * (y + side * z), at[3] = {x, y, z}, size[3] = {side, side, nz};
                bl_triplet_add(T.get(), i, i, 2.0 * dims);
                for (int axis = 0; axis < dims; ++axis) {
                    if (at[axis] > 0) bl_triplet_add(T.get(), i, i - step[axis], -1 - wind / 2);
                    if (at[axis] + 1 < size[axis]) bl_triplet_add(T.get(), i, i + step[axis], -1 + wind / 2);
                }
            }
    return bl_test::Matrix(bl_triplet_compress(T.get()));
}

// n-by-n matrix with a diagonal in [1, 2] and per_column random entries in [-1, 1] at rows within
// half_width of the diagonal, duplicates summed.
inline bl_test::Matrix random_banded(bl_index n, bl_index half_width, bl_index per_column, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<bl_test::Entry> entries;
    entries.reserve(static_cast<size_t>(per_column + 1) * n);
    for (bl_index j = 0; j < n; ++j) {
        entries.push_back({j, j, 1.5 + value(rng) / 2});
        std::uniform_int_distribution<bl_index> row(std::max<bl_index>(0, j - half_width),
                                                    std::min<bl_index>(n - 1, j + half_width));
        for (bl_index t = 0; t < per_column; ++t) {
            const bl_index i = row(rng);
            if (i != j) entries.push_back({i, j, value(rng)});
        }
    }
    bl_test::Matrix A = bl_test::make_matrix(n, n, entries);
    bl_sum_duplicates(A.get());
    return A;
}

}  // namespace bl_bench

#endif
