// Permutations read from files, as `brellis order --out` writes them.
#ifndef BRELLIS_TOOL_PERMUTATION_FILE_H
#define BRELLIS_TOOL_PERMUTATION_FILE_H

#include <string>
#include <vector>

#include "brellis.h"

namespace brellis_tool {

// One 0-based index per line (blank lines and surrounding spaces allowed); exactly n indices that
// together are a permutation of 0 .. n-1. Raises a file error naming the line otherwise.
std::vector<bl_index> read_permutation_file(const std::string& path, bl_index n);

}  // namespace brellis_tool

#endif
