// Cholesky factorization beside MUMPS, both given the same METIS nested-dissection order: the time of
// the numeric factorization of each, their ratio, and the library's peak memory against A + L.
//
// Usage: cholesky_peer_bench [--columns] [--threads N] [--only mumps|brellis] [--matrices DIR] [PROBLEM ...]
//   PROBLEM: grid2d:SIDE, grid3d:SIDE or the name of an SPD matrix DIR/NAME.tri (0-based triplets).
//   --columns also times the column method on every problem (by default only where it is quick).
//   --threads N also times bl_cholesky_factor and MUMPS (its BLAS) with N threads, as speed-ups over
//   one thread.
//   --only runs one program alone on N threads (one without --threads) and reports the process's peak
//   resident memory, for problems too large to run both programs in one process.
#include <link.h>
#include <mpi.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brellis.h"
#include "cholesky/supernodal.h"
#include "cholesky/supernodal_fronts.h"
#include "heap_peak.h"
#include "matrices.h"
#include "peer_harness.h"

using namespace bl_test;
using namespace bl_peer;

namespace {

// ---- What each program runs on ------------------------------------------------------------------

int note_blas(struct dl_phdr_info* info, size_t, void* out) {
    const std::string path = info->dlpi_name ? info->dlpi_name : "";
    if (path.find("blas") == std::string::npos && path.find("lapack") == std::string::npos) return 0;
    char resolved[PATH_MAX];
    const char* shown = realpath(path.c_str(), resolved) ? resolved : path.c_str();
    static_cast<std::string*>(out)->append(std::string(" ") + shown);
    return 0;
}

void report_kernels() {
    std::string loaded;
    dl_iterate_phdr(note_blas, &loaded);
    std::printf("MUMPS: BLAS loaded:%s\n", loaded.empty() ? " none found" : loaded.c_str());
#ifdef BRELLIS_WITH_BLAS
    std::printf("Brellis: dense kernels routed to the same BLAS/LAPACK (BRELLIS_BLAS)\n");
#else
    std::printf("Brellis: built-in dense kernels, %s set\n", __builtin_cpu_supports("avx2") ? "AVX2" : "plain x86-64");
#endif
    // One core for every program: the threaded BLAS is asked for one thread.
    set_blas_threads(1);
}

// ---- Problems ---------------------------------------------------------------------------------------

// A problem's matrix holds both triangles.
Problem make_problem(const std::string& name, const std::string& matrices) {
    const size_t colon = name.find(':');
    if (colon != std::string::npos) {
        const bl_index side = std::atoi(name.c_str() + colon + 1);
        const std::string kind = name.substr(0, colon);
        if (kind == "grid2d") return {"2D " + std::to_string(side) + "^2", laplacian_2d(side, side)};
        if (kind == "grid3d") return {"3D " + std::to_string(side) + "^3", laplacian_3d(side, side, side)};
    }
    return {name, read_triplets(matrices + "/" + name + ".tri")};
}

// ---- The two programs -----------------------------------------------------------------------------

// Best time of MUMPS's numeric factorization over `runs`, after its analysis with the given order;
// -1 on failure.
double time_mumps(const bl_matrix* A, const std::vector<bl_index>& p, int runs) {
    Mumps mumps(A, p, 1, nullptr);  // symmetric positive definite
    double best = mumps.ok ? 1e300 : -1;
    for (int r = 0; r < runs && best > 0; ++r) {
        const double elapsed = mumps.factor();
        best = elapsed < 0 ? -1 : std::min(best, elapsed);
    }
    return best;
}

using Factorization = bl_factors* (*)(const bl_matrix*, const bl_analysis*);

double time_brellis(Factorization factor, const bl_matrix* A, const bl_analysis* S, int runs) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point t = Clock::now();
        Factors N(factor(A, S));
        const double elapsed = seconds_since(t);
        if (!N) return -1;
        best = std::min(best, elapsed);
    }
    return best;
}

