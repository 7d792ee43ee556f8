// Cholesky, LU and QR solves in separately timed stages.
#include "staged_solvers.h"

#include <cstdio>
#include <functional>

#include "factor_memory.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

using Count = long long;

std::string reason() { return bl_status_text(bl_last_status()); }

// An analysis beyond the limits has counted a factor too large to index; it knows no more than that.
Analysis analysed(bl_analysis* S, const char* kind) {
    if (!S && bl_last_status() == BL_STATUS_TOO_LARGE)
        computation_error(std::string(kind) + " analysis failed: " + reason() + " (one array holds at most " +
                          std::to_string(BL_INDEX_MAX) + " entries)");
    if (!S) computation_error(std::string(kind) + " analysis failed: " + reason());
    return Analysis(S);
}

// The fraction the library reports is drawn on the progress line; the factorization never stops.
int show_progress(double fraction_done, void* progress) {
    static_cast<Progress*>(progress)->fraction(fraction_done);
    return 0;
}

// The numeric factorization with the progress line told how far it is.
bl_factors* factored(Progress& progress, const std::function<bl_factors*()>& factor) {
    bl_set_progress(show_progress, &progress);
    bl_factors* N = factor();
    bl_set_progress(nullptr, nullptr);
    return N;
}

// A failed Cholesky or LU factorization: its reason, and what the analysis said it would need.
void record_failure(StagedSolve& out, Factorization f, const bl_matrix* A, const bl_analysis* S) {
    out.failure = bl_last_status();
    out.failure_amounts = factor_needs_text(predicted_factor_memory(f, A, S));
}

Count entries_of(const bl_matrix* M) { return entry_count(M); }

// A factor's values are one block of doubles, and the library serves no block above bl_mem_max_bytes();
// its positions are bl_index. The analyses count the entries exactly before anything is allocated,
// so a factor beyond that is named with its size instead of failing as if memory had run out.
void require_factor_fits(const char* method, const char* factor, double entries) {
    const double by_bytes = static_cast<double>(bl_mem_max_bytes()) / sizeof(double);
    const double limit = by_bytes < BL_INDEX_MAX ? by_bytes : static_cast<double>(BL_INDEX_MAX);
    if (entries <= limit) return;
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s factor %s would have %.0f entries (%.1f GiB of values); the library holds at most %.0f entries "
                  "in one factor, as its arrays are indexed with 32-bit integers (and %.0f bytes at most in one block)",
                  method, factor, entries, entries * sizeof(double) / 1073741824.0, limit,
                  static_cast<double>(bl_mem_max_bytes()));
    computation_error(text);
}

void solved(int ok) {
    if (!ok) computation_error("the solve failed: " + reason());
}

// The solutions' room: columns of rows entries, each starting with a copy of b's column. The library
// refuses a null array, which an empty one (a matrix of order 0) may give, so one element more is
// always reserved.
Columns solution_room(const Columns& b, bl_index rows) {
    Columns x;
    x.rows = rows;
    x.count = b.count;
    x.values.reserve(static_cast<size_t>(rows) * static_cast<size_t>(b.count) + 1);
    x.values.resize(static_cast<size_t>(rows) * static_cast<size_t>(b.count), 0.0);
    const bl_index kept = b.rows < rows ? b.rows : rows;
    for (bl_index j = 0; j < b.count; ++j)
        for (bl_index i = 0; i < kept; ++i) x.column(j)[i] = b.column(j)[i];
    return x;
}

// The first rows entries of each column.
Columns leading_rows(const Columns& x, bl_index rows) {
    Columns y;
    y.rows = rows;
    y.count = x.count;
    for (bl_index j = 0; j < x.count; ++j) y.values.insert(y.values.end(), x.column(j), x.column(j) + rows);
    return y;
}

// A solve of one column at a time, for the QR solves that take one.
template <typename SolveOne>
int solve_each(Columns& x, SolveOne solve_one) {
    for (bl_index j = 0; j < x.count; ++j)
        if (!solve_one(x.column(j))) return 0;
    return 1;
}

}  // namespace

