// LU factorization beside MUMPS (unsymmetric, SYM=0), both given the same METIS order of A+A': the
// time of each numeric factorization, their ratio, nnz(L+U), backward errors and peak memory; on one
// thread and, with --threads, on N threads for both (MUMPS through its BLAS's threads).
//
// Usage: lu_peer_bench [--threads N] [--tol T] [--matrices DIR] [--alone R] [--warm] [PROBLEM ...]
//   --warm: the allocator keeps every page it has had (one arena, no separate mappings, no trimming),
//   so that runs after the first find their memory mapped: the time without the page faults.
//   --alone R: only Brellis's factorization, R times: its least time, its peak and a fingerprint of
//   the factors' bytes (for profiles, and to see that a change keeps the factors).
//   PROBLEM: cd2d:SIDE or cd3d:SIDE (convection-diffusion: the 5- or 7-point Laplacian plus 1.5 times
//   a central first difference along each axis), cdx2d:SIDE or cdx3d:SIDE (convection-dominated: 150
//   times the difference, so that the diagonal is below a tenth of its column's largest entry and
//   rows exchange), or the name of a matrix DIR/NAME.tri.
#include <malloc.h>
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brellis.h"
#include "heap_peak.h"
#include "lu_matrices.h"
#include "matrices.h"
#include "peer_harness.h"

using namespace bl_test;
using namespace bl_peer;

