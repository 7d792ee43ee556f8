// Direct solves run stage by stage (analysis, factorization, triangular solves) so each stage can
// be timed: the same steps as the library's one-call solvers.
#ifndef BRELLIS_TOOL_STAGED_SOLVERS_H
#define BRELLIS_TOOL_STAGED_SOLVERS_H

#include <string>
#include <vector>

#include "handles.h"
#include "ordering.h"
#include "progress.h"
#include "report.h"

namespace brellis_tool {

struct StagedSolve {
    bool factored = false;  // false: the factorization failed (x then empty)
    std::vector<double> x;
    Value factor_entries = Value::object();  // entries of each factor by name
    double analysis_seconds = 0;
    double factor_seconds = 0;
    double solve_seconds = 0;
};

// b has rows-of-A entries. A computation error is raised when the analysis fails (out of memory), when
// the factor it counts is larger than the library can hold, when the QR factorization fails (memory is
// its only failure) and when the solve's workspace cannot be had; a Cholesky or LU factorization that
// fails leaves factored false.
StagedSolve solve_cholesky(const bl_matrix* A, const std::vector<double>& b, const Ordering& ordering, Progress& progress);
// LU: blocked (bl_lu_factor_blocked), or with columns the column method alone.
StagedSolve solve_lu(const bl_matrix* A, const std::vector<double>& b, const Ordering& ordering, double tol, bool columns,
                     Progress& progress);
// Least squares for rows >= columns, minimum norm otherwise (through the factors of A').
StagedSolve solve_qr(const bl_matrix* A, const std::vector<double>& b, const Ordering& ordering, Progress& progress);

}  // namespace brellis_tool

#endif
