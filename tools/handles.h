// Owning handles for the library's records and arrays, so every exit path of a command frees them.
#ifndef BRELLIS_TOOL_HANDLES_H
#define BRELLIS_TOOL_HANDLES_H

#include <memory>

#include "brellis.h"
#include "brellis_handles.hpp"

namespace brellis_tool {

using Matrix = bl_matrix_ptr;
using Analysis = bl_analysis_ptr;
using Factors = bl_factors_ptr;
using Blocks = bl_blocks_ptr;
using IndexArray = bl_index_ptr;

inline bl_index entry_count(const bl_matrix* A) { return A->colptr[A->cols]; }

}  // namespace brellis_tool

#endif