namespace {

// ---- Problems ---------------------------------------------------------------------------------------

Problem make_problem(const std::string& name, const std::string& matrices) {
    const size_t colon = name.find(':');
    if (colon != std::string::npos) {
        const bl_index side = std::atoi(name.c_str() + colon + 1);
        const std::string kind = name.substr(0, colon);
        const int dims = kind.back() == 'd' && kind[kind.size() - 2] == '3' ? 3 : 2;
        const double wind = kind.rfind("cdx", 0) == 0 ? 150 : 1.5;
        const std::string label = (wind > 2 ? "dom " : "cd ") + std::to_string(side) + (dims == 3 ? "^3" : "^2");
        return {label, bl_bench::central_convection_diffusion(side, dims, wind)};
    }
    return {name, read_triplets(matrices + "/" + name + ".tri")};
}

// METIS nested dissection of the graph of A+A': old positions in new order.
std::vector<bl_index> order_of_sum(const bl_matrix* A) {
    Matrix AT(bl_matrix_transpose(A, 0));
    Matrix M(bl_matrix_add(A, AT.get(), 1, 1));
    return nested_dissection(M.get());
}

// max over the rows of |A x - b| / (|A| |x| + |b|).
double backward_error(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b) {
    return scaled_residual(A, x, b);
}

// ---- MUMPS --------------------------------------------------------------------------------------

// MUMPS's unsymmetric factorization with the pivot threshold tol, no scaling, and the given order left
// as it stands.
struct MumpsLu : Mumps {
    MumpsLu(const bl_matrix* A, const std::vector<bl_index>& p, double tol)
        : Mumps(A, p, 0, [tol](DMUMPS_STRUC_C& controls) {
              controls.icntl[5] = 0;   // no column permutation for a zero-free diagonal: the given order stands
              controls.icntl[7] = 0;   // no scaling
              controls.cntl[0] = tol;  // the pivot threshold
          }) {}
    std::vector<double> solve(std::vector<double> b) {
        id.rhs = b.data();
        id.nrhs = 1;
        id.lrhs = id.n;
        id.job = 3;
        dmumps_c(&id);
        return b;
    }
    double entries() const { return id.infog[28]; }    // INFOG(29): entries of the factors
    double megabytes() const { return id.infog[21]; }  // INFOG(22): memory used in the factorization
};

// ---- Brellis ------------------------------------------------------------------------------------

double time_brellis(bl_factors* (*factor)(const bl_matrix*, const bl_analysis*, double), const bl_matrix* A,
                    const bl_analysis* S, double tol) {
    const Clock::time_point t = Clock::now();
    Factors N(factor(A, S, tol));
    const double elapsed = seconds_since(t);
    return N ? elapsed : -1;
}

// The share of pivots taken off the diagonal (rows exchanged).
double exchanged(const bl_factors* N, const bl_analysis* S) {
    const bl_index n = N->lower->cols;
    const bl_index* q = N->col_order ? N->col_order : S->col_order;
    bl_index off = 0;
    for (bl_index k = 0; k < n; ++k) off += N->pivot_inv[q ? q[k] : k] != k;
    return n > 0 ? static_cast<double>(off) / n : 0;
}

double entries_of(const bl_factors* N) {
    return static_cast<double>(N->lower->colptr[N->lower->cols]) + N->upper->colptr[N->upper->cols] -
           N->lower->cols;  // L's unit diagonal is not counted
}

struct Timing {
    double mumps = 1e300, blocked = 1e300, columns = 1e300;
};

// Interleaved runs, the minimum of each, so that a changing load reaches all programs alike.
Timing best_of(MumpsLu& mumps, const bl_matrix* A, const bl_analysis* S, double tol, int runs, int threads,
               bool columns) {
    Timing t;
    bl_set_threads(threads);
    for (int r = 0; r < runs; ++r) {
        // MUMPS's BLAS threads go back to one while Brellis runs, so that none of them spins on a
        // core Brellis's threads need.
        set_blas_threads(threads);
        t.mumps = std::min(t.mumps, mumps.factor());
        set_blas_threads(1);
        t.blocked = std::min(t.blocked, time_brellis(bl_lu_factor_blocked, A, S, tol));
        if (columns) t.columns = std::min(t.columns, time_brellis(bl_lu_factor, A, S, tol));
    }
    bl_set_threads(1);
    return t;
}

// FNV-1a over bytes, continued from h.
uint64_t fingerprint(uint64_t h, const void* bytes, size_t count) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The bytes of the factors and permutations, so that a change of the method can be seen to keep them.
uint64_t fingerprint(const bl_factors* N) {
    uint64_t h = 14695981039346656037ull;
    const bl_index n = N->lower->cols;
    for (const bl_matrix* M : {N->lower, N->upper}) {
        h = fingerprint(h, M->colptr, sizeof(bl_index) * (n + 1));
        h = fingerprint(h, M->rowind, sizeof(bl_index) * M->colptr[n]);
        h = fingerprint(h, M->values, sizeof(double) * M->colptr[n]);
    }
    h = fingerprint(h, N->pivot_inv, sizeof(bl_index) * n);
    if (N->col_order) h = fingerprint(h, N->col_order, sizeof(bl_index) * n);
    return h;
}

// Brellis's factorization alone, `runs` times: its least time, peak heap bytes and the fingerprint
// of its factors, for profiles that MUMPS's work would blur and for checking that a change keeps the
// factors' bytes.
void run_alone(const Problem& problem, double tol, int threads, int runs) {
    const bl_matrix* A = problem.A.get();
    const std::vector<bl_index> p = order_of_sum(A);
    Analysis S(p.empty() ? nullptr : bl_lu_analyze_perm(A, p.data()));
    if (!S) {
        std::printf("%-12s analysis failed\n", problem.name.c_str());
        return;
    }
    bl_set_threads(threads);
    set_blas_threads(1);  // with BRELLIS_BLAS, Brellis's own threads call it
    double best = 1e300, peak = 0;
    for (int r = 0; r < runs; ++r) {
        start_measuring();
        best = std::min(best, time_brellis(bl_lu_factor_blocked, A, S.get(), tol));
        peak = std::max(peak, stop_measuring());
    }
    Factors N(bl_lu_factor_blocked(A, S.get(), tol));
    bl_set_threads(1);
    std::printf("%-10s %8d %9.4f %7.0f %016llx\n", problem.name.c_str(), A->cols, best, peak / 1e6,
                N ? static_cast<unsigned long long>(fingerprint(N.get())) : 0ull);
}

void run(const Problem& problem, double tol, int threads) {
    const bl_matrix* A = problem.A.get();
    const std::vector<bl_index> p = order_of_sum(A);
    Analysis S(p.empty() ? nullptr : bl_lu_analyze_perm(A, p.data()));
    MumpsLu mumps(A, p, tol);
    if (!S || !mumps.ok) {
        std::printf("%-12s analysis failed\n", problem.name.c_str());
        return;
    }
    const bl_index n = A->cols;
    std::vector<double> x0 = random_vector(n, 3), b = sparse_times(A, x0);
    start_measuring();
    Factors N(bl_lu_factor_blocked(A, S.get(), tol));
    const double peak = stop_measuring();
    if (!N) {
        std::printf("%-12s Brellis failed\n", problem.name.c_str());
        return;
    }
    std::vector<double> x = b;
    bl_lu_factors_solve(S.get(), N.get(), x.data());
    const double first = mumps.factor();
    const std::vector<double> y = mumps.solve(b);
    const int runs = first < 0.5 ? 5 : first < 5 ? 3 : 2;
    // bl_lu_factor alone is timed only where it is quick; where the rule picks it, col/bl is near 1.
    const bool columns = first < 0.05;
    const Timing one = best_of(mumps, A, S.get(), tol, runs, 1, columns);
    std::printf("%-10s %8d %7s %5.2f %6.2f %9.4f %9.4f %6.2f %9.2e %9.2e %7.0f %7.0f %6.2f", problem.name.c_str(), n,
                N->method == BL_METHOD_BLOCKED ? "fronts" : "columns", exchanged(N.get(), S.get()),
                entries_of(N.get()) / mumps.entries(), one.mumps, one.blocked, one.blocked / one.mumps,
                backward_error(A, x, b), backward_error(A, y, b), peak / 1e6, mumps.megabytes(),
                peak / 1e6 / mumps.megabytes());
    if (columns) std::printf(" %9.4f %6.2f", one.columns, one.columns / one.blocked);
    else std::printf(" %9s %6s", "-", "-");
    if (threads > 1) {
        const Timing many = best_of(mumps, A, S.get(), tol, runs, threads, false);
        std::printf(" %9.4f %9.4f %6.2f %6.2f", many.mumps, many.blocked, many.blocked / many.mumps,
                    one.blocked / many.blocked);
    }
    std::printf("\n");
}

// Every block from one arena's heap, none mapped apart, and the heap never given back.
void keep_pages() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int threads = 1, alone = 0;
    double tol = 0.1;
    std::string matrices = "/work/shared/matrices";
    std::vector<std::string> names;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) threads = std::atoi(argv[++a]);
        else if (std::strcmp(argv[a], "--tol") == 0 && a + 1 < argc) tol = std::atof(argv[++a]);
        else if (std::strcmp(argv[a], "--matrices") == 0 && a + 1 < argc) matrices = argv[++a];
        else if (std::strcmp(argv[a], "--alone") == 0 && a + 1 < argc) alone = std::atoi(argv[++a]);
        else if (std::strcmp(argv[a], "--warm") == 0) keep_pages();
        else names.push_back(argv[a]);
    }
    if (names.empty())
        names = {"ani4",     "cyl2d1",  "bp1400",   "cd2d:100", "cd3d:30",
                 "cdx3d:30", "cd3d:40", "cdx3d:40", "cd3d:50",  "cdx3d:50"};
    if (alone > 0) {
        std::printf("%-10s %8s %9s %7s %16s\n", "problem", "n", "Brellis", "MB B", "factors' bytes");
        run_each(
            names, 10, [&](const std::string& name) { return make_problem(name, matrices); },
            [&](const Problem& problem) { run_alone(problem, tol, threads, alone); });
        MPI_Finalize();
        return 0;
    }
