// Oracles of the orderings harness on bit masks, one per line of a matrix of at most 64 lines, in fixed
// arrays: symbolic factors, strong connectivity and permutations, so that checking every result of
// an input costs less than computing it.
#ifndef BRELLIS_FUZZ_BIT_PATTERNS_H
#define BRELLIS_FUZZ_BIT_PATTERNS_H

#include <array>
#include <cstdint>

#include "brellis.h"

namespace bit_patterns {

constexpr bl_index most_lines = 64;

inline uint64_t bit(bl_index i) { return uint64_t{1} << i; }

// The lines after line k.
inline uint64_t beyond(bl_index k) { return k + 1 >= most_lines ? 0 : ~uint64_t{0} << (k + 1); }

inline bl_index lowest(uint64_t lines) { return __builtin_ctzll(lines); }

// An n-by-n symmetric pattern: bit i of line j set for entry (i, j), equally entry (j, i).
struct Pattern {
    bl_index n = 0;
    std::array<uint64_t, most_lines> line{};
};

// The symmetric pattern whose upper triangle is the part of A strictly above the diagonal, with a
// full diagonal.
inline Pattern pattern_from_upper(const bl_matrix* A) {
    Pattern S;
    S.n = A->cols;
    for (bl_index j = 0; j < A->cols; ++j) {
        S.line[j] |= bit(j);
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index i = A->rowind[p];
            if (i < j) S.line[i] |= bit(j), S.line[j] |= bit(i);
        }
    }
    return S;
}

// The pattern of A'A with a full diagonal: columns meet where some row has entries in both.
inline Pattern pattern_of_ata(const bl_matrix* A) {
    std::array<uint64_t, most_lines> columns_of_row{};
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) columns_of_row[A->rowind[p]] |= bit(j);
    Pattern S;
    S.n = A->cols;
    for (bl_index j = 0; j < A->cols; ++j) S.line[j] = bit(j);
    for (bl_index i = 0; i < A->rows; ++i)
        for (uint64_t rest = columns_of_row[i]; rest; rest &= rest - 1) S.line[lowest(rest)] |= columns_of_row[i];
    return S;
}

// S with lines reordered: entry (a, b) of the result is entry (p[a], p[b]) of S.
inline Pattern permuted(const Pattern& S, const bl_index* p) {
    std::array<bl_index, most_lines> position{};
    for (bl_index a = 0; a < S.n; ++a) position[p[a]] = a;
    Pattern R;
    R.n = S.n;
    for (bl_index a = 0; a < S.n; ++a)
        for (uint64_t rest = S.line[p[a]]; rest; rest &= rest - 1) R.line[a] |= bit(position[lowest(rest)]);
    return R;
}

// The elimination tree and column counts (diagonal included) of the Cholesky factor of S, by
// elimination without cancellation: eliminating line k joins every pair of its later neighbours.
struct SymbolicFactor {
    std::array<bl_index, most_lines> parent{}, counts{};
    double entries = 0;

    explicit SymbolicFactor(Pattern S) {
        for (bl_index k = 0; k < S.n; ++k) {
            // Later eliminations change only later lines, so line k is final here.
            const uint64_t later = S.line[k] & beyond(k);
            for (uint64_t rest = later; rest; rest &= rest - 1) S.line[lowest(rest)] |= later;
            parent[k] = later ? lowest(later) : -1;
            counts[k] = 1 + __builtin_popcountll(later);
            entries += counts[k];
        }
    }
};

// Whether p holds each of 0 .. n-1 exactly once; n may reach twice the line limit (the extended rows
// of a QR analysis).
inline bool is_permutation(const bl_index* p, bl_index n) {
    std::array<uint64_t, 2> seen{};
    for (bl_index k = 0; k < n; ++k) {
        if (p[k] < 0 || p[k] >= n || p[k] >= 2 * most_lines) return false;
        uint64_t& word = seen[p[k] / most_lines];
        if (word & bit(p[k] % most_lines)) return false;
        word |= bit(p[k] % most_lines);
    }
    return true;
}

// The nodes reached from the given ones along the edges within a node set.
inline uint64_t reached_within(uint64_t from, uint64_t nodes, const std::array<uint64_t, most_lines>& edges) {
    uint64_t reached = from & nodes;
    for (uint64_t frontier = reached; frontier;) {
        uint64_t next = 0;
        for (uint64_t rest = frontier; rest; rest &= rest - 1) next |= edges[lowest(rest)];
        frontier = next & nodes & ~reached;
        reached |= frontier;
    }
    return reached;
}

// The graph of a square matrix, an edge j -> i for every entry (i, j), in both directions.
struct Digraph {
    std::array<uint64_t, most_lines> out{}, in{};

    explicit Digraph(const bl_matrix* A) {
        for (bl_index j = 0; j < A->cols; ++j)
            for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
                out[j] |= bit(A->rowind[p]);
                in[A->rowind[p]] |= bit(j);
            }
    }

    // Whether every node of the set is reached from its lowest one both along and against the edges.
    bool strongly_connected(uint64_t nodes) const {
        if (!nodes) return true;
        const uint64_t start = bit(lowest(nodes));
        return reached_within(start, nodes, out) == nodes && reached_within(start, nodes, in) == nodes;
    }
};

}  // namespace bit_patterns

#endif