StagedSolve solve_cholesky(const bl_matrix* A, const Columns& b, const SolveSettings& settings, Progress& progress) {
    StagedSolve out;
    progress.stage("Cholesky analysis");
    Stopwatch clock;
    const Analysis S =
        analysed(brellis_frontends::analyze(Factorization::cholesky, A, settings.ordering, &out.ordering), "Cholesky");
    out.analysis_seconds = clock.seconds();
    require_factor_fits("the Cholesky", "L", S->nnz_l);
    require_factor_memory("Cholesky", Factorization::cholesky, A, S.get(), settings.memory_limit);

    progress.stage("Cholesky factorization");
    clock = Stopwatch();
    out.flops = bl_analysis_flops(S.get());
    const Factors N(factored(progress, [&] { return bl_cholesky_factor(A, S.get()); }));
    out.factor_seconds = clock.seconds();
    if (!N) {
        record_failure(out, Factorization::cholesky, A, S.get());
        return out;
    }
    out.factored = true;
    out.factor_entries.set("L", entries_of(N->lower));

    progress.stage("solving");
    clock = Stopwatch();
    out.x = solution_room(b, A->cols);
    solved(bl_cholesky_factors_solve_many(S.get(), N.get(), out.x.values.data(), out.x.count));
    out.solve_seconds = clock.seconds();
    return out;
}

StagedSolve solve_lu(const bl_matrix* A, const Columns& b, const SolveSettings& settings, double tol, bool columns,
                     Progress& progress) {
    StagedSolve out;
    progress.stage("LU analysis");
    Stopwatch clock;
    const Analysis S =
        analysed(brellis_frontends::analyze(Factorization::lu, A, settings.ordering, &out.ordering), "LU");
    out.analysis_seconds = clock.seconds();
    require_factor_memory("LU", Factorization::lu, A, S.get(), settings.memory_limit);

    progress.stage("LU factorization");
    clock = Stopwatch();
    out.flops = bl_analysis_flops(S.get());
    const Factors N(factored(
        progress, [&] { return columns ? bl_lu_factor(A, S.get(), tol) : bl_lu_factor_blocked(A, S.get(), tol); }));
    out.factor_seconds = clock.seconds();
    if (!N) {
        record_failure(out, Factorization::lu, A, S.get());
        return out;
    }
    out.factored = true;
    out.factor_entries.set("L", entries_of(N->lower)).set("U", entries_of(N->upper));

    progress.stage("solving");
    clock = Stopwatch();
    out.x = solution_room(b, A->cols);
    solved(bl_lu_factors_solve_many(S.get(), N.get(), out.x.values.data(), out.x.count));
    out.solve_seconds = clock.seconds();
    return out;
}

StagedSolve solve_qr(const bl_matrix* A, const Columns& b, const SolveSettings& settings, Progress& progress) {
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
        if (!AT) computation_error("transposing the matrix failed: " + reason());
    }
    const bl_matrix* F = least_squares ? A : AT.get();
    const Analysis S =
        analysed(brellis_frontends::analyze(Factorization::qr, F, settings.ordering, &out.ordering), "QR");
    out.analysis_seconds = clock.seconds();
    require_factor_fits("the QR", "V", S->nnz_l);
    require_factor_fits("the QR", "R", S->nnz_u);
    require_factor_memory("QR", Factorization::qr, F, S.get(), settings.memory_limit);

    progress.stage("QR factorization");
    clock = Stopwatch();
    out.flops = bl_analysis_flops(S.get());
    const Factors N(factored(progress, [&] { return bl_qr_factor(F, S.get()); }));
    out.factor_seconds = clock.seconds();
    if (!N)
        computation_error("QR factorization failed: " + reason() + " (it needs " +
                          factor_needs_text(predicted_factor_memory(Factorization::qr, F, S.get())) + ")");
    out.factored = true;
    out.factor_entries.set("V", entries_of(N->lower)).set("R", entries_of(N->upper));

    progress.stage("solving");
    clock = Stopwatch();
    // Both solves take the right-hand side in the first m entries of max(m, n) and leave x in the first n.
    Columns room = solution_room(b, least_squares ? m : n);
    solved(solve_each(room, [&](double* column) {
        return least_squares ? bl_qr_least_squares_solve(S.get(), N.get(), column)
                             : bl_qr_min_norm_solve(S.get(), N.get(), column);
    }));
    out.x = leading_rows(room, n);
    out.solve_seconds = clock.seconds();
    return out;
}

}  // namespace brellis_tool