#ifdef BRELLIS_WITH_BLAS
    std::printf("Brellis: dense kernels routed to the BLAS/LAPACK MUMPS uses (BRELLIS_BLAS)\n");
#else
    std::printf("Brellis: built-in dense kernels\n");
#endif
    std::printf(
        "The same METIS order of A+A' for both; pivot threshold %g for both; seconds of the numeric "
        "factorization, the minimum of interleaved runs; the machine is shared.\n",
        tol);
    std::printf("%-10s %8s %7s %5s %6s %9s %9s %6s %9s %9s %7s %7s %6s %9s %6s", "problem", "n", "method", "exch",
                "nnz", "MUMPS", "Brellis", "ratio", "berr B", "berr M", "MB B", "MB M", "mem", "columns", "col/bl");
    if (threads > 1) std::printf(" %9s %9s %6s %6s", "MUMPS-N", "Brellis-N", "ratio", "speedup");
    std::printf("\n");
    run_each(
        names, 10, [&](const std::string& name) { return make_problem(name, matrices); },
        [&](const Problem& problem) { run(problem, tol, threads); });
    std::printf(
        "method: what bl_lu_factor_blocked chose by its rule (library/lu/lu_method_choice.cpp): the multifrontal "
        "fronts, or the column method where fronts would not pay;\nexch: share of Brellis's pivots off the "
        "diagonal; nnz: nnz(L+U) of Brellis over MUMPS's INFOG(29); ratio: Brellis (bl_lu_factor_blocked) over "
        "MUMPS; berr: max_i |Ax-b|_i / (|A||x|+|b|)_i;\nMB B: Brellis's peak heap bytes in the "
        "factorization; MB M: MUMPS's INFOG(22); col/bl: bl_lu_factor over bl_lu_factor_blocked (near 1 where the "
        "rule chose columns);\nspeedup: Brellis one thread over N threads.\n");
    MPI_Finalize();
    return 0;
}
