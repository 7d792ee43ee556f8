// Oracle for the tree and count suites: the pattern of a Cholesky factor by boolean dense elimination.
#ifndef BRELLIS_TESTS_SYMBOLIC_CHOLESKY_H
#define BRELLIS_TESTS_SYMBOLIC_CHOLESKY_H

#include <vector>

#include "brellis.h"

namespace bl_test {

// Symmetric n-by-n pattern with a full diagonal; adjacent[i][j] == adjacent[j][i].
using Pattern = std::vector<std::vector<char>>;

// The symmetric matrix whose upper triangle is the part of A strictly above the diagonal.
inline Pattern pattern_from_upper(const bl_matrix* A) {
    const bl_index n = A->cols;
    Pattern S(n, std::vector<char>(n, 0));
    for (bl_index j = 0; j < n; ++j) {
        S[j][j] = 1;
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index i = A->rowind[p];
            if (i < j) S[i][j] = S[j][i] = 1;
        }
    }
    return S;
}

// The pattern of A'A: columns i and j meet when some row of A has entries in both.
inline Pattern pattern_of_ata(const bl_matrix* A) {
    const bl_index n = A->cols;
    Pattern S(n, std::vector<char>(n, 0));
    std::vector<std::vector<bl_index>> row_cols(A->rows);
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) row_cols[A->rowind[p]].push_back(j);
    for (bl_index j = 0; j < n; ++j) S[j][j] = 1;
    for (const auto& cols : row_cols)
        for (bl_index a : cols)
            for (bl_index b : cols) S[a][b] = 1;
    return S;
}

// S with rows and columns reordered: entry (a, b) of the result is entry (p[a], p[b]) of S.
inline Pattern permuted(const Pattern& S, const bl_index* p) {
    const size_t n = S.size();
    Pattern R(n, std::vector<char>(n, 0));
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) R[a][b] = S[p[a]][p[b]];
    return R;
}

// Lower pattern of the Cholesky factor of S (no cancellation): L(i, j) for i >= j in lower[j][i].
struct SymbolicFactor {
    std::vector<std::vector<char>> lower;

    explicit SymbolicFactor(Pattern S) {
        const size_t n = S.size();
        // Eliminating column k joins every pair of its rows below k.
        for (size_t k = 0; k < n; ++k) {
            std::vector<size_t> below;
            for (size_t i = k + 1; i < n; ++i)
                if (S[i][k]) below.push_back(i);
            for (size_t a : below)
                for (size_t b : below) S[a][b] = 1;
        }
        lower.assign(n, std::vector<char>(n, 0));
        for (size_t j = 0; j < n; ++j)
            for (size_t i = j; i < n; ++i) lower[j][i] = S[i][j];
    }

    // Parent of j in the elimination tree: the first row below the diagonal in column j, or -1.
    std::vector<bl_index> parent() const {
        const size_t n = lower.size();
        std::vector<bl_index> result(n, -1);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = j + 1; i < n; ++i)
                if (lower[j][i]) {
                    result[j] = static_cast<bl_index>(i);
                    break;
                }
        return result;
    }

    // Entries of each column, the diagonal included.
    std::vector<bl_index> counts() const {
        std::vector<bl_index> result;
        for (const auto& column : lower) {
            bl_index c = 0;
            for (char x : column) c += x;
            result.push_back(c);
        }
        return result;
    }

    long entries() const {
        long total = 0;
        for (bl_index c : counts()) total += c;
        return total;
    }
};

// Whether post lists every node of the forest once, each node after its descendants and every subtree
// at consecutive positions (the forest's parents need not be numbered above their children).
inline bool is_postorder(const std::vector<bl_index>& parent, const bl_index* post) {
    const size_t n = parent.size();
    std::vector<bl_index> position(n, -1);
    for (size_t k = 0; k < n; ++k) {
        if (post[k] < 0 || static_cast<size_t>(post[k]) >= n || position[post[k]] != -1) return false;
        position[post[k]] = static_cast<bl_index>(k);
    }
    std::vector<bl_index> subtree(n, 1);
    for (size_t j = 0; j < n; ++j)
        for (bl_index a = parent[j]; a != -1; a = parent[a]) ++subtree[a];
    for (size_t j = 0; j < n; ++j) {
        // The window of j's subtree ends at j; every node in it must have j as an ancestor.
        const bl_index start = position[j] - subtree[j] + 1;
        if (start < 0) return false;
        for (bl_index t = start; t < position[j]; ++t) {
            bl_index a = parent[post[t]];
            while (a != -1 && a != static_cast<bl_index>(j)) a = parent[a];
            if (a == -1) return false;
        }
    }
    return true;
}

}  // namespace bl_test

#endif
