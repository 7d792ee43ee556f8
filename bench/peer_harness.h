// What the programs timing MUMPS beside the library share: the clock, the problems read from files,
// METIS's order, and MUMPS analysed on that order.
#ifndef BRELLIS_BENCH_PEER_HARNESS_H
#define BRELLIS_BENCH_PEER_HARNESS_H

#include <dmumps_c.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "brellis.h"
#include "matrices.h"

namespace bl_peer {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t);

// Asks the threaded BLAS, when it is OpenBLAS, for `count` threads.
void set_blas_threads(int count);

struct Problem {
    std::string name;
    bl_test::Matrix A;
};

// The compressed matrix of a file of 0-based triplets, duplicates summed; null when it cannot be read.
bl_test::Matrix read_triplets(const std::string& path);

// METIS nested dissection of the graph of the symmetric pattern M, its diagonal left out: old
// positions in new order; empty on failure.
std::vector<bl_index> nested_dissection(const bl_matrix* M);

// Makes each problem named, says which cannot be read (its name in a column of `width`), and runs
// the others one after the other, flushing the output after each.
void run_each(const std::vector<std::string>& names, int width, const std::function<Problem(const std::string&)>& make,
              const std::function<void(const Problem&)>& run);

// MUMPS with A's entries (the upper triangle only when sym is nonzero) analysed on the order p (old
// positions in new order), silent; `configure` sets any further controls before the analysis.
struct Mumps {
    DMUMPS_STRUC_C id{};
    std::vector<MUMPS_INT> rows, cols, order;
    std::vector<double> values;
    bool ok = false;

    Mumps(const bl_matrix* A, const std::vector<bl_index>& p, int sym,
          const std::function<void(DMUMPS_STRUC_C&)>& configure);
    ~Mumps();
    Mumps(const Mumps&) = delete;
    Mumps& operator=(const Mumps&) = delete;
    // Seconds of one numeric factorization, -1 on failure.
    double factor();
};

}  // namespace bl_peer

#endif
