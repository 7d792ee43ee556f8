// Speed of the minimum degree ordering, the elimination tree and the column counts on grid Laplacians.
#include <benchmark/benchmark.h>

#include <map>
#include <utility>

#include "brellis.h"
#include "matrices.h"

namespace {

// Grids are costly to build at the largest sizes, so each is made once and kept for the run.
const bl_matrix* grid(bl_index side, bool three_d) {
    static std::map<std::pair<bl_index, bool>, bl_test::Matrix> cache;
    auto& slot = cache[{side, three_d}];
    if (!slot) slot = three_d ? bl_test::laplacian_3d(side, side, side) : bl_test::laplacian_2d(side, side);
    return slot.get();
}

const bl_matrix* upper_grid(bl_index side, bool three_d) {
    static std::map<std::pair<bl_index, bool>, bl_test::Matrix> cache;
    auto& slot = cache[{side, three_d}];
    if (!slot) slot = bl_test::upper_triangle(grid(side, three_d));
    return slot.get();
}

// Entries of the Cholesky factor of A in the order p: column counts of the permuted upper triangle.
double factor_entries(const bl_matrix* A, const bl_index* p) {
    bl_test::IndexArray pinv(bl_invert_perm(p, A->cols));
    bl_test::Matrix C(bl_symmetric_permute(A, pinv.get(), 0));
    bl_test::IndexArray parent(bl_elimination_tree(C.get(), 0));
    bl_test::IndexArray post(bl_postorder(parent.get(), C->cols));
    bl_test::IndexArray counts(bl_column_counts(C.get(), parent.get(), post.get(), 0));
    double total = 0;
    for (bl_index j = 0; j < C->cols; ++j) total += counts.get()[j];
    return total;
}

// Counter that reports nanoseconds per entry when given the entry count (the inverted rate is printed
// with an "s" suffix, but the figure is in nanoseconds).
benchmark::Counter ns_per(double entries) {
    return benchmark::Counter(entries * 1e-9,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run_ordering(benchmark::State& state, bool three_d) {
    const bl_matrix* A = grid(static_cast<bl_index>(state.range(0)), three_d);
    const double graph_entries = A->colptr[A->cols] - A->cols;  // off-diagonal entries of A + A'
    bl_test::IndexArray p;
    for (auto _ : state) {
        p.reset(bl_min_degree(1, A));
        benchmark::DoNotOptimize(p.get());
    }
    if (!p) {
        state.SkipWithError("ordering failed");
        return;
    }
    state.counters["n"] = A->cols;
    state.counters["graph_entries"] = graph_entries;
    state.counters["ns_per_entry"] = ns_per(graph_entries);
    state.counters["nnz_L"] = factor_entries(A, p.get());
}

void run_tree_and_counts(benchmark::State& state, bool three_d, bool counts) {
    const bl_matrix* U = upper_grid(static_cast<bl_index>(state.range(0)), three_d);
    const double entries = U->colptr[U->cols];
    bl_test::IndexArray parent(bl_elimination_tree(U, 0));
    bl_test::IndexArray post(bl_postorder(parent.get(), U->cols));
    for (auto _ : state) {
        bl_test::IndexArray result(counts ? bl_column_counts(U, parent.get(), post.get(), 0)
                                          : bl_elimination_tree(U, 0));
        benchmark::DoNotOptimize(result.get());
    }
    state.counters["entries"] = entries;
    state.counters["ns_per_entry"] = ns_per(entries);
}

void BM_MinDegree2D(benchmark::State& state) { run_ordering(state, false); }
void BM_MinDegree3D(benchmark::State& state) { run_ordering(state, true); }
void BM_EliminationTree2D(benchmark::State& state) { run_tree_and_counts(state, false, false); }
void BM_EliminationTree3D(benchmark::State& state) { run_tree_and_counts(state, true, false); }
void BM_ColumnCounts2D(benchmark::State& state) { run_tree_and_counts(state, false, true); }
void BM_ColumnCounts3D(benchmark::State& state) { run_tree_and_counts(state, true, true); }

}  // namespace

BENCHMARK(BM_MinDegree2D)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MinDegree3D)->Arg(20)->Arg(40)->Arg(80)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EliminationTree2D)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EliminationTree3D)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnCounts2D)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnCounts3D)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
