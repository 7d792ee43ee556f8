// Independent checks for matchings and block decompositions: entry lookup, matching size, reachability.
#ifndef BRELLIS_TESTS_GRAPH_ORACLES_H
#define BRELLIS_TESTS_GRAPH_ORACLES_H

#include <functional>
#include <vector>

#include "brellis.h"
#include "index_arrays.h"  // the decompositions are checked for permutations beside these oracles

namespace bl_test {

inline bool has_entry(const bl_matrix* A, bl_index i, bl_index j) {
    for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
        if (A->rowind[p] == i) return true;
    return false;
}

// Size of a maximum matching by the textbook method: one fresh augmenting-path search per column,
// recursive, with nothing carried over between searches. Lines skip_row and skip_col are left out.
// Meant for small matrices only (the recursion is as deep as the longest path).
inline int max_matching_size(const bl_matrix* A, bl_index skip_row = -1, bl_index skip_col = -1) {
    std::vector<bl_index> owner(static_cast<size_t>(A->rows), -1);
    std::vector<char> seen;
    std::function<bool(bl_index)> augment = [&](bl_index j) {
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index i = A->rowind[p];
            if (i == skip_row || seen[i]) continue;
            seen[i] = 1;
            if (owner[i] < 0 || augment(owner[i])) {
                owner[i] = j;
                return true;
            }
        }
        return false;
    };
    int size = 0;
    for (bl_index j = 0; j < A->cols; ++j) {
        if (j == skip_col) continue;
        seen.assign(static_cast<size_t>(A->rows), 0);
        if (augment(j)) ++size;
    }
    return size;
}

// Whether the square block with node k standing for row rows[k] and column cols[k] is strongly connected:
// an edge k -> l for every entry (rows[l], cols[k]). Every node must be reached from node 0 both along
// the edges and against them.
inline bool strongly_connected(const bl_matrix* A, const std::vector<bl_index>& rows,
                               const std::vector<bl_index>& cols) {
    const size_t count = cols.size();
    if (count == 0) return true;
    std::vector<int> local_row(static_cast<size_t>(A->rows), -1);
    for (size_t k = 0; k < count; ++k) local_row[rows[k]] = static_cast<int>(k);
    std::vector<std::vector<int>> forward(count), backward(count);
    for (size_t k = 0; k < count; ++k)
        for (bl_index p = A->colptr[cols[k]]; p < A->colptr[cols[k] + 1]; ++p) {
            const int l = local_row[A->rowind[p]];
            if (l < 0) continue;
            forward[k].push_back(l);
            backward[l].push_back(static_cast<int>(k));
        }
    auto reaches_all = [count](const std::vector<std::vector<int>>& edges) {
        std::vector<char> reached(count, 0);
        std::vector<int> queue = {0};
        reached[0] = 1;
        for (size_t head = 0; head < queue.size(); ++head)
            for (int l : edges[queue[head]])
                if (!reached[l]) {
                    reached[l] = 1;
                    queue.push_back(l);
                }
        return queue.size() == count;
    };
    return reaches_all(forward) && reaches_all(backward);
}

}  // namespace bl_test

#endif
