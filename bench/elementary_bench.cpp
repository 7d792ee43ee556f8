// Throughput of transpose, compression, permutation, sum and product, beside a memcpy bandwidth baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "brellis.h"
#include "matrices.h"

using bl_test::Matrix;

namespace {

constexpr bl_index kEntriesPerColumn = 10;

// Square matrix of nnz entries, kEntriesPerColumn random rows per column in random order (repeats allowed):
// the unsorted, scattered access that the elementary operations meet in practice.
Matrix random_columns(int64_t nnz, uint32_t seed) {
    const bl_index n = static_cast<bl_index>(nnz / kEntriesPerColumn);
    Matrix A(bl_matrix_new(n, n, static_cast<bl_index>(nnz), 1, 0));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<bl_index> row(0, n - 1);
    std::uniform_real_distribution<double> value(-1, 1);
    for (bl_index j = 0; j <= n; ++j) A->colptr[j] = j * kEntriesPerColumn;
    for (bl_index p = 0; p < A->colptr[n]; ++p) {
        A->rowind[p] = row(rng);
        A->values[p] = value(rng);
    }
    return A;
}

// The same kind of entries in triplet form, in random order.
Matrix random_triplet(int64_t nnz, uint32_t seed) {
    const bl_index n = static_cast<bl_index>(nnz / kEntriesPerColumn);
    Matrix T(bl_matrix_new(n, n, static_cast<bl_index>(nnz), 1, 1));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<bl_index> index(0, n - 1);
    std::uniform_real_distribution<double> value(-1, 1);
    for (bl_index k = 0; k < static_cast<bl_index>(nnz); ++k) {
        T->rowind[k] = index(rng);
        T->colptr[k] = index(rng);
        T->values[k] = value(rng);
    }
    T->triplet_nnz = static_cast<bl_index>(nnz);
    return T;
}

// Bytes of one compressed-column matrix with values: pointers, row indices and values.
double matrix_bytes(int64_t nnz, bl_index n) {
    return static_cast<double>(nnz) * (sizeof(bl_index) + sizeof(double)) +
           static_cast<double>(n + 1) * sizeof(bl_index);
}

// Items are entries; time_per_entry (shown with an SI prefix: "5.1n" is 5.1 ns) and bytes_per_second
// (bytes read plus bytes written) complete the report.
void report_entries(benchmark::State& state, int64_t nnz, double bytes_moved) {
    state.SetItemsProcessed(state.iterations() * nnz);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_moved));
    state.counters["time_per_entry"] = benchmark::Counter(
        static_cast<double>(nnz), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * bytes));  // read + write
}

void BM_Transpose(benchmark::State& state) {
    const int64_t nnz = state.range(0);
    Matrix A = random_columns(nnz, 1);
    for (auto _ : state) {
        Matrix C(bl_matrix_transpose(A.get(), 1));
        benchmark::DoNotOptimize(C.get());
    }
    // A read twice (counting, then filling), C written once.
    report_entries(state, nnz, 3 * matrix_bytes(nnz, A->cols));
}

// The same transpose on a grid Laplacian, whose rows lie near their column: the cursors and the
// result are reached in order, so what the random family loses to cache misses shows as the gap.
void BM_TransposeGrid(benchmark::State& state) {
    const bl_index side = static_cast<bl_index>(state.range(0));
    Matrix A = bl_test::laplacian_2d(side, side);
    const int64_t nnz = A->colptr[A->cols];
    for (auto _ : state) {
        Matrix C(bl_matrix_transpose(A.get(), 1));
        benchmark::DoNotOptimize(C.get());
    }
    report_entries(state, nnz, 3 * matrix_bytes(nnz, A->cols));
}

void BM_Compress(benchmark::State& state) {
    const int64_t nnz = state.range(0);
    Matrix T = random_triplet(nnz, 2);
    for (auto _ : state) {
        Matrix C(bl_triplet_compress(T.get()));
        benchmark::DoNotOptimize(C.get());
    }
    // Column indices read twice, rows and values once; C written once.
    const double triplet_bytes = static_cast<double>(nnz) * (2 * sizeof(bl_index) + sizeof(double));
    report_entries(state, nnz,
                   triplet_bytes + static_cast<double>(nnz) * sizeof(bl_index) + matrix_bytes(nnz, T->cols));
}

