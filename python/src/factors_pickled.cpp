// The kept factorizations made from their records, and their records, for pickling.
#include "factors.h"

namespace brellis_py {

// Rebuilds the pair of analysis and factors that solves work from, out of the tuple records()
// gives. The order has no record of its own here: it comes from the analysis.
CholeskyFactors::CholeskyFactors(const py::tuple& records) {
    RestoredFactors restored = restore_factor_records(FactorKind::cholesky, records);
    // Read before the move below, after which restored.analysis may no longer be dereferenced.
    n_ = restored.analysis->cols;
    analysis_ = std::move(restored.analysis);
    factors_ = std::move(restored.factors);
}

py::tuple CholeskyFactors::records() const {
    // The named guard lasts until the tuple is built, so the factors are read whole under the
    // lock; an unnamed one would end with this statement.
    const auto reading = lock_.read();
    return factor_records(FactorKind::cholesky, analysis_.get(), factors_.get());
}

LuFactors::LuFactors(const py::tuple& records) {
    RestoredFactors restored = restore_factor_records(FactorKind::lu, records);
    n_ = restored.analysis->cols;
    analysis_ = std::move(restored.analysis);
    factors_ = std::move(restored.factors);
}

py::tuple LuFactors::records() const { return factor_records(FactorKind::lu, analysis_.get(), factors_.get()); }

QrFactors::QrFactors(const py::tuple& records) {
    if (records.size() != 3) throw py::value_error("factor records: expected (rows, cols, records)");
    RestoredFactors restored = restore_factor_records(FactorKind::qr, records[2].cast<py::tuple>());
    rows_ = records[0].cast<bl_index>();
    cols_ = records[1].cast<bl_index>();
    wide_ = rows_ < cols_;
    // A wide matrix's records are those of its transpose.
    const bl_analysis* S = restored.analysis.get();
    // A 3 by 5 matrix is wide and kept as its 5 by 3 transpose, so S->cols must be 3 and S->rows
    // 5. Checking before the moves keeps solve() from sizing its vectors by dimensions the factors
    // do not have.
    if ((wide_ ? S->cols : S->rows) != rows_ || (wide_ ? S->rows : S->cols) != cols_)
        throw py::value_error("factor records: the dimensions do not fit the analysis");
    analysis_ = std::move(restored.analysis);
    factors_ = std::move(restored.factors);
}

py::tuple QrFactors::records() const {
    return py::make_tuple(rows_, cols_, factor_records(FactorKind::qr, analysis_.get(), factors_.get()));
}

}  // namespace brellis_py
