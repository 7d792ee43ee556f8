// Many right-hand sides on grid factors: one call of the block solve against as many one-vector solves,
// for the supernodal Cholesky and the blocked LU, and what finding the kept supernodes costs beside the
// factorization.
#include <cstdio>
#include <cstring>
#include <vector>

#include "grid_factor.h"

namespace {

// One row of the method table. Both factorizations share these signatures, so run can time either
// without knowing which it has.
struct Method {
    const char* name;
    bl_analysis* (*analyze)(bl_index, const bl_matrix*);
    bl_factors* (*factor)(const bl_matrix*, const bl_analysis*);
    int (*solve)(const bl_analysis*, const bl_factors*, double*);
    int (*solve_many)(const bl_analysis*, const bl_factors*, double*, bl_index);
};

// Binds the third argument of the blocked LU to 0.1, so that it fits the two-argument factor
// pointer in Method.
bl_factors* blocked_lu(const bl_matrix* A, const bl_analysis* S) { return bl_lu_factor_blocked(A, S, 0.1); }

const Method kMethods[] = {
    {"cholesky", bl_cholesky_analyze, bl_cholesky_factor, bl_cholesky_factors_solve, bl_cholesky_factors_solve_many},
    {"lu", bl_lu_analyze, blocked_lu, bl_lu_factors_solve, bl_lu_factors_solve_many},
};

// Right-hand sides that differ from column to column, so no column repeats another's work.
void fill(std::vector<double>& B) {
    // The cycle of 97 values runs on across column ends: with n = 64000, column 1 starts at i % 97
    // = 77, column 0 at 0.
    for (size_t i = 0; i < B.size(); ++i) B[i] = 1.0 + static_cast<double>(i % 97) / 97.0;
}

void run(const char* label, const bl_matrix* A, const Method& m) {
    bl_test::Analysis S(m.analyze(1, A));
    // A failure prints one line and leaves only this run; main goes on to the next and still
    // returns 0.
    if (!S) return (void)std::printf("%s %s: analysis failed\n", label, m.name);
    bl_test::Factors N;
    const double factor = bench::min_seconds(3, [&] { N.reset(m.factor(A, S.get())); });
    if (!N) return (void)std::printf("%s %s: factorization failed\n", label, m.name);
    const bl_index count = N->supernode_count;
    // The array left by the factorization is set aside, so the timed passes cannot release it; it
    // is freed once they are done, and N keeps the last pass's array.
    bl_index* kept = N->supernode_starts;
    N->supernode_starts = nullptr;
    const double find = bench::min_seconds(5, [&] {
        // Drops the previous pass's array, so repeats do not pile up memory. This release is part
        // of the measured time.
        bl_mem_release(N->supernode_starts);
        N->supernode_starts = nullptr;
        bl_factors_find_supernodes(N.get());
    });
    bl_mem_release(kept);
    std::printf("%s %s: method %d, %d supernodes, factor %.3f s, finding them %.4f s (%.2f%%)\n", label, m.name,
                static_cast<int>(N->method), static_cast<int>(count), factor, find, 100 * find / factor);
    const bl_index n = A->cols;
    for (const bl_index k : {1, 10, 100}) {
        std::vector<double> B(static_cast<size_t>(n) * k);
        double singles = 1e300, one_call = 1e300;
        // The two variants alternate within each round, so a slow spell of the machine can touch
        // both. The solves overwrite B, hence the refill before each measurement.
        for (int r = 0; r < 5; ++r) {
            singles = std::min(singles, bench::min_seconds(
                                            1,
                                            [&] {
                                                for (bl_index c = 0; c < k; ++c)
                                                    m.solve(S.get(), N.get(), B.data() + static_cast<size_t>(c) * n);
                                            },
                                            [&] { fill(B); }));
            one_call =
                std::min(one_call, bench::min_seconds(
                                       1, [&] { m.solve_many(S.get(), N.get(), B.data(), k); }, [&] { fill(B); }));
        }
        // A ratio above 1 means the single call is faster: 0.8 s against 0.2 s prints 4.00.
        std::printf("  k %3d: %d single solves %.4f s, one call %.4f s, ratio %.2f\n", static_cast<int>(k),
                    static_cast<int>(k), singles, one_call, singles / one_call);
    }
}

}  // namespace

int main() {
    bench::keep_freed_memory();
    const bl_test::Matrix grid3 = bl_test::laplacian_3d(40, 40, 40);
    const bl_test::Matrix grid2 = bl_test::laplacian_2d(500, 500);
    for (const Method& m : kMethods) {
        run("3D 40^3", grid3.get(), m);
        run("2D 500^2", grid2.get(), m);
    }
    return 0;
}
