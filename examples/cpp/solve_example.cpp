// A first program with Brellis: assemble a sparse matrix, solve with Cholesky and LU, check the residual.
#include <brellis.h>
#include <brellis_handles.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The 1D Poisson matrix tridiag(-1, 2, -1) of order n, assembled entry by entry; null if memory ran out.
bl_matrix_ptr poisson(bl_index n) {
    bl_matrix_ptr T(bl_matrix_new(0, 0, 1, 1, 1));
    if (!T) return nullptr;
    for (bl_index j = 0; j < n; ++j) {
        bool ok = bl_triplet_add(T.get(), j, j, 2.0);
        if (j > 0)
            ok = ok && bl_triplet_add(T.get(), j - 1, j, -1.0) && bl_triplet_add(T.get(), j, j - 1, -1.0);
        if (!ok) return nullptr;
    }
    bl_matrix_ptr A(bl_triplet_compress(T.get()));
    if (A && !bl_sum_duplicates(A.get())) return nullptr;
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
    const bl_matrix_ptr A = poisson(n);
    if (!A) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    const std::vector<double> b(n, 1.0);

    std::vector<double> x = b;
    const int chol_ok = bl_cholesky_solve(1, A.get(), x.data());
    std::printf("Cholesky (minimum degree order): %s, residual %.3g\n", chol_ok ? "solved" : "failed",
                chol_ok ? residual(A.get(), x, b) : NAN);

    x = b;
    const int lu_ok = bl_lu_solve(1, A.get(), x.data(), 1.0);
    std::printf("LU (partial pivoting):           %s, residual %.3g\n", lu_ok ? "solved" : "failed",
                lu_ok ? residual(A.get(), x, b) : NAN);

    return chol_ok && lu_ok ? 0 : 1;
}
