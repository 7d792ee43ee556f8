// Plug-in test helpers: host arrays built from library matrices and back, and plug-in calls by name.
#include "plugin_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mexhost/host.h"

namespace bl_plugin_test {

namespace {

// Carries data between library matrices and host arrays, calls plug-ins and measures their
// solutions. The sparse builders create a host array of the wanted class, and this helper takes
// ownership of it and copies the column pointers and row indices; the caller then fills in the
// values, whose type differs by class. Results travel back as copies, so they stay valid after the
// outcome that owned the arrays is destroyed.
Array filled_sparse(const bl_matrix* A, mxArray* created) {
    Array array(created);
    const bl_index nnz = A->colptr[A->cols];
    std::copy(A->colptr, A->colptr + A->cols + 1, mxGetJc_700(array.get()));
    std::copy(A->rowind, A->rowind + nnz, mxGetIr_700(array.get()));
    return array;
}

}  // namespace

// The array is sized by the entry count, the last column pointer, so spare capacity in A is not
// carried over.
Array sparse_array(const bl_matrix* A) {
    const bl_index nnz = A->colptr[A->cols];
    Array array = filled_sparse(A, mxCreateSparse_700(A->rows, A->cols, nnz, mxREAL));
    std::copy(A->values, A->values + nnz, mxGetPr(array.get()));
    return array;
}

Array complex_sparse_array(const bl_matrix* A) {
    const bl_index nnz = A->colptr[A->cols];
    Array array = filled_sparse(A, mxCreateSparse_700(A->rows, A->cols, nnz, mxCOMPLEX));
    std::copy(A->values, A->values + nnz, mxGetPr(array.get()));
    std::fill(mxGetPi(array.get()), mxGetPi(array.get()) + nnz, 1.0);
    return array;
}

Array logical_sparse_array(const bl_matrix* A) {
    const bl_index nnz = A->colptr[A->cols];
    Array array = filled_sparse(A, mxCreateSparseLogicalMatrix_700(A->rows, A->cols, nnz));
    // Logical values are not doubles, so they are reached through mxGetData and a cast. A's own
    // values are dropped.
    mxLogical* data = static_cast<mxLogical*>(mxGetData(array.get()));
    std::fill(data, data + nnz, true);
    return array;
}

// The list may not be longer than m*n, since all of it is copied. {2, 0, 1, ...} with m = 3 puts
// 2, 0, 1 in column 0.
Array dense_array(int m, int n, const std::vector<double>& column_major) {
    Array array(mxCreateDoubleMatrix_700(m, n, mxREAL));
    std::copy(column_major.begin(), column_major.end(), mxGetPr(array.get()));
    return array;
}

Array single_array(int m, int n) { return Array(mxCreateNumericMatrix_700(m, n, mxSINGLE_CLASS, mxREAL)); }

// No values are set; the complex flag alone is what the argument checks look at.
Array complex_dense_array(int m, int n) { return Array(mxCreateDoubleMatrix_700(m, n, mxCOMPLEX)); }

bl_test::Matrix matrix_of(const mxArray* A) {
    const bl_index m = static_cast<bl_index>(mxGetM(A));
    const bl_index n = static_cast<bl_index>(mxGetN(A));
    // The capacity is copied separately from the entry count so that tests can check it. Only the
    // first nnz slots are read, as those beyond hold no entries.
    const bl_index capacity = mxGetNzmax_700(A);
    bl_test::Matrix X(bl_matrix_new(m, n, capacity, 1, 0));
    const int* colptr = mxGetJc_700(A);
    const bl_index nnz = colptr[n];
    std::copy(colptr, colptr + n + 1, X->colptr);
    std::copy(mxGetIr_700(A), mxGetIr_700(A) + nnz, X->rowind);
    std::copy(mxGetPr(A), mxGetPr(A) + nnz, X->values);
    return X;
}

// Reads rows times columns values, so A must be full; a sparse array stores fewer.
std::vector<double> values_of(const mxArray* A) {
    const double* data = mxGetPr(A);
    return std::vector<double>(data, data + mxGetNumberOfElements(A));
}

Outcome call_plugin(const std::string& name, int nargout, const std::vector<const mxArray*>& inputs) {
    Outcome outcome;
    std::string error;
    const mexhost::MexFunction entry = mexhost::find_function(name, {BRELLIS_PLUGIN_DIR, BRELLIS_PROBE_DIR}, &error);
    if (!entry) {
        // Records the failure without throwing; ok stays false, so a caller that asserts on it
        // stops there.
        ADD_FAILURE() << "plug-in " << name << " not found: " << error;
        outcome.error = error;
        return outcome;
    }
    mexhost::CallResult result = mexhost::call(entry, nargout, inputs);
    outcome.ok = result.ok;
    outcome.error = result.error;
    // Each raw output gets exactly one owner here and is destroyed with the outcome.
    for (mxArray* output : result.outputs) outcome.outputs.emplace_back(output);
    return outcome;
}

double backward_error(const bl_matrix* G, const std::vector<double>& x, const std::vector<double>& b, bool transposed) {
    const bl_test::Dense D = bl_test::to_dense(G);
    std::vector<double> residual(b.size(), 0.0), scale(b.size(), 0.0);
    for (bl_index j = 0; j < D.cols; ++j)
        for (bl_index i = 0; i < D.rows; ++i) {
            // Transposing swaps the roles of the indices, so entry (i, j) multiplies x[i] and adds
            // to row j.
            const bl_index row = transposed ? j : i, col = transposed ? i : j;
            residual[row] += D.at(i, j) * x[col];
            scale[row] += std::fabs(D.at(i, j) * x[col]);
        }
    double worst = 0.0, largest = 0.0;
    for (size_t k = 0; k < b.size(); ++k) {
        worst = std::max(worst, std::fabs(residual[k] - b[k]));
        largest = std::max(largest, scale[k] + std::fabs(b[k]));
    }
    // The two maxima may come from different rows. With L = [2 0 0; 0 4 0; 1 0 5], b = (2, 8, 0)
    // and x = (1, 2, 0), row 2 is off by 1 and row 1 gives the scale 8 + 8, so the result is 1/16.
    // A zero scale is kept out of the division.
    return largest > 0.0 ? worst / largest : worst;
}

std::vector<double> dense_column(const bl_matrix* X) {
    std::vector<double> x(static_cast<size_t>(X->rows), 0.0);
    // Adding into zeros makes the order of the entries irrelevant and leaves unlisted rows at 0.
    // Only column 0 is read.
    for (bl_index p = X->colptr[0]; p < X->colptr[1]; ++p) x[X->rowind[p]] += X->values[p];
    return x;
}

}  // namespace bl_plugin_test
