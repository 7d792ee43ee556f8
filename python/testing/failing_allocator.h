// A binding of the library for the package's allocation tests: counts live blocks, fails one request.
#ifndef BRELLIS_PY_FAILING_ALLOCATOR_H
#define BRELLIS_PY_FAILING_ALLOCATOR_H

namespace failing_allocator {

void fail_at(long k);   // request k from now fails (k >= 1); 0 disarms and restarts the count
long requests();        // requests since the last fail_at
long live_blocks();     // blocks obtained and not yet released
bool failure_served();  // whether the armed request has been made

}  // namespace failing_allocator

#endif
