// Scalar and permutation arguments from Python, checked where they enter the core.
#ifndef BRELLIS_PY_ARGUMENTS_H
#define BRELLIS_PY_ARGUMENTS_H

#include "checked_csc.h"

namespace brellis_py {

// An ordering code 0 .. 3, else ValueError.
bl_index ordering_code(bl_index code);

// The caller's fill-reducing permutation (None for the ordering code): its n entries, or null. holder
// keeps the array alive; whether the entries are a permutation the analyses check, once.
const bl_index* user_permutation(const py::object& perm, bl_index n, IndexArray& holder);

// The threads a call may use: the given count, or the module's setting for None; 1 .. the library's limit.
int thread_count(const py::object& threads);

}  // namespace brellis_py

#endif
