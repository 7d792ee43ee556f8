// Reading a matrix from either file format and writing it in the format a file name asks for.
#ifndef BRELLIS_TOOL_MATRIX_FILE_H
#define BRELLIS_TOOL_MATRIX_FILE_H

#include <string>
#include <string_view>

#include "handles.h"
#include "progress.h"

namespace brellis_tool {

struct LoadedMatrix {
    Matrix matrix;       // compressed-column with values, repeated positions summed
    std::string format;  // "matrix market" or "triplet"
};

// Matrix Market when the first line starts with %%MatrixMarket, the triplet text format otherwise.
// Malformed files raise a file error naming the path and line.
LoadedMatrix read_matrix_file(const std::string& path, Progress& progress);

// The two readers, on the file's text already in memory; both return a triplet-form matrix.
Matrix read_matrix_market(const std::string& path, std::string_view text, Progress& progress);
Matrix read_triplet_text(const std::string& path, std::string_view text, Progress& progress);

// Matrix Market (coordinate real general) for a name ending in .mtx, the triplet format otherwise.
// Returns the format written.
std::string write_matrix_file(const bl_matrix* A, const std::string& path);

bool is_matrix_market_name(const std::string& path);
bool starts_with_matrix_market_banner(std::string_view text);

}  // namespace brellis_tool

#endif
