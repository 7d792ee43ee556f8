// Properties of a loaded matrix the subcommands report or decide by, and vector helpers.
#ifndef BRELLIS_TOOL_MATRIX_PROPERTIES_H
#define BRELLIS_TOOL_MATRIX_PROPERTIES_H

#include <vector>

#include "handles.h"
#include "matrix_file.h"

namespace brellis_tool {

struct SymmetryFacts {
    bool pattern = false;  // square and the pattern equals that of the transpose
    bool values = false;   // square and A equals A' exactly
};

// A compared with its transpose.
SymmetryFacts symmetry_of(const bl_matrix* A);
// What the file declared settles it for a symmetric or skew-symmetric file; any other is compared.
SymmetryFacts symmetry_of(const LoadedMatrix& loaded);
bool has_positive_diagonal(const bl_matrix* A);  // square, every diagonal entry stored and > 0
bl_index structural_rank(const bl_matrix* A);

// The pattern of A(p, q) for p and q in "old position in new order" form (null: identity).
Matrix permuted_pattern(const bl_matrix* A, const bl_index* p, const bl_index* q);

std::vector<double> multiply(const bl_matrix* A, const std::vector<double>& x);            // A*x
std::vector<double> multiply_transpose(const bl_matrix* A, const std::vector<double>& r);  // A'*r
double norm2(const std::vector<double>& x);
bool all_finite(const std::vector<double>& x);

}  // namespace brellis_tool

#endif