void BM_Permute(benchmark::State& state) {
    const int64_t nnz = state.range(0);
    Matrix A = random_columns(nnz, 3);
    const std::vector<bl_index> pinv = bl_test::random_permutation(A->rows, 4);
    const std::vector<bl_index> q = bl_test::random_permutation(A->cols, 5);
    for (auto _ : state) {
        Matrix C(bl_matrix_permute(A.get(), pinv.data(), q.data(), 1));
        benchmark::DoNotOptimize(C.get());
    }
    // A read and C written once, plus one pinv lookup per entry.
    report_entries(state, nnz, 2 * matrix_bytes(nnz, A->cols) + static_cast<double>(nnz) * sizeof(bl_index));
}

void BM_SymmetricPermute(benchmark::State& state) {
    const int64_t nnz = state.range(0);
    Matrix A = random_columns(nnz, 6);
    const std::vector<bl_index> pinv = bl_test::random_permutation(A->cols, 7);
    for (auto _ : state) {
        Matrix C(bl_symmetric_permute(A.get(), pinv.data(), 1));
        benchmark::DoNotOptimize(C.get());
    }
    report_entries(state, nnz, 3 * matrix_bytes(nnz, A->cols));
}

// Floating-point operations of A*B: a multiply for every scattered entry, an add for every repeat.
double product_flops(const bl_matrix* A, const bl_matrix* B, const bl_matrix* C) {
    double scattered = 0;
    for (bl_index j = 0; j < B->cols; ++j)
        for (bl_index p = B->colptr[j]; p < B->colptr[j + 1]; ++p)
            scattered += A->colptr[B->rowind[p] + 1] - A->colptr[B->rowind[p]];
    return 2 * scattered - C->colptr[C->cols];
}

void run_product(benchmark::State& state, const bl_matrix* A, const bl_matrix* B) {
    Matrix once(bl_matrix_multiply(A, B));
    const double flops = product_flops(A, B, once.get());
    for (auto _ : state) {
        Matrix C(bl_matrix_multiply(A, B));
        benchmark::DoNotOptimize(C.get());
    }
    state.counters["flops"] = benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["result_entries"] = once->colptr[once->cols];
}

void run_sum(benchmark::State& state, const bl_matrix* A, const bl_matrix* B) {
    Matrix once(bl_matrix_add(A, B, 1.0, -1.0));
    // A multiply for every entry of A and B, an add for every position they share.
    const double scattered = A->colptr[A->cols] + B->colptr[B->cols];
    const double flops = 2 * scattered - once->colptr[once->cols];
    for (auto _ : state) {
        Matrix C(bl_matrix_add(A, B, 1.0, -1.0));
        benchmark::DoNotOptimize(C.get());
    }
    state.counters["flops"] = benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["result_entries"] = once->colptr[once->cols];
}

void BM_ProductRandom(benchmark::State& state) {
    const int64_t nnz = state.range(0);
    Matrix A = random_columns(nnz, 8), B = random_columns(nnz, 9);
    run_product(state, A.get(), B.get());
}

void BM_ProductGridLaplacian(benchmark::State& state) {
    const bl_index side = static_cast<bl_index>(state.range(0));
    Matrix L = bl_test::laplacian_2d(side, side);
    run_product(state, L.get(), L.get());
}

void BM_SumRandom(benchmark::State& state) {
    const int64_t nnz = state.range(0);
    Matrix A = random_columns(nnz, 10), B = random_columns(nnz, 11);
    run_sum(state, A.get(), B.get());
}

void BM_SumGridLaplacian(benchmark::State& state) {
    const bl_index side = static_cast<bl_index>(state.range(0));
    Matrix L = bl_test::laplacian_2d(side, side);
    Matrix LT(bl_matrix_transpose(L.get(), 1));
    run_sum(state, L.get(), LT.get());
}

// One memcpy size per matrix size: the bytes of a compressed-column matrix of 10^5, 10^6, 10^7 entries.
BENCHMARK(BM_Memcpy)->Arg(1200000)->Arg(12000000)->Arg(120000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Transpose)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransposeGrid)->Arg(141)->Arg(447)->Arg(1414)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compress)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Permute)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SymmetricPermute)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductRandom)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductGridLaplacian)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumRandom)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumGridLaplacian)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
