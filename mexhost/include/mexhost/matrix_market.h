// Matrix Market text to host arrays and back, for the command-line host, its tests and fuzzing.
#ifndef MEXHOST_MATRIX_MARKET_H
#define MEXHOST_MATRIX_MARKET_H

#include <cstdint>
#include <string>

#include "matrix.h"

namespace mexhost {

// Parses a whole Matrix Market text. A coordinate file gives a sparse array (real or integer field:
// double; complex: complex double; pattern: logical), rows sorted within each column and duplicate
// entries summed (or, for a pattern, merged), explicit zeros kept. An array file gives a full double
// array, or a single one when as_single is set (a coordinate file is then refused). Symmetric,
// skew-symmetric and hermitian files are expanded to both triangles. Anything malformed gives null
// and *error = "NAME:LINE: reason"; so does an allocation failure ("NAME: out of memory"), and so do
// declared sizes that would need more than memory_limit bytes, refused before anything is allocated.
// The caller owns the array (mxDestroyArray).
mxArray* parse_matrix_market(const std::string& text, const std::string& name, bool as_single, std::string* error,
                             std::uint64_t memory_limit = UINT64_MAX);

// The same for the file (or pipe) at path, read as it is parsed, which also names it in messages.
mxArray* read_matrix_market(const std::string& path, bool as_single, std::string* error,
                            std::uint64_t memory_limit = UINT64_MAX);

// Appends the array to *text as Matrix Market: sparse as coordinate with its entries in stored order
// (logical as pattern), full as array, values with %.17g. False, with *error and *text unchanged, for a
// class other than double, single or sparse logical, or a sparse array whose index arrays are
// inconsistent.
bool write_matrix_market(const mxArray* array, std::string* text, std::string* error);

}  // namespace mexhost

#endif
