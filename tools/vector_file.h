// Dense vectors in files: right-hand sides in, solutions and permutations out.
#ifndef BRELLIS_TOOL_VECTOR_FILE_H
#define BRELLIS_TOOL_VECTOR_FILE_H

#include <string>
#include <vector>

#include "brellis.h"

namespace brellis_tool {

// One number per line (one column), or a Matrix Market array of `rows` rows and any number of columns,
// stored in `columns`; the values column after column, exactly rows times columns of them.
std::vector<double> read_vector_columns(const std::string& path, bl_index rows, bl_index& columns);

void write_vector_file(const std::string& path, const std::vector<double>& x);
void write_index_file(const std::string& path, const bl_index* p, bl_index n);

}  // namespace brellis_tool

#endif
