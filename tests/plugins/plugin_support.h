// Plug-in test helpers: host arrays built from library matrices and back, and plug-in calls by name.
#ifndef BRELLIS_TESTS_PLUGIN_SUPPORT_H
#define BRELLIS_TESTS_PLUGIN_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "matrices.h"
#include "mex.h"

namespace bl_plugin_test {

struct ArrayDeleter {
    void operator()(mxArray* A) const { mxDestroyArray(A); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// Host arrays owned by the test. The sparse ones keep A's entries in A's storage order.
Array sparse_array(const bl_matrix* A);
Array complex_sparse_array(const bl_matrix* A);  // A's values as the real part, imaginary part 1
Array logical_sparse_array(const bl_matrix* A);  // A's pattern as a logical array
Array dense_array(int m, int n, const std::vector<double>& column_major);
Array single_array(int m, int n);
Array complex_dense_array(int m, int n);

// Copies of what a plug-in returned: a sparse array as a matrix in the array's own storage order
// (capacity included), a full array's data.
bl_test::Matrix matrix_of(const mxArray* A);
std::vector<double> values_of(const mxArray* A);

// One plug-in call. ok: the call returned; otherwise error holds the host error's message. The
// outputs are the test's and are destroyed with the result.
struct Outcome {
    bool ok = false;
    std::string error;
    std::vector<Array> outputs;
    const mxArray* x() const { return outputs.empty() ? nullptr : outputs[0].get(); }
};
Outcome call_plugin(const std::string& name, int nargout, const std::vector<const mxArray*>& inputs);

// The backward error of x as a solution of G*x = b (G'*x = b when transposed):
// max_i |(G*x - b)_i| / max_i (|G|*|x| + |b|)_i, a few units of rounding for a computed solution.
double backward_error(const bl_matrix* G, const std::vector<double>& x, const std::vector<double>& b,
                      bool transposed = false);
// The dense form of a sparse n-by-1 matrix.
std::vector<double> dense_column(const bl_matrix* X);

}  // namespace bl_plugin_test

#endif
