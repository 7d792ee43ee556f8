// Brellis beside librsb, one thread each, on the same matrices: triangular solves, then the elementary
// operations; one table of times and ratios, with one core's read bandwidth measured in the same run.
#include <rsb.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grid_factor.h"

namespace {

using bl_test::Matrix;

// A librsb matrix built from a compressed-column one, outside every timing.
struct RsbMatrix {
    rsb_mtx_t* m = nullptr;
    RsbMatrix(const bl_matrix* A, rsb_flags_t flags) {
        rsb_err_t err = RSB_ERR_NO_ERROR;
        m = rsb_mtx_alloc_from_csc_const(A->values, A->rowind, A->colptr, A->colptr[A->cols],
                                         RSB_NUMERICAL_TYPE_DOUBLE, A->rows, A->cols, 1, 1, flags, &err);
        if (!m || err != RSB_ERR_NO_ERROR) {
            std::fprintf(stderr, "librsb could not build a matrix\n");
            std::exit(1);
        }
    }
    ~RsbMatrix() { rsb_mtx_free(m); }
    RsbMatrix(const RsbMatrix&) = delete;
    RsbMatrix& operator=(const RsbMatrix&) = delete;
};

void print_header() {
    std::printf("%-22s %-18s %11s %11s %9s %9s\n", "operation", "size", "Brellis ms", "librsb ms",
                "speedup", "read bw");
}

// speedup: librsb's time over Brellis's; read bw: the bytes Brellis must read per second, as a
// fraction of one core's read bandwidth over a buffer of the same size.
void print_row(const char* op, const std::string& size, double brellis, double peer, double bytes,
               double bw) {
    std::printf("%-22s %-18s %11.3f %11.3f %9.2f %9.2f\n", op, size.c_str(), brellis * 1e3, peer * 1e3,
                peer / brellis, bytes / brellis / bw);
}

double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0, s = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
        s = std::max(s, std::fabs(b[i]));
    }
    return d / s;
}

void dense_solves(bl_index side) {
    Matrix L = bench::grid_factor(side);
    Matrix U(bl_matrix_transpose(L.get(), 1));
    const bl_index n = L->cols;
    const double bytes = bench::matrix_bytes(L.get());
    const double bw = bench::read_bandwidth(static_cast<size_t>(bytes));
    char size[64];
    std::snprintf(size, sizeof size, "%dx%d %.2fM", side, side, L->colptr[n] / 1e6);
    RsbMatrix rL(L.get(), RSB_FLAG_LOWER_TRIANGULAR), rU(U.get(), RSB_FLAG_UPPER_TRIANGULAR);

    struct Case {
        const char* name;
        int (*solve)(const bl_matrix*, double*);
        const bl_matrix* G;
        const RsbMatrix* peer;
        rsb_trans_t trans;
    };
    const Case cases[] = {{"L*x=b", bl_lower_solve, L.get(), &rL, RSB_TRANSPOSITION_N},
                          {"L'*x=b", bl_lower_transpose_solve, L.get(), &rL, RSB_TRANSPOSITION_T},
                          {"U*x=b", bl_upper_solve, U.get(), &rU, RSB_TRANSPOSITION_N},
                          {"U'*x=b", bl_upper_transpose_solve, U.get(), &rU, RSB_TRANSPOSITION_T}};
    std::vector<double> b(n), x(n), y(n);
    for (bl_index i = 0; i < n; ++i) b[i] = 1.0 + (i % 7) * 0.125;
    const double one = 1.0;
    for (const Case& c : cases) {
        auto ours = [&] { c.solve(c.G, x.data()); };
        auto reset = [&] { std::memcpy(x.data(), b.data(), n * sizeof(double)); };
        auto theirs = [&] { rsb_spsv(c.trans, &one, c.peer->m, b.data(), 1, y.data(), 1); };
        reset();
        const double once = bench::min_seconds(1, ours, reset);
        const int repeats = bench::repeats_for(once);
        // Interleaved, so that both see the same state of a shared machine.
        double t_ours = 1e300, t_theirs = 1e300;
        for (int r = 0; r < 4; ++r) {
            t_ours = std::min(t_ours, bench::min_seconds(repeats / 4 + 1, ours, reset));
            t_theirs = std::min(t_theirs, bench::min_seconds(repeats / 4 + 1, theirs));
        }
        reset();
        ours();
        theirs();
        if (relative_difference(x, y) > 1e-10) std::printf("  (%s: the two solutions differ)\n", c.name);
        print_row(c.name, size, t_ours, t_theirs, bytes, bw);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (rsb_lib_init(RSB_NULL_INIT_OPTIONS) != RSB_ERR_NO_ERROR) return 1;
    rsb_int_t threads = 1;
    rsb_lib_set_opt(RSB_IO_WANT_EXECUTING_THREADS, &threads);
    std::vector<bl_index> sides = {100, 300, 700};
    if (argc > 1) {
        sides.clear();
        for (int i = 1; i < argc; ++i) sides.push_back(std::atoi(argv[i]));
    }
    print_header();
    for (bl_index side : sides) dense_solves(side);
    rsb_lib_exit(RSB_NULL_EXIT_OPTIONS);
    return 0;
}
