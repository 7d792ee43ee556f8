// Test binding of the library: counts live blocks, fails the k-th allocation on request, captures output.
#ifndef BRELLIS_TESTS_COUNTING_BINDING_H
#define BRELLIS_TESTS_COUNTING_BINDING_H

#include <functional>
#include <string>

namespace bl_test {

long live_blocks();            // blocks obtained and not yet released
long allocations();            // allocation requests (alloc, zero alloc, resize) since the last reset
void reset_allocations();      // restarts the request count (live blocks are not affected)
void fail_allocation(long k);  // the k-th request from now fails (k >= 1); 0 disarms
bool failure_injected();       // whether the armed failure has been served since it was armed

std::string take_output();  // everything printed since the last call

// Runs op(0) once to count the allocation requests K of an unfailed run, then op(k) for k = 1..K with
// the k-th request failing. After every run no block may be left live beyond those alive before.
// op(k) makes its own checks of the result (k == 0: success expected).
void sweep_allocation_failures(const std::function<void(long k)>& op);

}  // namespace bl_test

#endif
