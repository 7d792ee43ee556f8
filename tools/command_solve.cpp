// brellis solve: chooses a method, solves, and reports stage times, factor sizes and residuals.
#include <string>

#include "commands.h"
#include "matrix_file.h"
#include "matrix_properties.h"
#include "permutation_file.h"
#include "report.h"
#include "staged_solvers.h"
#include "tool_error.h"
#include "vector_file.h"

namespace brellis_tool {

namespace {

std::string chosen_method(const Arguments& args, const bl_matrix* A) {
    const bool square = A->rows == A->cols;
    if (args.method) {
        if (*args.method != "qr" && !square)
            usage_error("--method " + *args.method + " needs a square matrix; this one is " + std::to_string(A->rows) +
                        "-by-" + std::to_string(A->cols) + " (use qr)");
        if (*args.method == "chol" && !symmetry_of(A).values)
            warn("the matrix is not symmetric; Cholesky reads its upper triangle only");
        return *args.method;
    }
    if (!square) return "qr";
    return symmetry_of(A).values && has_positive_diagonal(A) ? "chol" : "lu";
}

std::vector<double> right_hand_side(const Arguments& args, const bl_matrix* A) {
    if (args.rhs) return read_vector_file(*args.rhs, A->rows);
    return multiply(A, std::vector<double>(static_cast<size_t>(A->cols), 1.0));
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
    const std::vector<double> b = right_hand_side(args, A);
    const double read_seconds = read_clock.seconds();

    std::string method = chosen_method(args, A);
    const bool chosen_by_tool = !args.method;
    if (args.perm && method == "qr") usage_error("--perm orders Cholesky and LU; a rectangular matrix is solved by QR");
    const double tol = args.tol.value_or(1.0);
    const Ordering ordering{args.code.value_or(method == "qr" ? 3 : 1), args.metis,
                            args.perm ? read_permutation_file(*args.perm, A->cols) : std::vector<bl_index>()};
    StagedSolve solved;
    std::string note;
    if (method == "chol") {
        solved = solve_cholesky(A, b, ordering, progress);
        if (!solved.factored && chosen_by_tool) {
            note = "Cholesky factorization failed (not positive definite); fell back to LU";
            method = "lu";
            solved = solve_lu(A, b, ordering, tol, false, progress);
        }
    } else if (method == "lu" || method == "lu-columns") {
        solved = solve_lu(A, b, ordering, tol, method == "lu-columns", progress);
    } else {
        solved = solve_qr(A, b, ordering, progress);
    }
    progress.finish();
    if (!solved.factored)
        computation_error(method == "chol" ? "Cholesky factorization failed: the matrix is not positive definite"
                                           : "LU factorization failed: the matrix is singular");
    // Rank deficiency shows only as a zero pivot of R or U: the solution is then not finite.
    if (!all_finite(solved.x))
        computation_error("the solution is not finite: the matrix is singular or rank deficient");

    std::vector<double> r = multiply(A, solved.x);
    for (size_t i = 0; i < r.size(); ++i) r[i] -= b[i];
    const double norm_b = norm2(b);
    const double norm_r = norm2(r);
    if (args.output) write_vector_file(*args.output, solved.x);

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
    else if (ordering.metis) report.set("ordering", "metis");
    else report.set("code", static_cast<long long>(ordering.code));
    if (method == "lu" || method == "lu-columns") report.set("tol", tol);
    report.set("rhs", args.rhs ? *args.rhs : std::string("A*ones"))
        .set("seconds", std::move(seconds))
        .set("factor_entries", solved.factor_entries)
        // A zero b has the zero solution; its residual is then reported unscaled.
        .set("relative_residual", norm_b > 0 ? norm_r / norm_b : norm_r);
    if (method == "qr" && A->rows > A->cols) report.set("normal_residual", norm2(multiply_transpose(A, r)));
    if (args.output) report.set("written", *args.output);
    print_report(report, args.json);
    return 0;
}

}  // namespace brellis_tool
