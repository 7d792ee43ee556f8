// Where the LU backward error |Ax-b|/(|A||x|+|b|) of 3D convection-diffusion grids comes from: the
// library's solve with the blocked and the column method's factors, the same factors solved with
// extended-precision sums (which leaves the factors' own error), and one step of refinement in double.
//
// Usage: lu_solve_rounding [SIDE ...]   (default 20 30 40; METIS's order where built, else code 1)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "brellis.h"
#include "lu_matrices.h"
#include "matrices.h"

using namespace bl_test;

namespace {

// x = Q U \ (L \ P b), the library's order of operations, with every sum in long double.
std::vector<double> extended_solve(const bl_analysis* S, const bl_factors* N, const std::vector<double>& b) {
    const bl_index n = S->cols;
    const bl_index* q = N->col_order ? N->col_order : S->col_order;
    const bl_matrix* L = N->lower;
    const bl_matrix* U = N->upper;
    std::vector<long double> y(n);
    for (bl_index i = 0; i < n; ++i) y[N->pivot_inv[i]] = b[i];
    for (bl_index j = 0; j < n; ++j)  // L: unit diagonal first
        for (bl_index p = L->colptr[j] + 1; p < L->colptr[j + 1]; ++p)
            y[L->rowind[p]] -= static_cast<long double>(L->values[p]) * y[j];
    for (bl_index j = n - 1; j >= 0; --j) {  // U: diagonal last
        const bl_index last = U->colptr[j + 1] - 1;
        y[j] /= U->values[last];
        for (bl_index p = U->colptr[j]; p < last; ++p) y[U->rowind[p]] -= static_cast<long double>(U->values[p]) * y[j];
    }
    std::vector<double> x(n);
    for (bl_index k = 0; k < n; ++k) x[q ? q[k] : k] = static_cast<double>(y[k]);
    return x;
}

void report(const char* method, const bl_matrix* A, const bl_analysis* S, const bl_factors* N,
            const std::vector<double>& x0, const std::vector<double>& b) {
    if (!N) {
        std::printf("  %-8s failed\n", method);
        return;
    }
    std::vector<double> x = b;
    bl_lu_factors_solve(S, N, x.data());
    const std::vector<double> ax = sparse_times(A, x);
    std::vector<double> d(b.size()), refined = x;
    for (size_t i = 0; i < b.size(); ++i) d[i] = b[i] - ax[i];
    bl_lu_factors_solve(S, N, d.data());
    for (size_t i = 0; i < b.size(); ++i) refined[i] += d[i];
    double forward = 0;
    for (size_t i = 0; i < b.size(); ++i) forward = std::fmax(forward, std::fabs(x[i] - x0[i]));
    std::printf("  %-8s %12.2e %12.2e %12.2e %12.2e\n", method, scaled_residual(A, x, b),
                scaled_residual(A, extended_solve(S, N, b), b), scaled_residual(A, refined, b), forward);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<bl_index> sides;
    for (int a = 1; a < argc; ++a) sides.push_back(std::atoi(argv[a]));
    if (sides.empty()) sides = {20, 30, 40};
    std::printf(
        "tol 0.1; backward error of the library's solve, of the same factors solved in long double, after "
        "one refinement step; max |x - x0|\n");
    for (bl_index side : sides) {
        Matrix A = bl_bench::central_convection_diffusion(side, 3, 1.5);
        const bl_index n = A->cols;
#ifdef BRELLIS_WITH_METIS
        bl_index* p = bl_metis_order(A.get());
        Analysis S(p ? bl_lu_analyze_perm(A.get(), p) : nullptr);
        bl_mem_release(p);
#else
        Analysis S(bl_lu_analyze(1, A.get()));
#endif
        if (!S) continue;
        const std::vector<double> x0 = random_vector(n, 3), b = sparse_times(A.get(), x0);
        std::printf("3D %d^3 %12s %12s %12s %12s\n", static_cast<int>(side), "solve", "long double", "refined",
                    "forward");
        Factors blocked(bl_lu_factor_blocked(A.get(), S.get(), 0.1));
        report("blocked", A.get(), S.get(), blocked.get(), x0, b);
        blocked.reset();
        Factors columns(bl_lu_factor(A.get(), S.get(), 0.1));
        report("columns", A.get(), S.get(), columns.get(), x0, b);
    }
    return 0;
}
