// The one non-recursive depth-first search of the library, over any graph that lists each node's
// successors in a range of an index array: the sparse solve's, the LU search's and the row pattern's.
#ifndef BRELLIS_DEPTH_FIRST_H
#define BRELLIS_DEPTH_FIRST_H

#include "brellis.h"
#include "graph/pointer_marks.h"

namespace bl_detail {

// Where the search reads the successors of the node on top of its stack: rows[.. end-1], from the start
// that the graph gave when the node was first met, taken from column `column` of the graph's matrix
// (for its hooks).
struct Successors {
    const bl_index* rows;
    bl_index end;
    bl_index column;
};

// The search from start node j, which must be unmarked: xi[0 ..] is its recursion stack, and every
// node it finishes is stored downward from xi[top-1]; returns the new top. The output is in reverse
// postorder, so in a graph without cycles every node stands before those reachable from it.
//
// A Graph provides:
//   static constexpr bool one_successor     every node has at most one successor
//   bool marked(i), void mark(i)            the visited marks
//   Successors successors(j, level)         j's successors, for j at `level` of the recursion stack
//   bl_index entered(j, level)              where the scan of j's successors starts, j just marked
// and, unless one_successor:
//   bl_index skip(s, p)                     the first position from p worth testing (p itself, or past
//                                           marked successors)
//   bl_index descend(s, p, i, level)        where the scan of s resumes once i, the successor at p
//                                           pushed at `level`, finishes
//   bl_index* positions()                   the position stack: where each level's scan resumes
template <class Graph>
[[gnu::always_inline]] inline bl_index depth_first(Graph& g, bl_index j, bl_index top, bl_index* xi) {
    if constexpr (Graph::one_successor) {
        // With one successor the search is a walk, and the nodes finish in the reverse order of the
        // climb: they land in front of the output as the walk met them, with no revisits.
        bl_index length = 0;
        for (;;) {
            g.mark(j);
            xi[length++] = j;
            const bl_index p = g.entered(j, length - 1);
            const Successors s = g.successors(j, length - 1);
            if (p >= s.end || g.marked(s.rows[p])) break;
            j = s.rows[p];
        }
        while (length > 0) xi[--top] = xi[--length];
        return top;
    } else {
        bl_index* pstack = g.positions();
        xi[0] = j;
        bl_index level = 0;
        while (level >= 0) {
            j = xi[level];
            if (!g.marked(j)) {
                g.mark(j);
                pstack[level] = g.entered(j, level);
            }
            const Successors s = g.successors(j, level);
            bool descended = false;
            for (bl_index p = g.skip(s, pstack[level]); p < s.end; ++p) {
                const bl_index i = s.rows[p];
                if (g.marked(i)) continue;
                pstack[level] = g.descend(s, p, i, level + 1);
                xi[++level] = i;
                descended = true;
                break;
            }
            if (!descended) {
                --level;
                xi[--top] = j;
            }
        }
        return top;
    }
}

// The graph of a compressed-column matrix G: node j's successors are the rows of column pinv[j] (j
// without pinv; none when that is negative), visits marked in G's own column pointers. Column bounds
// are read unflipped, since they may belong to marked nodes.
struct ColumnGraph {
    static constexpr bool one_successor = false;
    bl_index* Gp;
    const bl_index* Gi;
    const bl_index* pinv;
    bl_index* pstack;

    bool marked(bl_index i) const { return is_marked(Gp, i); }
    void mark(bl_index i) { Gp[i] = flip(Gp[i]); }
    Successors successors(bl_index j, bl_index) const {
        const bl_index J = pinv ? pinv[j] : j;
        return {Gi, J < 0 ? 0 : unflipped(Gp[J + 1]), J};
    }
    bl_index entered(bl_index j, bl_index) const {
        const bl_index J = pinv ? pinv[j] : j;
        return J < 0 ? 0 : unflipped(Gp[J]);
    }
    bl_index skip(const Successors& s, bl_index p) const { return skip_marked_eights(Gp, s.rows, p, s.end); }
    // Resume at this same position: i will be marked by then and passed over.
    bl_index descend(const Successors&, bl_index p, bl_index, bl_index) const { return p; }
    bl_index* positions() const { return pstack; }
};

}  // namespace bl_detail

#endif
