// Factor records as plain arrays and back, so that factor objects pickle by value and not by handle.
#ifndef BRELLIS_PY_FACTOR_RECORDS_H
#define BRELLIS_PY_FACTOR_RECORDS_H

#include "brellis_handles.hpp"
#include "checked_csc.h"

namespace brellis_py {

// Which arrays an analysis and its factors hold, and how long each is, follows from the factorization.
enum class FactorKind { cholesky, lu, qr };

// (rows, cols, rows_ext, nnz_l, nnz_u, perm_inv, col_order, tree_parent, col_starts, leftmost_col,
//  lower, upper, pivot_inv, betas, kind, method, factors' col_order): every array copied, None where the
//  record has none. The kept supernodes are not among them: a restore finds them from lower's pattern.
py::tuple factor_records(FactorKind kind, const bl_analysis* S, const bl_factors* N);

// New records from factor_records' tuple; ValueError when an array has the wrong length or type, an index
// lies outside its range, or a matrix is malformed, so that a damaged pickle fails rather than crashes.
struct RestoredFactors {
    bl_analysis_ptr analysis;
    bl_factors_ptr factors;
};
RestoredFactors restore_factor_records(FactorKind kind, const py::tuple& t);

}  // namespace brellis_py

#endif
