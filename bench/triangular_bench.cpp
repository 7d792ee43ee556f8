// Triangular solve speed: dense right-hand sides against memcpy bandwidth, sparse ones against growing n.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "brellis.h"
#include "matrices.h"

using bl_test::Matrix;

namespace {

// The full lower triangle of order 6400, about 20.5 million entries (245 MB with its indices), diagonal
// first. Off-diagonal entries are small enough that the solution stays in the normal range: denormals
// or infinities would measure the floating-point unit's slow paths instead of memory.
constexpr bl_index dense_order = 6400;

const bl_matrix* dense_lower() {
    static Matrix L = [] {
        const bl_index n = dense_order;
        const bl_index nnz = n * (n + 1) / 2;
        Matrix M(bl_matrix_new(n, n, nnz, 1, 0));
        if (!M) throw std::runtime_error("no memory for the lower triangle");
        bl_index p = 0;
        for (bl_index j = 0; j < n; ++j) {
            M->colptr[j] = p;
            for (bl_index i = j; i < n; ++i, ++p) {
                M->rowind[p] = i;
                M->values[p] = i == j ? 1.0 : 0.5 / n * (1 + (i * 7 + j * 3) % 5);
            }
        }
        M->colptr[n] = p;
        return M;
    }();
    return L.get();
}

// Its transpose: rows sorted in every column, so the diagonal stands last.
const bl_matrix* dense_upper() {
    static Matrix U(bl_matrix_transpose(dense_lower(), 1));
    if (!U) throw std::runtime_error("no memory for the upper triangle");
    return U.get();
}

double matrix_bytes(const bl_matrix* G) {
    const double nnz = G->colptr[G->cols];
    return nnz * (sizeof(bl_index) + sizeof(double)) + (G->cols + 1.0) * sizeof(bl_index);
}

template <int (*Solve)(const bl_matrix*, double*), const bl_matrix* (*Triangle)()>
void dense_solve(benchmark::State& state) {
    const bl_matrix* G = Triangle();
    const std::vector<double> b(G->cols, 1.0);
    std::vector<double> x(G->cols);
    for (auto _ : state) {
        std::memcpy(x.data(), b.data(), b.size() * sizeof(double));
        benchmark::DoNotOptimize(Solve(G, x.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * matrix_bytes(G)));
}

BENCHMARK_TEMPLATE(dense_solve, bl_lower_solve, dense_lower)->Name("dense/lower")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(dense_solve, bl_lower_transpose_solve, dense_lower)
    ->Name("dense/lower_transpose")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(dense_solve, bl_upper_solve, dense_upper)->Name("dense/upper")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(dense_solve, bl_upper_transpose_solve, dense_upper)
    ->Name("dense/upper_transpose")
    ->Unit(benchmark::kMillisecond);

// The yardstick for the dense solves: one thread copying a buffer the size of the matrix; bytes
// processed counts the bytes copied (read once), as for the matrix above.
void memcpy_bandwidth(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(matrix_bytes(dense_lower()));
    std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    std::memset(from.get(), 1, bytes);
    std::memset(to.get(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(memcpy_bandwidth)->Name("dense/memcpy")->Unit(benchmark::kMillisecond);

// A lower factor of order n made of chains of `segment` nodes, each node linked to the next three of
// its chain. A right-hand side at the start of the middle chain reaches exactly that chain, whatever n.
constexpr bl_index segment = 1000;
constexpr bl_index links = 3;

Matrix chained_lower(bl_index n) {
    Matrix L(bl_matrix_new(n, n, n * (links + 1), 1, 0));
    if (!L) throw std::runtime_error("no memory for the chained factor");
    bl_index p = 0;
    for (bl_index j = 0; j < n; ++j) {
        L->colptr[j] = p;
        L->rowind[p] = j;
        L->values[p++] = 2.0;
        const bl_index chain_end = (j / segment + 1) * segment;
        for (bl_index i = j + 1; i <= j + links && i < chain_end && i < n; ++i) {
            L->rowind[p] = i;
            L->values[p++] = 0.25;
        }
    }
    L->colptr[n] = p;
    return L;
}

void sparse_fixed_reach(benchmark::State& state) {
    const bl_index n = static_cast<bl_index>(state.range(0));
    Matrix L = chained_lower(n);
    const bl_index start = (n / segment / 2) * segment;
    Matrix B = bl_test::make_matrix(n, 1, {{start, 0, 1.0}});
    std::vector<bl_index> xi(2 * static_cast<size_t>(n));
    std::vector<double> x(n, 0.0);
    bl_index top = 0;
    for (auto _ : state) {
        top = bl_sparse_solve(L.get(), B.get(), 0, xi.data(), x.data(), nullptr, 1);
        benchmark::DoNotOptimize(top);
        benchmark::ClobberMemory();
    }
    if (n - top != segment) state.SkipWithError("the reach is not the fixed chain");
    state.counters["reach"] = static_cast<double>(n - top);
}
BENCHMARK(sparse_fixed_reach)
    ->Name("sparse/fixed_reach")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
