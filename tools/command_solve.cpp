// brellis solve: chooses a method, solves, and reports stage times, factor sizes and residuals.
#include <algorithm>
#include <string>

#include "commands.h"
#include "factor_memory.h"
#include "matrix_file.h"
#include "matrix_properties.h"
#include "permutation_file.h"
#include "report.h"
#include "rhs_columns.h"
#include "staged_solvers.h"
#include "thread_count.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

std::string chosen_method(const Arguments& args, const LoadedMatrix& loaded) {
    const bl_matrix* A = loaded.matrix.get();
    const bool square = A->rows == A->cols;
    if (args.method) {
        if (*args.method != "qr" && !square)
            usage_error("--method " + *args.method + " needs a square matrix; this one is " + std::to_string(A->rows) +
                        "-by-" + std::to_string(A->cols) + " (use qr)");
        if (*args.method == "chol" && !symmetry_of(loaded).values)
            warn("the matrix is not symmetric; Cholesky reads its upper triangle only");
        return *args.method;
    }
    if (!square) return "qr";
    return symmetry_of(loaded).values && has_positive_diagonal(A) ? "chol" : "lu";
}

// What the library said, in the words of the factorization; where memory or the limits were the cause,
// with what the analysis predicted the factorization needs.
std::string failure_message(const std::string& name, const StagedSolve& solved) {
    const std::string head = name + " factorization failed: ";
    switch (solved.failure) {
        case BL_STATUS_NOT_POSITIVE_DEFINITE: return head + "the matrix is not positive definite";
        case BL_STATUS_SINGULAR: return head + "the matrix is singular";
        case BL_STATUS_NOT_FINITE: return head + "a pivot is a NaN or infinite value";
        case BL_STATUS_OUT_OF_MEMORY:
            return head + "out of memory (it needs " + solved.failure_amounts + address_space_note() + ")";
        case BL_STATUS_TOO_LARGE:
            return head + "beyond the library's size limits (it needs " + solved.failure_amounts +
                   "; one array holds at most " + std::to_string(BL_INDEX_MAX) + " entries and " +
                   std::to_string(static_cast<unsigned long long>(bl_mem_max_bytes())) + " bytes)";
        default: return head + bl_status_text(solved.failure);
    }
}

Columns right_hand_side(const Arguments& args, const bl_matrix* A) {
    if (args.rhs) return read_right_hand_sides(*args.rhs, A->rows);
    Columns b;
    b.rows = A->rows;
    b.values = multiply(A, std::vector<double>(static_cast<size_t>(A->cols), 1.0));
    return b;
}

std::vector<double> column_of(const Columns& x, bl_index j) { return {x.column(j), x.column(j) + x.rows}; }

// The largest over the columns of |A x - b| / |b| (unscaled for a zero b, whose solution is zero),
// and for least squares of |A' r|.
struct Residuals {
    double relative = 0;
    double normal = 0;
};

Residuals residuals_of(const bl_matrix* A, const Columns& x, const Columns& b) {
    Residuals most;
    for (bl_index j = 0; j < b.count; ++j) {
        std::vector<double> r = multiply(A, column_of(x, j));
        for (size_t i = 0; i < r.size(); ++i) r[i] -= b.column(j)[i];
        const double norm_b = norm2(column_of(b, j));
        const double relative = norm_b > 0 ? norm2(r) / norm_b : norm2(r);
        if (relative > most.relative) most.relative = relative;
        if (A->rows > A->cols) most.normal = std::max(most.normal, norm2(multiply_transpose(A, r)));
    }
    return most;
}

}  // namespace

int run_solve(const Arguments& args) {
    Progress progress;
    Stopwatch read_clock;
    // The right-hand side, solution and residual, the analysis, and factors at least as large as the
    // matrix; the fill adds to that.
    const StageNeeds needs{"solve", 32, 48, 24};
    LoadedMatrix loaded = read_matrix_file(args.input, progress, {args.max_memory, needs});
    const bl_matrix* A = loaded.matrix.get();
    const Columns b = right_hand_side(args, A);
    const double read_seconds = read_clock.seconds();

    std::string method = chosen_method(args, loaded);
    const bool chosen_by_tool = !args.method;
    if (args.perm && method == "qr") usage_error("--perm orders Cholesky and LU; a rectangular matrix is solved by QR");
    const double tol = args.tol.value_or(1.0);
    bl_set_threads(args.threads.value_or(available_cores()));
    SolveSettings settings{requested_ordering(args.code, args.metis), args.max_memory};
    const std::vector<bl_index> given =
        args.perm ? read_permutation_file(*args.perm, A->cols) : std::vector<bl_index>();
    if (args.perm) {
        settings.ordering.source = OrderingRequest::Source::permutation;
        settings.ordering.permutation = given.data();
    }
    StagedSolve solved;
    std::string note;
    if (method == "chol") {
        solved = solve_cholesky(A, b, settings, progress);
        // Only a matrix that is not positive definite may still have an LU factorization; a failure for
        // want of memory or beyond the limits would only fail again, later.
        if (!solved.factored && chosen_by_tool && solved.failure == BL_STATUS_NOT_POSITIVE_DEFINITE) {
            note = "Cholesky factorization failed (not positive definite); fell back to LU";
            method = "lu";
            solved = solve_lu(A, b, settings, tol, false, progress);
        }
    } else if (method == "lu" || method == "lu-columns") {
        solved = solve_lu(A, b, settings, tol, method == "lu-columns", progress);
    } else {
        solved = solve_qr(A, b, settings, progress);
    }
    progress.finish();
    if (!solved.factored) computation_error(failure_message(method == "chol" ? "Cholesky" : "LU", solved));
    // Rank deficiency shows only as a zero pivot of R or U: the solution is then not finite.
    if (!all_finite(solved.x.values))
        computation_error("the solution is not finite: the matrix is singular or rank deficient");

    const Residuals residual = residuals_of(A, solved.x, b);
    if (args.output) write_columns(*args.output, solved.x);

    Value seconds = Value::object();
    seconds.set("read", read_seconds)
        .set("analysis", solved.analysis_seconds)
        .set("factorization", solved.factor_seconds)
        .set("solve", solved.solve_seconds);
    Value report = Value::object();
    report.set("file", args.input)
        .set("rows", static_cast<long long>(A->rows))
        .set("columns", static_cast<long long>(A->cols))
        .set("method", method);
    if (!note.empty()) report.set("note", note);
    if (args.perm) report.set("ordering", *args.perm);
    else if (solved.ordering.source == OrderingRequest::Source::metis) report.set("ordering", "metis");
    else report.set("code", static_cast<long long>(solved.ordering.code));
    if (method == "lu" || method == "lu-columns") report.set("tol", tol);
    report.set("rhs", args.rhs ? *args.rhs : std::string("A*ones"));
    if (b.count > 1) report.set("rhs_columns", static_cast<long long>(b.count));
    report.set("seconds", std::move(seconds))
        .set("factor_entries", solved.factor_entries)
        .set("flops", solved.flops >= 0 ? Value::of(solved.flops) : Value())
        .set("relative_residual", residual.relative);
    if (method == "qr" && A->rows > A->cols) report.set("normal_residual", residual.normal);
    if (args.output) report.set("written", *args.output);
    print_report(report, args.json);
    return 0;
}

}  // namespace brellis_tool
