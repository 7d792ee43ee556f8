// Writing a matrix as Matrix Market coordinate entries or as triplet text, chosen by the file name.
#include "atomic_output.h"
#include "matrix_file.h"

namespace brellis_tool {

namespace {

// The triplet format stores no dimensions: they come back as the largest indices present.
void warn_if_dimensions_would_shrink(const bl_matrix* A, const std::string& path) {
    const bl_index n = A->cols;
    if (n == 0 || A->rows == 0) return;
    bool last_row_used = false;
    for (bl_index p = 0; p < entry_count(A); ++p) last_row_used = last_row_used || A->rowind[p] == A->rows - 1;
    if (!last_row_used || A->colptr[n] == A->colptr[n - 1])
        warn(path +
             ": the triplet format stores no dimensions and the last row or column is empty; "
             "it will read back smaller than " +
             std::to_string(A->rows) + "-by-" + std::to_string(n));
}

}  // namespace

std::string write_matrix_file(const bl_matrix* A, const std::string& path) {
    const bool market = is_matrix_market_name(path);
    OutputFile out(path);
    const bl_index n = A->cols;
    if (market)
        out.print("%%%%MatrixMarket matrix coordinate real general\n%% written by brellis\n%d %d %d\n", A->rows, n,
                  entry_count(A));
    else warn_if_dimensions_would_shrink(A, path);
    const int base = market ? 1 : 0;
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            out.print("%d %d %.17g\n", A->rowind[p] + base, j + base, A->values[p]);
    out.commit();
    return market ? "matrix market" : "triplet";
}

}  // namespace brellis_tool
