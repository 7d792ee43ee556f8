// Direct solves run stage by stage (analysis, factorization, triangular solves) so each stage can
// be timed: the same steps as the library's one-call solvers.
#ifndef BRELLIS_TOOL_STAGED_SOLVERS_H
#define BRELLIS_TOOL_STAGED_SOLVERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "handles.h"
#include "ordering.h"
#include "progress.h"
#include "report.h"
#include "rhs_columns.h"

namespace brellis_tool {

struct StagedSolve {
    bool factored = false;                   // false: the factorization failed (x then empty)
    Columns x;                               // columns-of-A by the columns of b
    bl_status failure = BL_STATUS_OK;        // why it failed, as the library says
    std::string failure_amounts;             // what the analysis predicted the factorization would need
    Value factor_entries = Value::object();  // entries of each factor by name
    OrderingRequest ordering;                // the order the analysis took
    double flops = -1;                       // the analysis' count for the factorization, -1 unknown
    double analysis_seconds = 0;
    double factor_seconds = 0;
    double solve_seconds = 0;
};

// What every staged solve is given besides the matrix and right-hand side.
struct SolveSettings {
    OrderingRequest ordering;        // as requested; by_rule follows the front ends' rule
    std::uint64_t memory_limit = 0;  // --max-memory, against the matrix, the factors and the largest front
};

// b has rows-of-A rows, and its columns are solved in one call. A computation error, with the library's reason, is
// raised when the analysis fails, when the factor it counts is larger than the library can hold or than the memory
// limit allows, when the QR factorization fails and when the solve fails; a Cholesky or LU factorization that fails
// leaves factored false with its reason in failure.
StagedSolve solve_cholesky(const bl_matrix* A, const Columns& b, const SolveSettings& settings, Progress& progress);
// LU: blocked (bl_lu_factor_blocked), or with columns the column method alone.
StagedSolve solve_lu(const bl_matrix* A, const Columns& b, const SolveSettings& settings, double tol, bool columns,
                     Progress& progress);
// Least squares for rows >= columns, minimum norm otherwise (through the factors of A').
StagedSolve solve_qr(const bl_matrix* A, const Columns& b, const SolveSettings& settings, Progress& progress);

}  // namespace brellis_tool

#endif
