// Index arrays the library returns: copies into vectors for comparison, and the permutation check.
#ifndef BRELLIS_TESTS_INDEX_ARRAYS_H
#define BRELLIS_TESTS_INDEX_ARRAYS_H

#include <vector>

#include "brellis.h"

namespace bl_test {

// The first n entries of p, so that gtest can compare and print them whole.
inline std::vector<bl_index> as_vector(const bl_index* p, bl_index n) { return std::vector<bl_index>(p, p + n); }

// Whether p holds each of 0 .. n-1 exactly once.
inline bool is_permutation(const bl_index* p, bl_index n) {
    std::vector<char> seen(static_cast<size_t>(n), 0);
    for (bl_index k = 0; k < n; ++k) {
        if (p[k] < 0 || p[k] >= n || seen[p[k]]) return false;
        seen[p[k]] = 1;
    }
    return true;
}

}  // namespace bl_test

#endif
