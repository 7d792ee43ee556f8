// Orderings, trees and structure of a pattern: minimum degree, elimination trees, matchings, blocks.
#include <vector>

#include "arguments.h"
#include "bindings.h"
#include "brellis_handles.hpp"
#include "results.h"

namespace brellis_py {

namespace {

py::array_t<bl_index> min_degree(bl_index code, const CheckedCsc& A) {
    const bl_index n = A.get()->cols;
    // Code 0 needs no library call: the null pointer makes copy_index_array write 0, 1, ..., n-1.
    if (ordering_code(code) == 0) return copy_index_array(nullptr, n);
    bl_index* p = run_library([&] { return bl_min_degree(code, A.get()); });
    // The last of the n+1 entries is the library's own sentinel.
    return take_index_array(p, n);
}

// With ata the tree is that of A'A, which is square for a matrix of either shape, so only the
// plain tree needs a square A. There is one parent per column, and a null result becomes
// MemoryError.
py::array_t<bl_index> elimination_tree(const CheckedCsc& A, bool ata) {
    if (!ata) A.require_square();
    return take_index_array(run_library([&] { return bl_elimination_tree(A.get(), ata); }), A.get()->cols);
}

// The library walks the forest from its roots and trusts it to have no cycles: a cycle would leave
// part of the postorder unwritten. Each node's path to its root is followed once.
void check_forest(const bl_index* parent, bl_index n) {
    // A node is on_path only during the walk that found it; reaches_root is final.
    enum : char { unknown, on_path, reaches_root };
    std::vector<char> state(static_cast<size_t>(n), unknown);
    std::vector<bl_index> path;
    for (bl_index j = 0; j < n; ++j) {
        // The whole array is range-checked before the walks, which use its entries as indices into
        // state and parent.
        if (parent[j] < -1 || parent[j] >= n)
            throw py::value_error("parent: entry " + std::to_string(j) + " must be -1 or a node 0 .. " +
                                  std::to_string(n - 1));
    }
    for (bl_index j = 0; j < n; ++j) {
        path.clear();
        bl_index i = j;
        // A walk ends at a root, at a node settled earlier, or at a node of its own path, which is
        // a cycle. With parent = {1, 2, 0} the walk from 0 marks 0, 1 and 2 and comes back to 0,
        // still on_path, so node 0 is reported. Settled nodes are not walked again, which keeps
        // the work linear in n.
        while (i != -1 && state[i] == unknown) {
            state[i] = on_path;
            path.push_back(i);
            i = parent[i];
        }
        if (i != -1 && state[i] == on_path)
            throw py::value_error("parent: not a forest, node " + std::to_string(i) + " is its own ancestor");
        // Settled before the next start, or a later walk joining this path would look like a
        // cycle: with parent = {2, 2, -1} the walk from 1 stops at node 2, already reached from 0.
        for (bl_index k : path) state[k] = reaches_root;
    }
}

py::array_t<bl_index> postorder(IndexArray parent) {
    if (parent.ndim() != 1) throw py::value_error("parent: must be one-dimensional");
    // Compared in the wide type, before the cast below could change a larger count.
    if (parent.shape(0) > BL_INDEX_MAX) throw py::value_error("parent: more than 2^31-1 nodes");
    const bl_index n = static_cast<bl_index>(parent.shape(0));
    check_forest(parent.data(), n);
    // The by-value parent keeps its array alive while the library reads it without the GIL.
    return take_index_array(run_library([&] { return bl_postorder(parent.data(), n); }), n);
}

py::array_t<bl_index> column_counts(const CheckedCsc& A, bool ata) {
    if (!ata) A.require_square();
    const bl_index n = A.get()->cols;
    // The counts need the tree and postorder of the same matrix; computing them here keeps them consistent.
    bl_index* counts = run_library([&] {
        // The two handles free the tree and the postorder when the lambda returns; only the counts
        // leave it. A null postorder gives null counts, hence MemoryError.
        const bl_index_ptr parent(bl_elimination_tree(A.get(), ata));
        const bl_index_ptr post(bl_postorder(parent.get(), n));
        return post ? bl_column_counts(A.get(), parent.get(), post.get(), ata) : nullptr;
    });
    return take_index_array(counts, n);
}

py::array_t<bl_index> max_transversal(const CheckedCsc& A, bl_index seed) {
    // One entry per row and per column in a single array. The sum is widened first because rows +
    // cols can exceed bl_index.
    const py::ssize_t size = static_cast<py::ssize_t>(A.get()->rows) + A.get()->cols;
    return take_index_array(run_library([&] { return bl_max_transversal(A.get(), seed); }), size);
}

py::tuple strong_components(const CheckedCsc& A) {
    A.require_square();
    // The library is given a private copy to work on, so the caller's A is not touched while other
    // Python threads may be reading it.
    MarkedCopy marked(A.get());
    const bl_blocks_ptr D(run_library([&] { return bl_strong_components(marked.get()); }));
    if (!D) throw std::bad_alloc();
    const bl_index n = A.get()->cols;
    // Block b holds the nodes row_perm[row_bounds[b]] up to, not including, row_bounds[b + 1]:
    // bounds {0, 2, 3} mean a block of two nodes and one of a single node. The one permutation
    // serves rows and columns alike.
    return py::make_tuple(copy_index_array(D->row_perm, n), copy_index_array(D->row_bounds, D->block_count + 1));
}

py::tuple dm_decompose(const CheckedCsc& A, bl_index seed) {
    const bl_blocks_ptr D(run_library([&] { return bl_dm_decompose(A.get(), seed); }));
    if (!D) throw std::bad_alloc();
    // Everything is copied out because D frees its arrays on return. The coarse bounds are five
    // whatever the block count, delimiting four ranges.
    return py::make_tuple(copy_index_array(D->row_perm, A.get()->rows), copy_index_array(D->col_perm, A.get()->cols),
                          copy_index_array(D->row_bounds, D->block_count + 1),
                          copy_index_array(D->col_bounds, D->block_count + 1), copy_index_array(D->coarse_rows, 5),
                          copy_index_array(D->coarse_cols, 5));
}

}  // namespace

void bind_structure(py::module_& m) {
    m.def("min_degree", &min_degree);
    m.def("elimination_tree", &elimination_tree);
    m.def("postorder", &postorder);
    m.def("column_counts", &column_counts);
    m.def("max_transversal", &max_transversal);
    m.def("strong_components", &strong_components);
    m.def("dm_decompose", &dm_decompose);
}

}  // namespace brellis_py
