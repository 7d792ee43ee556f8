// The picture of a sparsity pattern: dots per entry, or a density grid for large matrices, on
// axes with row and column ticks and the "nz = N" label, optionally with blocks outlined.
#ifndef BRELLIS_TOOL_SPY_PLOT_H
#define BRELLIS_TOOL_SPY_PLOT_H

#include <string>
#include <vector>

#include "brellis.h"

namespace brellis_tool {

struct BlockOutline {
    bl_index first_row, rows, first_col, cols;
    bool coarse;  // coarse blocks are drawn dashed and thicker than fine blocks
};

// Beyond these, one dot per entry would be unreadable (and the file large): shade a grid instead.
constexpr long long spy_dot_entry_limit = 20000;
constexpr bl_index spy_dot_dimension_limit = 300;

bool spy_uses_density_grid(const bl_matrix* A);

// A is compressed-column; its values are not read.
std::string spy_svg(const bl_matrix* A, const std::vector<BlockOutline>& outlines, const std::string& title);

}  // namespace brellis_tool

#endif
