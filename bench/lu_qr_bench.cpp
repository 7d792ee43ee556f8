// Speed and fill of the LU factorization (natural against fill-reducing column order) and of the
// Householder QR factorization on tall sparse matrices.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "brellis.h"
#include "matrices.h"

using bl_test::Analysis;
using bl_test::Entry;
using bl_test::Factors;
using bl_test::Matrix;

namespace {

// Upwind convection-diffusion on a k-by-k grid: the 5-point Laplacian plus a first-order convection
// term, which makes the matrix unsymmetric in values though not in pattern.
Matrix convection_diffusion(bl_index k, double peclet) {
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(5) * k * k);
    auto id = [k](bl_index x, bl_index y) { return y * k + x; };
    for (bl_index y = 0; y < k; ++y)
        for (bl_index x = 0; x < k; ++x) {
            const bl_index j = id(x, y);
            entries.push_back({j, j, 4 + peclet});
            if (x > 0) entries.push_back({id(x - 1, y), j, -1});
            if (x + 1 < k) entries.push_back({id(x + 1, y), j, -1 - peclet});
            if (y > 0) entries.push_back({id(x, y - 1), j, -1});
            if (y + 1 < k) entries.push_back({id(x, y + 1), j, -1});
        }
    return bl_test::make_matrix(k * k, k * k, entries);
}

// Random square matrix with per_column random off-diagonal rows in each column and a nonzero diagonal.
Matrix random_with_diagonal(bl_index n, bl_index per_column, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<bl_index> row(0, n - 1);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        entries.push_back({j, j, 2 + value(rng)});
        for (bl_index t = 0; t < per_column; ++t) {
            const bl_index i = row(rng);
            if (i != j) entries.push_back({i, j, value(rng)});
        }
    }
    Matrix A = bl_test::make_matrix(n, n, entries);
    bl_sum_duplicates(A.get());
    return A;
}

// Tall m-by-n matrix whose rows hold 5 to 10 entries. With a band the columns of row i lie near
// i*n/m, as in a discretised least-squares fit; without it they are spread over all columns.
Matrix random_tall(bl_index m, bl_index n, bl_index band, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<bl_index> count(5, 10);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<Entry> entries;
    for (bl_index i = 0; i < m; ++i) {
        const bl_index centre = static_cast<bl_index>(static_cast<int64_t>(i) * n / m);
        const bl_index lo = band > 0 ? std::max<bl_index>(0, centre - band) : 0;
        const bl_index hi = band > 0 ? std::min<bl_index>(n - 1, centre + band) : n - 1;
        std::uniform_int_distribution<bl_index> col(lo, hi);
        const bl_index c = count(rng);
        for (bl_index t = 0; t < c; ++t) entries.push_back({i, col(rng), value(rng)});
    }
    // One more entry per column, so that no column is empty.
    for (bl_index j = 0; j < n; ++j) entries.push_back({std::min(m - 1, j * (m / n)), j, 1});
    Matrix A = bl_test::make_matrix(m, n, entries);
    bl_sum_duplicates(A.get());
    return A;
}

// Floating-point operations of a left-looking LU: every off-diagonal U(j,k) costs an update with the
// strictly lower part of L(:,j) (a multiply and a subtract per entry), every L entry below the
// diagonal one division.
double lu_flops(const bl_factors* N) {
    const bl_matrix* L = N->lower;
    const bl_matrix* U = N->upper;
    double flops = 0;
    for (bl_index k = 0; k < U->cols; ++k) {
        for (bl_index p = U->colptr[k]; p < U->colptr[k + 1] - 1; ++p) {
            const bl_index j = U->rowind[p];
            flops += 2.0 * (L->colptr[j + 1] - L->colptr[j] - 1);
        }
        flops += L->colptr[k + 1] - L->colptr[k] - 1;
    }
    return flops;
}

void run_lu(benchmark::State& state, const bl_matrix* A, bl_index order) {
    Analysis S(bl_qr_analyze(order, A, 0));
    if (!S) {
        state.SkipWithError("analysis failed");
        return;
    }
    double flops = 0, fill = 0;
    for (auto _ : state) {
        Factors N(bl_lu_factor(A, S.get(), 1.0));
        if (!N) {
            state.SkipWithError("factorization failed");
            return;
        }
        flops = lu_flops(N.get());
        fill = N->lower->colptr[A->cols] + N->upper->colptr[A->cols];
    }
    state.counters["flops"] = benchmark::Counter(flops * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["nnz_LU"] = fill;
    state.counters["nnz_A"] = A->colptr[A->cols];
}

void run_qr(benchmark::State& state, const bl_matrix* A, bl_index order) {
    double nnz_v = 0, nnz_r = 0;
    for (auto _ : state) {
        Analysis S(bl_qr_analyze(order, A, 1));
        Factors N(S ? bl_qr_factor(A, S.get()) : nullptr);
        if (!N) {
            state.SkipWithError("factorization failed");
            return;
        }
        nnz_v = N->lower->colptr[A->cols];
        nnz_r = N->upper->colptr[A->cols];
    }
    state.counters["nnz_V"] = nnz_v;
    state.counters["nnz_R"] = nnz_r;
    state.counters["nnz_A"] = A->colptr[A->cols];
}

// Arguments: grid side, ordering code.
void BM_LuConvectionDiffusion(benchmark::State& state) {
    Matrix A = convection_diffusion(static_cast<bl_index>(state.range(0)), 0.5);
    run_lu(state, A.get(), static_cast<bl_index>(state.range(1)));
}

// Arguments: order, ordering code.
void BM_LuRandom(benchmark::State& state) {
    Matrix A = random_with_diagonal(static_cast<bl_index>(state.range(0)), 3, 17);
    run_lu(state, A.get(), static_cast<bl_index>(state.range(1)));
}

// Arguments: rows, columns, band half-width (0: spread), ordering code.
void BM_QrTall(benchmark::State& state) {
    Matrix A = random_tall(static_cast<bl_index>(state.range(0)), static_cast<bl_index>(state.range(1)),
                           static_cast<bl_index>(state.range(2)), 23);
    run_qr(state, A.get(), static_cast<bl_index>(state.range(3)));
}

}  // namespace

BENCHMARK(BM_LuConvectionDiffusion)
    ->ArgsProduct({{50, 100, 200}, {0, 1}})
    ->Args({300, 1})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuRandom)->ArgsProduct({{500, 1000, 2000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QrTall)
    ->ArgsProduct({{20000}, {5000}, {50}, {0, 3}})
    ->ArgsProduct({{4000}, {1000}, {0}, {0, 3}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