// Bytes of A (as stored) and of L, and of the largest panel of a front the supernodal method works on.
struct Footprint {
    double matrix = 0, factor = 0, front = 0, flops = 0;
};

Footprint footprint(const bl_matrix* A, const bl_analysis* S) {
    Footprint f;
    const bl_index n = A->cols;
    const double per_entry = sizeof(bl_index) + sizeof(double);
    f.matrix = (n + 1.0) * sizeof(bl_index) + A->colptr[n] * per_entry;
    f.factor = (n + 1.0) * sizeof(bl_index) + S->col_starts[n] * per_entry;
    for (bl_index j = 0; j < n; ++j) {
        const double count = S->col_starts[j + 1] - S->col_starts[j];
        f.flops += count * count;
    }
    if (bl_supernodes* P = bl_supernodes_new(S->tree_parent, S->col_starts, n)) {
        for (bl_index s = 0; s < P->count; ++s) {
            const bl_index last = P->first[s + 1] - 1;
            const bl_index cols = P->first[s + 1] - P->first[s];
            const bl_index order = cols + S->col_starts[last + 1] - S->col_starts[last] - 1;
            f.front = std::max(f.front, static_cast<double>(bl_slab_size(order, cols)) * sizeof(double));
        }
        bl_supernodes_delete(P);
    }
    return f;
}

double peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024.0;
}

// A problem's METIS order and the analysis under it; a null analysis is reported as failed.
struct Ordered {
    std::vector<bl_index> p;
    Analysis S;
};

Ordered ordered(const Problem& problem) {
    Ordered o{nested_dissection(problem.A.get()), Analysis(nullptr)};
    if (!o.p.empty()) o.S.reset(bl_cholesky_analyze_perm(problem.A.get(), o.p.data()));
    if (!o.S) std::printf("%-12s analysis failed\n", problem.name.c_str());
    return o;
}

// One program alone on `threads` threads: its factorization's time and the process's peak memory.
void run_alone(const Problem& problem, const std::string& program, int threads) {
    const bl_matrix* A = problem.A.get();
    const Ordered o = ordered(problem);
    if (!o.S) return;
    const std::vector<bl_index>& p = o.p;
    const Analysis& S = o.S;
    double seconds = -1;
    if (program == "mumps") {
        set_blas_threads(threads);
        seconds = time_mumps(A, p, 1);
        set_blas_threads(1);
    } else {
        bl_set_threads(threads);
        seconds = time_brellis(bl_cholesky_factor, A, S.get(), 1);
        bl_set_threads(1);
    }
    std::printf("%-12s %8d %11.0f %-8s %7d %9.3f %9.3f\n", problem.name.c_str(), A->cols, S->nnz_l, program.c_str(),
                threads, seconds, peak_resident_bytes() / 1e9);
}

