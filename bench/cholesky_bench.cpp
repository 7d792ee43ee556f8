// Speed and peak memory of the Cholesky analysis, factorization and one-call solve on grid Laplacians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "brellis.h"
#include "heap_peak.h"
#include "matrices.h"

namespace {

// ---- Problems ---------------------------------------------------------------------------------------

struct Problem {
    bl_test::Matrix A;        // both triangles stored, as a caller would pass it
    bl_test::Analysis S;      // under ordering code 1
    double factor_flops = 0;  // sum over the columns of L of the squared entry count
};

// Grids and their analyses are costly at the largest sizes: made once and kept for the run.
const Problem& grid(bl_index side, bool three_d) {
    static std::map<std::pair<bl_index, bool>, Problem> cache;
    Problem& p = cache[{side, three_d}];
    if (!p.A) {
        p.A = three_d ? bl_test::laplacian_3d(side, side, side) : bl_test::laplacian_2d(side, side);
        p.S.reset(bl_cholesky_analyze(1, p.A.get()));
        if (p.S)
            for (bl_index j = 0; j < p.A->cols; ++j) {
                const double count = p.S->col_starts[j + 1] - p.S->col_starts[j];
                p.factor_flops += count * count;
            }
    }
    return p;
}

double matrix_bytes(const bl_matrix* A) {
    const double entries = A->colptr[A->cols];
    return (A->cols + 1.0) * sizeof(bl_index) + entries * (sizeof(bl_index) + sizeof(double));
}

// Bytes of L as the factorization lays it out, from the analysis alone.
double factor_bytes(const bl_analysis* S, bl_index n) {
    const double entries = S->col_starts[n];
    return (n + 1.0) * sizeof(bl_index) + entries * (sizeof(bl_index) + sizeof(double));
}

void report_sizes(benchmark::State& state, const Problem& p, double peak) {
    const double a = matrix_bytes(p.A.get());
    const double l = factor_bytes(p.S.get(), p.A->cols);
    state.counters["n"] = p.A->cols;
    state.counters["nnz_L"] = p.S->nnz_l;
    state.counters["MB_A"] = a / 1e6;
    state.counters["MB_L"] = l / 1e6;
    state.counters["MB_peak"] = peak / 1e6;
    state.counters["peak_per_A+L"] = peak / (a + l);
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- Benchmarks ---------------------------------------------------------------------------------------
// Each measures the peak of its first iteration, so the largest problems run only once.

void run_analyze(benchmark::State& state, bool three_d) {
    const Problem& p = grid(static_cast<bl_index>(state.range(0)), three_d);
    if (!p.S) return state.SkipWithError("analysis failed");
    double peak = -1;
    for (auto _ : state) {
        if (peak < 0) start_measuring();
        bl_test::Analysis S(bl_cholesky_analyze(1, p.A.get()));
        if (peak < 0) peak = stop_measuring();
        benchmark::DoNotOptimize(S.get());
    }
    report_sizes(state, p, peak);
    state.counters["factor_flops"] = p.factor_flops;
}

void run_factor(benchmark::State& state, bool three_d) {
    const Problem& p = grid(static_cast<bl_index>(state.range(0)), three_d);
    if (!p.S) return state.SkipWithError("analysis failed");
    double peak = -1;
    for (auto _ : state) {
        if (peak < 0) start_measuring();
        bl_test::Factors N(bl_cholesky_factor(p.A.get(), p.S.get()));
        if (peak < 0) peak = stop_measuring();
        if (!N) return state.SkipWithError("factorization failed");
    }
    report_sizes(state, p, peak);
    state.counters["flops"] = benchmark::Counter(p.factor_flops, benchmark::Counter::kIsIterationInvariantRate);
}

// The one-call solve against the two stages run just before it on the same matrix, so that a changing
// machine load affects both alike. Iteration time is the solve's alone.
void run_solve(benchmark::State& state, bool three_d) {
    const Problem& p = grid(static_cast<bl_index>(state.range(0)), three_d);
    if (!p.S) return state.SkipWithError("analysis failed");
    std::vector<double> b(static_cast<size_t>(p.A->cols));
    double two_stages = 0, factor = 0, solve = 0, peak = -1;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        bl_test::Analysis S(bl_cholesky_analyze(1, p.A.get()));
        const Clock::time_point t1 = Clock::now();
        bl_test::Factors N(bl_cholesky_factor(p.A.get(), S.get()));
        factor += seconds_since(t1);
        two_stages += seconds_since(t0);
        N.reset();
        S.reset();
        std::fill(b.begin(), b.end(), 1.0);
        if (peak < 0) start_measuring();
        const Clock::time_point t2 = Clock::now();
        const int ok = bl_cholesky_solve(1, p.A.get(), b.data());
        const double elapsed = seconds_since(t2);
        if (peak < 0) peak = stop_measuring();
        if (!ok) return state.SkipWithError("solve failed");
        solve += elapsed;
        state.SetIterationTime(elapsed);
    }
    report_sizes(state, p, peak);
    state.counters["overhead_per_factor"] = (solve - two_stages) / factor;
}

// The 3D factorization on range(1) threads: time and peak side by side with one thread's.
void BM_Factor3DThreads(benchmark::State& state) {
    const int before = bl_set_threads(static_cast<int>(state.range(1)));
    run_factor(state, true);
    bl_set_threads(before);
}

void BM_Analyze2D(benchmark::State& state) { run_analyze(state, false); }
void BM_Factor2D(benchmark::State& state) { run_factor(state, false); }
void BM_Solve2D(benchmark::State& state) { run_solve(state, false); }
void BM_Analyze3D(benchmark::State& state) { run_analyze(state, true); }
void BM_Factor3D(benchmark::State& state) { run_factor(state, true); }
void BM_Solve3D(benchmark::State& state) { run_solve(state, true); }

}  // namespace

BENCHMARK(BM_Analyze2D)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Factor2D)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve2D)->Arg(100)->Arg(300)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyze3D)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Factor3D)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Factor3DThreads)->Args({60, 1})->Args({60, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve3D)->Arg(20)->Arg(40)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
