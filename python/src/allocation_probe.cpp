// The allocator controls of the test build (a failing allocator); the package build registers none.
#include "bindings.h"

#ifdef BRELLIS_PY_FAILING_ALLOCATOR
#include "failing_allocator.h"
#endif

namespace brellis_py {

void bind_allocation_probe(pybind11::module_& m) {
#ifdef BRELLIS_PY_FAILING_ALLOCATOR
    m.def("_fail_allocation", &failing_allocator::fail_at);
    m.def("_allocation_requests", &failing_allocator::requests);
    m.def("_live_blocks", &failing_allocator::live_blocks);
    m.def("_failure_served", &failing_allocator::failure_served);
#else
    (void)m;
#endif
}

}  // namespace brellis_py