void run(const Problem& problem, bool all_columns, int threads) {
    const bl_matrix* A = problem.A.get();
    const Ordered o = ordered(problem);
    if (!o.S) return;
    const std::vector<bl_index>& p = o.p;
    const Analysis& S = o.S;
    const Footprint f = footprint(A, S.get());
    const int runs = f.flops < 2e9 ? 5 : f.flops < 5e10 ? 2 : 1;
    const double mumps = time_mumps(A, p, runs);
    const double chosen = time_brellis(bl_cholesky_factor, A, S.get(), runs);
    const double supernodal = time_brellis(bl_cholesky_factor_supernodal, A, S.get(), runs);
    const bool columns_quick = all_columns || f.flops < 3e10;
    const double columns = columns_quick ? time_brellis(bl_cholesky_factor_columns, A, S.get(), 1) : -1;
    start_measuring();
    Factors N(bl_cholesky_factor(A, S.get()));
    const double peak = stop_measuring();
    const double front = bl_supernodal_pays(S.get()) ? f.front : 0;
    std::printf("%-12s %8d %11.0f %9.4f %9.4f %7.2f %9.4f %7.2f", problem.name.c_str(), A->cols, S->nnz_l, mumps,
                chosen, chosen / mumps, supernodal, supernodal / mumps);
    if (columns > 0) std::printf(" %9.4f %7.2f", columns, columns / supernodal);
    else std::printf(" %9s %7s", "-", "-");
    std::printf(" %8.1f %8.1f %7.3f", (f.matrix + f.factor) / 1e6, front / 1e6, (peak - front) / (f.matrix + f.factor));
    if (threads > 1) {
        // One thread and N threads alternately, so that a changing load reaches both alike.
        double one = 1e300, many = 1e300, peer_many = 1e300;
        for (int r = 0; r < runs; ++r) {
            bl_set_threads(1);
            one = std::min(one, time_brellis(bl_cholesky_factor, A, S.get(), 1));
            bl_set_threads(threads);
            many = std::min(many, time_brellis(bl_cholesky_factor, A, S.get(), 1));
            set_blas_threads(threads);
            peer_many = std::min(peer_many, time_mumps(A, p, 1));
            set_blas_threads(1);
        }
        bl_set_threads(1);
        std::printf(" %9.4f %9.4f %7.2f %9.4f %7.2f %7.2f", one, many, one / many, peer_many, mumps / peer_many,
                    many / peer_many);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    bool all_columns = false;
    int threads = 1;
    std::string matrices = "/work/shared/matrices";
    std::string only;
    std::vector<std::string> names;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--columns") == 0) all_columns = true;
        else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) threads = std::atoi(argv[++a]);
        else if (std::strcmp(argv[a], "--only") == 0 && a + 1 < argc) only = argv[++a];
        else if (std::strcmp(argv[a], "--matrices") == 0 && a + 1 < argc) matrices = argv[++a];
        else names.push_back(argv[a]);
    }
    if (names.empty())
        names = {"g20",        "smallmesh", "isai_spd",  "bus1138",     "airfoil2",
                 "grid2d:300", "grid3d:30", "grid3d:40", "grid2d:1000", "grid3d:60"};
    report_kernels();
    if (!only.empty()) {
        std::printf("%-12s %8s %11s %-8s %7s %9s %9s\n", "problem", "n", "nnz(L)", "program", "threads", "seconds",
                    "peak GB");
        run_each(
            names, 12, [&](const std::string& name) { return make_problem(name, matrices); },
            [&](const Problem& problem) { run_alone(problem, only, threads); });
        MPI_Finalize();
        return 0;
    }
    std::printf(
        "One thread; the same METIS nested-dissection order for every program; seconds of the "
        "numeric factorization (best of up to 5 runs).\n");
    std::printf("%-12s %8s %11s %9s %9s %7s %9s %7s %9s %7s %8s %8s %7s", "problem", "n", "nnz(L)", "MUMPS", "Brellis",
                "ratio", "supernd", "ratio", "columns", "col/sn", "MB A+L", "MB front", "excess");
    if (threads > 1)
        std::printf(" %9s %9s %7s %9s %7s %7s", "1 thread", "threads", "speedup", "MUMPS N", "speedup", "ratio N");
    std::printf("\n");
    run_each(
        names, 12, [&](const std::string& name) { return make_problem(name, matrices); },
        [&](const Problem& problem) { run(problem, all_columns, threads); });
    std::printf(
        "ratio: Brellis (bl_cholesky_factor, its own choice of method) and the supernodal method "
        "over MUMPS; col/sn: column method over supernodal;\nexcess: (peak bytes of "
        "bl_cholesky_factor - the largest front when it works on fronts) / (A + L);\nspeedup: "
        "bl_cholesky_factor with one thread over the same with --threads, and MUMPS's likewise (its BLAS on N "
        "threads);\nratio N: Brellis over MUMPS, both on N threads.\n");
    MPI_Finalize();
    return 0;
}
