// Cholesky, LU and QR solves in separately timed stages.
#include "staged_solvers.h"

#include "tool_error.h"

namespace brellis_tool {

namespace {

using Count = long long;

Analysis analysed(bl_analysis* S, const char* kind) {
    if (!S) computation_error(std::string(kind) + " analysis failed (out of memory)");
    return Analysis(S);
}

Count entries_of(const bl_matrix* M) { return entry_count(M); }

}  // namespace

StagedSolve solve_cholesky(const bl_matrix* A, const std::vector<double>& b, int code, Progress& progress) {
    StagedSolve out;
    const bl_index n = A->cols;
    progress.stage("Cholesky analysis");
    Stopwatch clock;
    const Analysis S = analysed(bl_cholesky_analyze(code, A), "Cholesky");
    out.analysis_seconds = clock.seconds();

    progress.stage("Cholesky factorization");
    clock = Stopwatch();
    const Factors N(bl_cholesky_factor(A, S.get()));
    out.factor_seconds = clock.seconds();
    if (!N) return out;
    out.factored = true;
    out.factor_entries.set("L", entries_of(N->lower));

    progress.stage("solving");
    clock = Stopwatch();
    std::vector<double> y(static_cast<size_t>(n));
    out.x.resize(static_cast<size_t>(n));
    bl_unpermute_vector(S->perm_inv, b.data(), y.data(), n);
    bl_lower_solve(N->lower, y.data());
    bl_lower_transpose_solve(N->lower, y.data());
    bl_permute_vector(S->perm_inv, y.data(), out.x.data(), n);
    out.solve_seconds = clock.seconds();
    return out;
}

StagedSolve solve_lu(const bl_matrix* A, const std::vector<double>& b, int code, double tol, Progress& progress) {
    StagedSolve out;
    const bl_index n = A->cols;
    progress.stage("LU analysis");
    Stopwatch clock;
    const Analysis S = analysed(bl_qr_analyze(code, A, 0), "LU");
    out.analysis_seconds = clock.seconds();

    progress.stage("LU factorization");
    clock = Stopwatch();
    const Factors N(bl_lu_factor(A, S.get(), tol));
    out.factor_seconds = clock.seconds();
    if (!N) return out;
    out.factored = true;
    out.factor_entries.set("L", entries_of(N->lower)).set("U", entries_of(N->upper));

    progress.stage("solving");
    clock = Stopwatch();
    std::vector<double> w(static_cast<size_t>(n));
    out.x.resize(static_cast<size_t>(n));
    bl_unpermute_vector(N->pivot_inv, b.data(), w.data(), n);
    bl_lower_solve(N->lower, w.data());
    bl_upper_solve(N->upper, w.data());
    bl_unpermute_vector(S->col_order, w.data(), out.x.data(), n);
    out.solve_seconds = clock.seconds();
    return out;
}

StagedSolve solve_qr(const bl_matrix* A, const std::vector<double>& b, int code, Progress& progress) {
    StagedSolve out;
    const bl_index m = A->rows;
    const bl_index n = A->cols;
    const bool least_squares = m >= n;
    progress.stage("QR analysis");
    Stopwatch clock;
    // An underdetermined system is solved through the factors of A', which has more rows than columns.
    Matrix AT;
    if (!least_squares) {
        AT.reset(bl_matrix_transpose(A, 1));
        if (!AT) computation_error("out of memory while transposing the matrix");
    }
    const bl_matrix* F = least_squares ? A : AT.get();
    const Analysis S = analysed(bl_qr_analyze(code, F, 1), "QR");
    out.analysis_seconds = clock.seconds();

    progress.stage("QR factorization");
    clock = Stopwatch();
    const Factors N(bl_qr_factor(F, S.get()));
    out.factor_seconds = clock.seconds();
    if (!N) return out;
    out.factored = true;
    out.factor_entries.set("V", entries_of(N->lower)).set("R", entries_of(N->upper));

    progress.stage("solving");
    clock = Stopwatch();
    // The fictitious rows of the analysis take part as zeros.
    std::vector<double> x(static_cast<size_t>(S->rows_ext), 0.0);
    out.x.resize(static_cast<size_t>(n));
    if (least_squares) {
        bl_unpermute_vector(S->perm_inv, b.data(), x.data(), m);
        for (bl_index k = 0; k < n; ++k) bl_householder_apply(N->lower, k, N->betas[k], x.data());
        bl_upper_solve(N->upper, x.data());
        bl_unpermute_vector(S->col_order, x.data(), out.x.data(), n);
    } else {
        bl_permute_vector(S->col_order, b.data(), x.data(), m);
        bl_upper_transpose_solve(N->upper, x.data());
        for (bl_index k = m - 1; k >= 0; --k) bl_householder_apply(N->lower, k, N->betas[k], x.data());
        bl_permute_vector(S->perm_inv, x.data(), out.x.data(), n);
    }
    out.solve_seconds = clock.seconds();
    return out;
}

}  // namespace brellis_tool
