// Right-hand sides of one or more columns: a plain list, or a Matrix Market array of k columns.
#ifndef BRELLIS_TOOL_RHS_COLUMNS_H
#define BRELLIS_TOOL_RHS_COLUMNS_H

#include <string>
#include <vector>

#include "brellis.h"

namespace brellis_tool {

// rows-by-count values, column-major (leading dimension rows).
struct Columns {
    bl_index rows = 0;
    bl_index count = 1;
    std::vector<double> values;
    double* column(bl_index j) { return values.data() + static_cast<size_t>(j) * static_cast<size_t>(rows); }
    const double* column(bl_index j) const {
        return values.data() + static_cast<size_t>(j) * static_cast<size_t>(rows);
    }
};

// A Matrix Market array of `rows` rows and any number of columns, or a plain list of one column, as
// read_vector_columns reads them. Malformed files raise a file error naming the line.
Columns read_right_hand_sides(const std::string& path, bl_index rows);

// One column: one value per line. More: a Matrix Market array (real general) of that many columns.
void write_columns(const std::string& path, const Columns& x);

}  // namespace brellis_tool

#endif
