// Sparse right-hand sides against the dense solve on nested-dissection grid factors: the time per entry
// of L that each solve uses, and their ratio, for b with 1, 10 and 100 entries at n from 10^3 to 10^6.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "grid_factor.h"

namespace {

using bl_test::Matrix;

// Seconds per call of f: batches of calls long enough for the clock, the fastest of several batches.
double seconds_per_call(const std::function<void()>& f) {
    int batch = 1;
    for (;;) {
        const double t = bench::min_seconds(1, [&] {
            for (int k = 0; k < batch; ++k) f();
        });
        if (t > 2e-4 || batch > (1 << 24)) break;
        batch *= 4;
    }
    const double t = bench::min_seconds(bench::repeats_for(2e-4 * 4, 0.2), [&] {
        for (int k = 0; k < batch; ++k) f();
    });
    return t / batch;
}

void lower_ratios(bl_index side) {
    Matrix L = bench::grid_factor(side);
    const bl_index n = L->cols;
    const bl_index* Lp = L->colptr;
    const double nnz = Lp[n];
    std::vector<double> b(n, 1.0), x(n);
    const double copy = seconds_per_call([&] { std::memcpy(x.data(), b.data(), n * sizeof(double)); });
    const double dense = seconds_per_call([&] {
                             std::memcpy(x.data(), b.data(), n * sizeof(double));
                             bl_lower_solve(L.get(), x.data());
                         }) -
                         copy;
    const double dense_per_entry = dense / nnz;

    std::vector<bl_index> xi(2 * static_cast<size_t>(n));
    std::mt19937 rng(static_cast<uint32_t>(side));
    std::uniform_int_distribution<bl_index> row(0, n - 1);
    for (const int entries : {1, 10, 100}) {
        std::vector<bl_test::Entry> e;
        for (int k = 0; k < entries; ++k) e.push_back({row(rng), 0, 1.0 + k});
        Matrix B = bl_test::make_matrix(n, 1, e);
        bl_index top = n;
        const double sparse =
            seconds_per_call([&] { top = bl_sparse_solve(L.get(), B.get(), 0, xi.data(), x.data(), nullptr, 1); });
        double used = 0;  // the entries of the columns the solve reached
        for (bl_index p = top; p < n; ++p) used += Lp[xi[p] + 1] - Lp[xi[p]];
        std::printf("%-9d %-10.0f %-9d %9d %12.0f %13.3f %13.3f %8.2f\n", n, nnz, entries, n - top, used,
                    dense_per_entry * 1e9, sparse / used * 1e9, sparse / used / dense_per_entry);
    }
}

}  // namespace

int main() {
    std::printf("Sparse right-hand side of L*x=b, L the nested-dissection factor of a grid Laplacian\n");
    std::printf("%-9s %-10s %-9s %9s %12s %13s %13s %8s\n", "n", "nnz(L)", "b entries", "reached", "entries used",
                "dense ns/ent", "sparse ns/ent", "ratio");
    for (const bl_index side : {32, 100, 316, 1000}) lower_ratios(side);
    return 0;
}
