// The LU method rule measured: for each matrix, the column method, the multifrontal method alone and
// bl_lu_factor_blocked (the rule's choice), each timed after the same analysis, and the quantities the
// rule may look at. Run pinned to one core set; times are the least of interleaved repeats.
//
// Usage: lu_method_choice_bench [--tol T] [--order CODE] [--matrices DIR] [PROBLEM ...]
//   PROBLEM: cd2d:SIDE or cd3d:SIDE (5- or 7-point Laplacian plus 1.5 times a central first
//   difference along each axis), or the name of a matrix DIR/NAME.tri (square ones only).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brellis.h"
#include "lu/lu_blocked.h"
#include "lu/lu_fronts.h"
#include "lu_matrices.h"
#include "matrices.h"

using namespace bl_test;

namespace {

using Clock = std::chrono::steady_clock;

Matrix read_triplets(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return nullptr;
    Matrix T(bl_triplet_load(f));
    std::fclose(f);
    if (!T) return nullptr;
    Matrix A(bl_triplet_compress(T.get()));
    if (A && !bl_sum_duplicates(A.get())) return nullptr;
    return A;
}

Matrix make_problem(const std::string& name, const std::string& matrices) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return read_triplets(matrices + "/" + name + ".tri");
    return bl_bench::central_convection_diffusion(std::atoi(name.c_str() + colon + 1), name[colon - 2] == '3' ? 3 : 2,
                                                  1.5);
}

// Seconds of one call (averaged over `calls` calls, after one untimed call so that each method finds
// the allocator as it leaves it), or a negative number when it returns null.
template <class Call>
double seconds(Call call, int calls) {
    bl_factors_delete(call());
    bool ok = true;
    const Clock::time_point t = Clock::now();
    for (int c = 0; c < calls; ++c) {
        bl_factors* N = call();
        ok = ok && N != nullptr;
        bl_factors_delete(N);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t).count() / calls;
    return ok ? elapsed : -1;
}

// max(row count, column count) summed over the indices, over nnz(A): a lower bound of the entries of
// A+A' over A's, from one pass over the row indices.
double growth_bound(const bl_matrix* A) {
    const bl_index n = A->cols;
    std::vector<bl_index> rows(n, 0);
    for (bl_index p = 0; p < A->colptr[n]; ++p) ++rows[A->rowind[p]];
    double sum = 0;
    for (bl_index j = 0; j < n; ++j) sum += std::max(rows[j], A->colptr[j + 1] - A->colptr[j]);
    return A->colptr[n] > 0 ? sum / A->colptr[n] : 1;
}

void run(const std::string& name, const bl_matrix* A, bl_index order, double tol) {
    const bl_index n = A->cols;
    Analysis S(bl_lu_analyze(order, A));
    if (!S) {
        std::printf("%-14s analysis failed\n", name.c_str());
        return;
    }
    bl_lu_tree T;
    const bool measured = bl_lu_tree_measure(T, A, S->col_order);
    const double entries = measured ? T.Lp[n] : 0, flops = T.flops, growth = T.pattern_growth;
    bl_lu_tree_release(T);
    double columns = 1e300, frontal = 1e300, chosen = 1e300, measure = 1e300;
    const double once = seconds([&] { return bl_lu_factor(A, S.get(), tol); }, 1);
    const int calls = once > 0 && once < 2e-3 ? static_cast<int>(2e-3 / once) + 1 : 1;
    const Clock::time_point start = Clock::now();
    auto time_columns = [&] {
        columns = std::min(columns, seconds([&] { return bl_lu_factor(A, S.get(), tol); }, calls));
    };
    auto time_frontal = [&] {
        frontal = std::min(frontal, seconds([&] { return bl_lu_factor_frontal(A, S.get(), tol); }, calls));
    };
    auto time_chosen = [&] {
        chosen = std::min(chosen, seconds([&] { return bl_lu_factor_blocked(A, S.get(), tol); }, calls));
    };
    auto time_measure = [&] {
        const Clock::time_point t = Clock::now();
        for (int c = 0; c < calls; ++c) {
            bl_lu_tree M;
            bl_lu_tree_measure(M, A, S->col_order);
            bl_lu_tree_release(M);
        }
        measure = std::min(measure, std::chrono::duration<double>(Clock::now() - t).count() / calls);
    };
    const std::function<void()> timers[4] = {time_columns, time_frontal, time_chosen, time_measure};
    for (int round = 0; round < 200; ++round) {
        for (int k = 0; k < 4; ++k) timers[(round + k) % 4]();  // each method after each other in turn
        if (round >= 7 && std::chrono::duration<double>(Clock::now() - start).count() > 3) break;
    }
    const double nnz = A->colptr[n];
    std::printf("%-14s %8d %9.0f %5.2f %5.2f %6.2f %8.1f %10.0f %9.4f %7.2f %7.2f %7.2f %6.3f\n", name.c_str(), n, nnz,
                growth_bound(A), growth, entries / nnz, entries > 0 ? flops / entries : 0, entries, columns,
                frontal / columns, chosen / columns, chosen / std::min(columns, frontal), measure / columns);
}

}  // namespace

int main(int argc, char** argv) {
    double tol = 1;
    bl_index order = 1;
    std::string matrices = "/work/shared/matrices";
    std::vector<std::string> names;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--tol") == 0 && a + 1 < argc) tol = std::atof(argv[++a]);
        else if (std::strcmp(argv[a], "--order") == 0 && a + 1 < argc) order = std::atoi(argv[++a]);
        else if (std::strcmp(argv[a], "--matrices") == 0 && a + 1 < argc) matrices = argv[++a];
        else names.push_back(argv[a]);
    }
    if (names.empty())
        names = {"g20",      "bus1138",  "isai_spd", "smallmesh", "airfoil2", "bus1138_ones", "ani4",   "ani1_nonsymm",
                 "cyl2d1",   "mahindas", "bp1400",   "plsk1919",  "isai_a",   "isai_l",       "isai_u", "amgx12",
                 "nist_ex1", "cd2d:60",  "cd2d:100", "cd2d:200",  "cd3d:12",  "cd3d:20",      "cd3d:30"};
    std::printf(
        "LU analysis code %d, tol %g, one thread; seconds of the column method, the least of interleaved "
        "repeats, and ratios to it\n",
        static_cast<int>(order), tol);
    std::printf("%-14s %8s %9s %5s %5s %6s %8s %10s %9s %7s %7s %7s %6s\n", "matrix", "n", "nnz(A)", "bound", "A+A'",
                "L/A", "flop/ent", "nnz(Lsym)", "columns", "fronts", "chosen", "ch/best", "meas");
    for (const std::string& name : names) {
        Matrix A = make_problem(name, matrices);
        if (!A || A->rows != A->cols) {
            std::printf("%-14s not read, or not square\n", name.c_str());
            continue;
        }
        run(name, A.get(), order, tol);
        std::fflush(stdout);
    }
    std::printf(
        "A+A': entries of the symmetric pattern over A's; L/A: entries of its Cholesky factor over A's; "
        "flop/ent: sum of count^2 over entries; fronts: the multifrontal method alone; chosen: "
        "bl_lu_factor_blocked; ch/best: the choice over the faster of the two; meas: building the "
        "structure the rule looks at\n");
    return 0;
}
