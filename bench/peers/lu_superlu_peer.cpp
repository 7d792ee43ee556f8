// LU factorization time of the library against SuperLU's dgstrf, side by side in one run: both
// factor the same matrix in the same column order with partial pivoting that prefers the diagonal.
#include <superlu/slu_ddefs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "brellis.h"
#include "lu_matrices.h"
#include "matrices.h"

namespace {

using bl_test::Analysis;
using bl_test::Factors;
using bl_test::Matrix;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// SuperLU states a column order as the position each column moves to, the inverse of a list of old
// positions in new order.
std::vector<int> inverse(const std::vector<int>& p) {
    std::vector<int> pinv(p.size());
    for (size_t k = 0; k < p.size(); ++k) pinv[p[k]] = static_cast<int>(k);
    return pinv;
}

// One SuperLU factorization: the column preordering (not timed), then dgstrf (timed). base_order and
// final_order list old positions in new order; final_order is the one SuperLU finally uses, the base
// order followed by a postorder of its column tree.
struct PeerRun {
    double seconds = -1;
    long entries = 0;
};

PeerRun superlu_factor(const bl_matrix* A, const std::vector<int>& base_order, std::vector<int>* final_order) {
    const int n = A->cols;
    SuperMatrix SA, AC, L, U;
    dCreate_CompCol_Matrix(&SA, n, n, A->colptr[n], A->values, A->rowind, A->colptr, SLU_NC, SLU_D, SLU_GE);
    superlu_options_t options;
    set_default_options(&options);
    options.ColPerm = MY_PERMC;
    options.DiagPivotThresh = 1.0;
    std::vector<int> perm_c = inverse(base_order), perm_r(n), etree(n);
    sp_preorder(&options, &SA, perm_c.data(), etree.data(), &AC);
    if (final_order) *final_order = inverse(perm_c);
    SuperLUStat_t stat;
    StatInit(&stat);
    GlobalLU_t glu;
    int info = 0;
    const Clock::time_point start = Clock::now();
    dgstrf(&options, &AC, sp_ienv(2), sp_ienv(1), etree.data(), nullptr, 0, perm_c.data(), perm_r.data(), &L, &U, &glu,
           &stat, &info);
    PeerRun run;
    if (info == 0) {
        run.seconds = seconds_since(start);
        run.entries = static_cast<long>(static_cast<SCformat*>(L.Store)->nnz) +
                      static_cast<long>(static_cast<NCformat*>(U.Store)->nnz);
        Destroy_SuperNode_Matrix(&L);
        Destroy_CompCol_Matrix(&U);
    }
    StatFree(&stat);
    Destroy_CompCol_Permuted(&AC);
    Destroy_SuperMatrix_Store(&SA);
    return run;
}

struct OwnRun {
    double seconds = -1;
    long entries = 0;
};

OwnRun brellis_factor(const bl_matrix* A, const bl_analysis* S) {
    const Clock::time_point start = Clock::now();
    Factors N(bl_lu_factor(A, S, 1.0));
    OwnRun run;
    if (!N) return run;
    run.seconds = seconds_since(start);
    run.entries = static_cast<long>(N->lower->colptr[A->cols]) + N->upper->colptr[A->cols];
    return run;
}

// The BLAS the process has mapped, read from its own memory map.
std::string loaded_blas() {
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
        const size_t slash = line.rfind('/');
        if (slash == std::string::npos || line.find("blas", slash) == std::string::npos) continue;
        const std::string path = line.substr(line.find('/'));
        if (found.find(path) == std::string::npos) found += (found.empty() ? "" : ", ") + path;
    }
    return found.empty() ? "none found" : found;
}

void compare(const char* name, const bl_matrix* A, bool minimum_degree, int repeats) {
    const bl_index n = A->cols;
    std::vector<int> base(n);
    for (bl_index k = 0; k < n; ++k) base[k] = k;
    if (minimum_degree) {
        bl_test::IndexArray q(bl_min_degree(1, A));
        std::copy(q.get(), q.get() + n, base.begin());
    }
    std::vector<int> order;
    superlu_factor(A, base, &order);
    const Analysis S(bl_lu_analyze_perm(A, order.data()));
    double own = 1e300, peer = 1e300;
    OwnRun own_run;
    PeerRun peer_run;
    for (int r = 0; r < repeats; ++r) {
        own_run = brellis_factor(A, S.get());
        peer_run = superlu_factor(A, base, nullptr);
        if (own_run.seconds < 0 || peer_run.seconds < 0) {
            std::printf("%-26s %-9s a factorization failed\n", name, minimum_degree ? "amd A+A'" : "natural");
            return;
        }
        own = std::min(own, own_run.seconds);
        peer = std::min(peer, peer_run.seconds);
    }
    std::printf("%-26s %7d %8d %-9s %9.4f %9.4f %7.2f %10ld %10ld\n", name, n, A->colptr[n],
                minimum_degree ? "amd A+A'" : "natural", own, peer, peer / own, own_run.entries, peer_run.entries);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";  // runs only the matrices whose name contains it
    // A band keeps its fill in the natural order; the grids are compared in a fill-reducing order only,
    // since their natural-order fill grows with the grid's bandwidth.
    struct Case {
        const char* name;
        Matrix A;
        bool natural;
    };
    std::vector<Case> cases;
    cases.push_back({"banded n=20000 hw=100", bl_bench::random_banded(20000, 100, 8, 31), true});
    cases.push_back({"conv-diff 2D 150x150", bl_bench::convection_diffusion(150, 1, 0.5), true});
    cases.push_back({"conv-diff 2D 300x300", bl_bench::convection_diffusion(300, 1, 0.5), false});
    cases.push_back({"conv-diff 3D 20^3", bl_bench::convection_diffusion(20, 20, 0.5), false});
    cases.push_back({"conv-diff 3D 30^3", bl_bench::convection_diffusion(30, 30, 0.5), false});
    std::printf(
        "LU factorization, partial pivoting (tol 1), best of %d; both in the column order SuperLU\n"
        "uses (the base order, then its column-tree postorder). ratio = SuperLU s / Brellis s.\n",
        repeats);
    std::printf("%-26s %7s %8s %-9s %9s %9s %7s %10s %10s\n", "matrix", "n", "nnz(A)", "base", "Brellis", "SuperLU",
                "ratio", "nnz(L+U)", "SuperLU");
    for (const Case& c : cases)
        if (std::string(c.name).find(only) != std::string::npos)
            for (bool minimum_degree : {false, true})
                if (minimum_degree || c.natural) compare(c.name, c.A.get(), minimum_degree, repeats);
    std::printf("BLAS mapped: %s\n", loaded_blas().c_str());
    return 0;
}
