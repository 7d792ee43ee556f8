// Owning handles for C++ callers: each frees its record or array with the library's matching delete.
#ifndef BRELLIS_HANDLES_HPP
#define BRELLIS_HANDLES_HPP

#include <memory>

#include "brellis.h"

struct bl_matrix_deleter {
    void operator()(bl_matrix* A) const noexcept { bl_matrix_delete(A); }
};
struct bl_analysis_deleter {
    void operator()(bl_analysis* S) const noexcept { bl_analysis_delete(S); }
};
struct bl_factors_deleter {
    void operator()(bl_factors* N) const noexcept { bl_factors_delete(N); }
};
struct bl_blocks_deleter {
    void operator()(bl_blocks* D) const noexcept { bl_blocks_delete(D); }
};
struct bl_index_deleter {
    void operator()(bl_index* p) const noexcept { bl_mem_release(p); }
};

// bl_matrix_ptr A(bl_triplet_compress(T)); ... the matrix is deleted when A goes out of scope.
using bl_matrix_ptr = std::unique_ptr<bl_matrix, bl_matrix_deleter>;
using bl_analysis_ptr = std::unique_ptr<bl_analysis, bl_analysis_deleter>;
using bl_factors_ptr = std::unique_ptr<bl_factors, bl_factors_deleter>;
using bl_blocks_ptr = std::unique_ptr<bl_blocks, bl_blocks_deleter>;
using bl_index_ptr = std::unique_ptr<bl_index, bl_index_deleter>;

#endif /* BRELLIS_HANDLES_HPP */
