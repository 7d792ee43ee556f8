// A first program with Brellis: assemble a sparse matrix, solve with Cholesky and LU, check the residual.
#include <brellis.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The 1D Poisson matrix tridiag(-1, 2, -1) of order n, assembled entry by entry.
bl_matrix* poisson(bl_index n) {
    bl_matrix* T = bl_matrix_new(0, 0, 1, 1, 1);
    for (bl_index j = 0; T && j < n; ++j) {
        bool ok = bl_triplet_add(T, j, j, 2.0);
        if (j > 0) ok = ok && bl_triplet_add(T, j - 1, j, -1.0) && bl_triplet_add(T, j, j - 1, -1.0);
        if (!ok) T = bl_matrix_delete(T);
    }
    bl_matrix* A = bl_triplet_compress(T);
    bl_matrix_delete(T);
    if (A && !bl_sum_duplicates(A)) A = bl_matrix_delete(A);
    return A;
}

// max |A x - b| over the entries.
double residual(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b) {
    std::vector<double> r(b.size());
    for (size_t i = 0; i < b.size(); ++i) r[i] = -b[i];
    bl_matvec_accumulate(A, x.data(), r.data());
    double worst = 0;
    for (double v : r) worst = std::fmax(worst, std::fabs(v));
    return worst;
}

}  // namespace

int main() {
    const bl_index n = 1000;
    bl_matrix* A = poisson(n);
    if (!A) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    const std::vector<double> b(n, 1.0);

    std::vector<double> x = b;
    const int chol_ok = bl_cholesky_solve(1, A, x.data());
    std::printf("Cholesky (minimum degree order): %s, residual %.3g\n", chol_ok ? "solved" : "failed",
                chol_ok ? residual(A, x, b) : NAN);

    x = b;
    const int lu_ok = bl_lu_solve(1, A, x.data(), 1.0);
    std::printf("LU (partial pivoting):           %s, residual %.3g\n", lu_ok ? "solved" : "failed",
                lu_ok ? residual(A, x, b) : NAN);

    bl_matrix_delete(A);
    return chol_ok && lu_ok ? 0 : 1;
}
