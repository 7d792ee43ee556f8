// Speed of the maximum matching, the strong components and the block decomposition per stored entry.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "brellis.h"
#include "matrices.h"

namespace {

enum Family { grid, shuffled_grid, random_full_rank, random_deficient, singular };

// Target entry counts: about 10^5, 10^6 and 10^7.
constexpr bl_index grid_sides[] = {141, 447, 1414};
constexpr bl_index random_orders[] = {20000, 200000, 2000000};

bl_test::Matrix shuffle_columns(const bl_matrix* A, uint32_t seed) {
    const std::vector<bl_index> q = bl_test::random_permutation(A->cols, seed);
    return bl_test::Matrix(bl_matrix_permute(A, nullptr, q.data(), 0));
}

// About five entries per column in random rows drawn from the first used_rows rows; rows beyond
// are empty. With a hidden perfect matching the pattern also holds one entry per column at the rows
// of a random permutation, so its structural rank is full although its diagonal is not.
bl_test::Matrix make_random(bl_index n, bl_index used_rows, bool hidden_matching) {
    const double per_column = hidden_matching ? 4.0 : 5.0;
    bl_test::Matrix R = bl_test::random_sparse(used_rows, n, per_column / used_rows, 11, false);
    R->rows = n;
    if (!hidden_matching) return R;
    std::vector<bl_index> rows(static_cast<size_t>(n));
    std::iota(rows.begin(), rows.end(), 0);
    std::shuffle(rows.begin(), rows.end(), std::mt19937(13));
    std::vector<bl_test::Entry> entries;
    entries.reserve(static_cast<size_t>(R->colptr[n]) + n);
    for (bl_index j = 0; j < n; ++j) {
        for (bl_index p = R->colptr[j]; p < R->colptr[j + 1]; ++p) entries.push_back({R->rowind[p], j, 1});
        entries.push_back({rows[j], j, 1});
    }
    return bl_test::make_matrix(n, n, entries, false);
}

// Matrices at the largest sizes are costly to build, so each is made once and kept for the run.
bl_matrix* matrix(Family family, int size) {
    static std::map<std::pair<Family, int>, bl_test::Matrix> cache;
    auto& slot = cache[{family, size}];
    if (slot) return slot.get();
    const bl_index n = random_orders[size];
    switch (family) {
        case grid: slot = bl_test::laplacian_2d(grid_sides[size], grid_sides[size]); break;
        case shuffled_grid: slot = shuffle_columns(matrix(grid, size), 7); break;
        case random_full_rank: slot = make_random(n, n, true); break;
        case random_deficient: slot = make_random(n, n, false); break;
        case singular: slot = make_random(n, n / 5 * 4, false); break;
    }
    return slot.get();
}

// Reports nanoseconds per entry (the inverted rate is printed with an "s" suffix, but the figure is in
// nanoseconds).
benchmark::Counter ns_per(double entries) {
    return benchmark::Counter(entries * 1e-9,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void report(benchmark::State& state, const bl_matrix* A) {
    state.counters["n"] = A->cols;
    state.counters["entries"] = A->colptr[A->cols];
    state.counters["ns_per_entry"] = ns_per(A->colptr[A->cols]);
}

void matching(benchmark::State& state, Family family) {
    const bl_matrix* A = matrix(family, static_cast<int>(state.range(0)));
    bl_index rank = 0;
    for (auto _ : state) {
        bl_test::IndexArray M(bl_max_transversal(A, 0));
        if (!M) {
            state.SkipWithError("matching failed");
            return;
        }
        rank = static_cast<bl_index>(std::count_if(M.get(), M.get() + A->rows, [](bl_index j) { return j >= 0; }));
    }
    report(state, A);
    state.counters["rank"] = rank;
}

void strong_components(benchmark::State& state, Family family) {
    bl_matrix* A = matrix(family, static_cast<int>(state.range(0)));
    bl_index blocks = 0;
    for (auto _ : state) {
        bl_test::Blocks D(bl_strong_components(A));
        if (!D) {
            state.SkipWithError("strong components failed");
            return;
        }
        blocks = D->block_count;
    }
    report(state, A);
    state.counters["blocks"] = blocks;
}

void decomposition(benchmark::State& state, Family family) {
    const bl_matrix* A = matrix(family, static_cast<int>(state.range(0)));
    bl_index blocks = 0;
    for (auto _ : state) {
        bl_test::Blocks D(bl_dm_decompose(A, 0));
        if (!D) {
            state.SkipWithError("decomposition failed");
            return;
        }
        blocks = D->block_count;
    }
    report(state, A);
    state.counters["blocks"] = blocks;
}

}  // namespace

// The depth-first augmenting search is not linear once it has to search: a search explores all it can
// reach before it finds a free row or gives up, and late in the matching little is free. The families
// whose matching must search from square columns (shuffled grid, both square random ones) therefore
// stop at 10^6 entries; the grid (full diagonal) and the singular family (searched from its fewer
// nonempty rows) run to 10^7.
#define GRAPH_BENCH(op, family, largest) \
    BENCHMARK_CAPTURE(op, family, family)->DenseRange(0, largest)->Unit(benchmark::kMillisecond)

#define GRAPH_FAMILIES(op)                \
    GRAPH_BENCH(op, grid, 2);             \
    GRAPH_BENCH(op, shuffled_grid, 1);    \
    GRAPH_BENCH(op, random_full_rank, 1); \
    GRAPH_BENCH(op, random_deficient, 1); \
    GRAPH_BENCH(op, singular, 2)

GRAPH_FAMILIES(matching);
GRAPH_FAMILIES(strong_components);
GRAPH_FAMILIES(decomposition);

BENCHMARK_MAIN();
