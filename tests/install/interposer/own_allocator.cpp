// A program that defines bl_ names of its own, as a caller's code may: the library's calls keep reaching
// the library's functions, and the program's reach its own.
#include <cstdio>
#include <cstdlib>

#include "brellis.h"

static int own_allocations = 0;

// The program's allocator shares the library's names and refuses everything.
extern "C" void* bl_mem_alloc(bl_index, size_t) {
    ++own_allocations;
    return nullptr;
}
extern "C" void* bl_sys_alloc(size_t) {
    ++own_allocations;
    return nullptr;
}

int main() {
    if (bl_mem_alloc(1, 1) != nullptr || own_allocations != 1) {
        std::fprintf(stderr, "the program's own bl_mem_alloc was not called\n");
        return 1;
    }
    // [4 1; 1 3] x = [1; 2] has x = [1/11; 7/11].
    bl_matrix* A = bl_matrix_new(2, 2, 4, 1, 1);
    const bool assembled = A && bl_triplet_add(A, 0, 0, 4) && bl_triplet_add(A, 1, 0, 1) &&
                           bl_triplet_add(A, 0, 1, 1) && bl_triplet_add(A, 1, 1, 3);
    bl_matrix* C = assembled ? bl_triplet_compress(A) : nullptr;
    double b[2] = {1, 2};
    const bool solved = C && bl_cholesky_solve(1, C, b);
    bl_matrix_delete(C);
    bl_matrix_delete(A);
    if (!solved || own_allocations != 1) {
        std::fprintf(stderr, "the library called the program's allocator (%d calls) or failed to solve\n",
                     own_allocations - 1);
        return 1;
    }
    if (std::abs(b[0] - 1.0 / 11) > 1e-15 || std::abs(b[1] - 7.0 / 11) > 1e-15) {
        std::fprintf(stderr, "wrong solution %.17g %.17g\n", b[0], b[1]);
        return 1;
    }
    return 0;
}
