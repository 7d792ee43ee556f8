// Owning handles for the library's records and arrays, so every exit path of a command frees them.
#ifndef BRELLIS_TOOL_HANDLES_H
#define BRELLIS_TOOL_HANDLES_H

#include <memory>

#include "brellis.h"

namespace brellis_tool {

struct MatrixDeleter {
    void operator()(bl_matrix* A) const { bl_matrix_delete(A); }
};
struct AnalysisDeleter {
    void operator()(bl_analysis* S) const { bl_analysis_delete(S); }
};
struct FactorsDeleter {
    void operator()(bl_factors* N) const { bl_factors_delete(N); }
};
struct BlocksDeleter {
    void operator()(bl_blocks* D) const { bl_blocks_delete(D); }
};
struct IndexDeleter {
    void operator()(bl_index* p) const { bl_mem_release(p); }
};

using Matrix = std::unique_ptr<bl_matrix, MatrixDeleter>;
using Analysis = std::unique_ptr<bl_analysis, AnalysisDeleter>;
using Factors = std::unique_ptr<bl_factors, FactorsDeleter>;
using Blocks = std::unique_ptr<bl_blocks, BlocksDeleter>;
using IndexArray = std::unique_ptr<bl_index, IndexDeleter>;

inline bl_index entry_count(const bl_matrix* A) { return A->colptr[A->cols]; }

}  // namespace brellis_tool

#endif
