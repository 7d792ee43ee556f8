// Cholesky, LU and QR solves in separately timed stages.
#include "staged_solvers.h"

#include <cstdio>

#include "tool_error.h"

namespace brellis_tool {

namespace {

using Count = long long;

Analysis analysed(bl_analysis* S, const char* kind) {
    if (!S) computation_error(std::string(kind) + " analysis failed (out of memory)");
    return Analysis(S);
}

Count entries_of(const bl_matrix* M) { return entry_count(M); }

// A factor's values are one block of doubles, and the library serves no block above BL_MEM_MAX_BYTES
// (its byte counts are 32-bit); its positions are bl_index. The analyses count the entries exactly
// before anything is allocated, so a factor beyond that is named with its size instead of failing
// as if memory had run out.
void require_factor_fits(const char* method, const char* factor, double entries) {
    const double by_bytes = static_cast<double>(BL_MEM_MAX_BYTES / sizeof(double));
    const double limit = by_bytes < BL_INDEX_MAX ? by_bytes : static_cast<double>(BL_INDEX_MAX);
    if (entries <= limit) return;
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s factor %s would have %.0f entries (%.1f GiB of values); the library holds at most %.0f entries "
                  "in one factor, as its arrays are addressed with 32-bit byte counts (%.0f bytes at most)",
                  method, factor, entries, entries * sizeof(double) / 1073741824.0, limit,
                  static_cast<double>(BL_MEM_MAX_BYTES));
    computation_error(text);
}

// The solves fail only when their one workspace cannot be allocated.
void solved(int ok) {
    if (!ok) computation_error("out of memory while solving");
}

// The solution vector: count entries starting with a copy of b. The library refuses a null vector,
// which an empty one (a matrix of order 0) may give, so one element more is always reserved.
std::vector<double> solution_room(const std::vector<double>& b, bl_index count) {
    std::vector<double> x;
    x.reserve(static_cast<size_t>(count) + 1);
    x.assign(b.begin(), b.end());
    x.resize(static_cast<size_t>(count), 0.0);
    return x;
}

}  // namespace

StagedSolve solve_cholesky(const bl_matrix* A, const std::vector<double>& b, const Ordering& ordering, Progress& progress) {
    StagedSolve out;
    progress.stage("Cholesky analysis");
    Stopwatch clock;
    const Analysis S = analysed(analyze_cholesky(A, ordering), "Cholesky");
    out.analysis_seconds = clock.seconds();
    require_factor_fits("the Cholesky", "L", S->nnz_l);

    progress.stage("Cholesky factorization");
    clock = Stopwatch();
    const Factors N(bl_cholesky_factor(A, S.get()));
    out.factor_seconds = clock.seconds();
    if (!N) return out;
    out.factored = true;
    out.factor_entries.set("L", entries_of(N->lower));

    progress.stage("solving");
    clock = Stopwatch();
    out.x = solution_room(b, A->cols);
    solved(bl_cholesky_factors_solve(S.get(), N.get(), out.x.data()));
    out.solve_seconds = clock.seconds();
    return out;
}

StagedSolve solve_lu(const bl_matrix* A, const std::vector<double>& b, const Ordering& ordering, double tol, bool columns,
                     Progress& progress) {
    StagedSolve out;
    progress.stage("LU analysis");
    Stopwatch clock;
    const Analysis S = analysed(analyze_lu(A, ordering), "LU");
    out.analysis_seconds = clock.seconds();

    progress.stage("LU factorization");
    clock = Stopwatch();
    const Factors N(columns ? bl_lu_factor(A, S.get(), tol) : bl_lu_factor_blocked(A, S.get(), tol));
    out.factor_seconds = clock.seconds();
    if (!N) return out;
    out.factored = true;
    out.factor_entries.set("L", entries_of(N->lower)).set("U", entries_of(N->upper));

    progress.stage("solving");
    clock = Stopwatch();
    out.x = solution_room(b, A->cols);
    solved(bl_lu_factors_solve(S.get(), N.get(), out.x.data()));
    out.solve_seconds = clock.seconds();
    return out;
}

StagedSolve solve_qr(const bl_matrix* A, const std::vector<double>& b, const Ordering& ordering, Progress& progress) {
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
    const Analysis S = analysed(analyze_qr(F, ordering), "QR");
    out.analysis_seconds = clock.seconds();
    require_factor_fits("the QR", "V", S->nnz_l);
    require_factor_fits("the QR", "R", S->nnz_u);

    progress.stage("QR factorization");
    clock = Stopwatch();
    const Factors N(bl_qr_factor(F, S.get()));
    out.factor_seconds = clock.seconds();
    // The factorization has no numerical failure: it fails only for want of memory.
    if (!N)
        computation_error("QR factorization failed: out of memory for V (" +
                          std::to_string(static_cast<Count>(S->nnz_l)) + " entries) and R (" +
                          std::to_string(static_cast<Count>(S->nnz_u)) + " entries)");
    out.factored = true;
    out.factor_entries.set("V", entries_of(N->lower)).set("R", entries_of(N->upper));

    progress.stage("solving");
    clock = Stopwatch();
    // Both solves take the right-hand side in the first m entries of max(m, n) and leave x in the first n.
    out.x = solution_room(b, least_squares ? m : n);
    solved(least_squares ? bl_qr_least_squares_solve(S.get(), N.get(), out.x.data())
                         : bl_qr_min_norm_solve(S.get(), N.get(), out.x.data()));
    out.x.resize(static_cast<size_t>(n));
    out.solve_seconds = clock.seconds();
    return out;
}

}  // namespace brellis_tool
