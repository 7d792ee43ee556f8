// Brellis beside librsb, one thread each, on the same matrices: triangular solves, then the elementary
// operations; one table of times and ratios, with one core's read bandwidth measured in the same run.
#include <rsb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "grid_factor.h"

namespace {

using bl_test::Matrix;

// A librsb matrix built from a compressed-column one, outside every timing.
struct RsbMatrix {
    rsb_mtx_t* m = nullptr;
    RsbMatrix(const bl_matrix* A, rsb_flags_t flags) {
        rsb_err_t err = RSB_ERR_NO_ERROR;
        m = rsb_mtx_alloc_from_csc_const(A->values, A->rowind, A->colptr, A->colptr[A->cols], RSB_NUMERICAL_TYPE_DOUBLE,
                                         A->rows, A->cols, 1, 1, flags, &err);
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
    std::printf("%-22s %-18s %11s %11s %9s %9s\n", "operation", "size", "Brellis ms", "librsb ms", "speedup",
                "read bw");
}

// speedup: librsb's time over Brellis's; read bw: the bytes Brellis must read per second, as a
// fraction of one core's read bandwidth over a buffer of the same size.
void print_row(const char* op, const std::string& size, double brellis, double peer, double bytes, double bw) {
    std::printf("%-22s %-18s %11.3f %11.3f %9.2f %9.2f\n", op, size.c_str(), brellis * 1e3, peer * 1e3, peer / brellis,
                bytes / brellis / bw);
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

// The fastest of interleaved runs of ours and theirs (theirs may be empty): both see the same state of
// a shared machine.
std::pair<double, double> interleaved(const std::function<void()>& ours, const std::function<void()>& theirs) {
    const int repeats = bench::repeats_for(bench::min_seconds(1, ours), 0.3) / 4 + 1;
    double t_ours = 1e300, t_theirs = 1e300;
    for (int r = 0; r < 4; ++r) {
        t_ours = std::min(t_ours, bench::min_seconds(repeats, ours));
        if (theirs) t_theirs = std::min(t_theirs, bench::min_seconds(repeats, theirs));
    }
    return {t_ours, t_theirs};
}

// Bytes per second of one core copying a buffer of `bytes` (each byte read once and written once).
double copy_bandwidth(size_t bytes) {
    std::vector<char> from(bytes, 1), to(bytes, 0);
    const double t =
        bench::min_seconds(bench::repeats_for(bytes / 5e9, 0.2), [&] { std::memcpy(to.data(), from.data(), bytes); });
    return 2.0 * bytes / t;
}

// Square matrix of nnz entries, ten random rows per column (repeats allowed), in random order.
Matrix scattered(int64_t nnz, uint32_t seed) {
    const bl_index n = static_cast<bl_index>(nnz / 10);
    Matrix A(bl_matrix_new(n, n, static_cast<bl_index>(nnz), 1, 0));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<bl_index> row(0, n - 1);
    std::uniform_real_distribution<double> value(-1, 1);
    for (bl_index j = 0; j <= n; ++j) A->colptr[j] = j * 10;
    for (bl_index p = 0; p < A->colptr[n]; ++p) {
        A->rowind[p] = row(rng);
        A->values[p] = value(rng);
    }
    return A;
}

// The operations librsb has, side by side; the permutations, which it lacks, against the copy bandwidth
// their data movement needs (the last column: bytes moved per second over one core's copy rate).
void elementary(const char* family, const bl_matrix* A, bool with_product) {
    const bl_index n = A->cols;
    const double nnz = A->colptr[n];
    char size[64];
    std::snprintf(size, sizeof size, "%s %.2fM", family, nnz / 1e6);
    Matrix B(bl_matrix_transpose(A, 1));  // a second operand of the same size, another pattern
    RsbMatrix rA(A, RSB_FLAG_NOFLAGS), rB(B.get(), RSB_FLAG_NOFLAGS);
    const double one = 1.0, minus = -1.0;
    const double bytes = bench::matrix_bytes(A);
    const double bw = copy_bandwidth(static_cast<size_t>(bytes));
    auto peer_result = [](rsb_mtx_t* m) {
        if (!m) std::exit((std::fprintf(stderr, "librsb failed\n"), 1));
        rsb_mtx_free(m);
    };
    rsb_err_t err = RSB_ERR_NO_ERROR;

    std::vector<double> x(n, 1.0), y(n, 0.0);
    auto [mv, mv_peer] =
        interleaved([&] { bl_matvec_accumulate(A, x.data(), y.data()); },
                    [&] { rsb_spmv(RSB_TRANSPOSITION_N, &one, rA.m, x.data(), 1, &one, y.data(), 1); });
    const double read_bw = bench::read_bandwidth(static_cast<size_t>(bytes));
    print_row("y+=A*x", size, mv, mv_peer, bytes + 16.0 * n, read_bw);

    auto [tr, tr_peer] = interleaved([&] { Matrix C(bl_matrix_transpose(A, 1)); },
                                     [&] {
                                         rsb_mtx_t* C = nullptr;
                                         rsb_mtx_clone(&C, RSB_NUMERICAL_TYPE_DOUBLE, RSB_TRANSPOSITION_T, &one, rA.m,
                                                       RSB_FLAG_IDENTICAL_FLAGS);
                                         peer_result(C);
                                     });
    print_row("A' (copy)", size, tr, tr_peer, 3 * bytes, bw);

    auto [sum, sum_peer] = interleaved([&] { Matrix C(bl_matrix_add(A, B.get(), 1.0, -1.0)); },
                                       [&] {
                                           peer_result(rsb_sppsp(RSB_NUMERICAL_TYPE_DOUBLE, RSB_TRANSPOSITION_N, &one,
                                                                 rA.m, RSB_TRANSPOSITION_N, &minus, rB.m, &err));
                                       });
    print_row("A+B", size, sum, sum_peer, 4 * bytes, bw);

    if (with_product) {
        auto [prod, prod_peer] =
            interleaved([&] { Matrix C(bl_matrix_multiply(A, B.get())); },
                        [&] {
                            peer_result(rsb_spmsp(RSB_NUMERICAL_TYPE_DOUBLE, RSB_TRANSPOSITION_N, &one, rA.m,
                                                  RSB_TRANSPOSITION_N, &one, rB.m, &err));
                        });
        print_row("A*B", size, prod, prod_peer, 3 * bytes, bw);
    }

    const std::vector<bl_index> pinv = bl_test::random_permutation(n, 1), q = bl_test::random_permutation(n, 2);
    // Read A and write C once, one pinv lookup per entry.
    auto [perm, none] = interleaved([&] { Matrix C(bl_matrix_permute(A, pinv.data(), q.data(), 1)); }, {});
    print_row("P*A*Q", size, perm, NAN, 2 * bytes + 4 * nnz, bw);
    // Rows read twice (counting, filling), values once, C written once, two pinv lookups per entry.
    auto [sym, none2] = interleaved([&] { Matrix C(bl_symmetric_permute(A, pinv.data(), 1)); }, {});
    print_row("P*A*P' (upper)", size, sym, NAN, 2 * bytes + 4 * nnz + 8 * nnz, bw);
    (void)none;
    (void)none2;
}

}  // namespace

// Arguments: "solves" or "elementary" to run one table only; grid sides for the solves.
int main(int argc, char** argv) {
    if (rsb_lib_init(RSB_NULL_INIT_OPTIONS) != RSB_ERR_NO_ERROR) return 1;
    rsb_int_t threads = 1;
    rsb_lib_set_opt(RSB_IO_WANT_EXECUTING_THREADS, &threads);
    bench::keep_freed_memory();
    const std::string only = argc > 1 ? argv[1] : "";
    std::vector<bl_index> sides;
    for (int i = 2; i < argc; ++i) sides.push_back(std::atoi(argv[i]));
    if (sides.empty()) sides = {100, 300, 700};
    if (only != "elementary") {
        std::printf(
            "Triangular solves on nested-dissection factors of grid Laplacians (read bw column: matrix\n"
            "bytes per second over one core's read bandwidth on a buffer of the same size)\n");
        print_header();
        for (bl_index side : sides) dense_solves(side);
    }
    if (only != "solves") {
        std::printf(
            "\nElementary operations (read bw column: the bytes each must move, per second, over one\n"
            "core's read bandwidth for y+=A*x and its copy bandwidth for the others)\n");
        print_header();
        for (const bl_index side : {141, 447, 1414}) {
            char family[32];
            std::snprintf(family, sizeof family, "grid %d^2", side);
            Matrix A = bl_test::laplacian_2d(side, side);
            elementary(family, A.get(), true);
        }
        for (const int64_t nnz : {100000, 1000000, 10000000}) {
            Matrix A = scattered(nnz, 7);
            elementary("scattered", A.get(), nnz <= 1000000);
        }
    }
    rsb_lib_exit(RSB_NULL_EXIT_OPTIONS);
    return 0;
}
