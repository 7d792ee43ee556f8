// The allocator controls of the test build (the tests' counting binding); the package build registers none.
#include "bindings.h"

#ifdef BRELLIS_PY_FAILING_ALLOCATOR
#include "counting_binding.h"
#endif

namespace brellis_py {

void bind_allocation_probe(pybind11::module_& m) {
#ifdef BRELLIS_PY_FAILING_ALLOCATOR
    m.def("_fail_allocation", &bl_test::fail_allocation);
    m.def("_allocation_requests", &bl_test::allocations);
    m.def("_live_blocks", &bl_test::live_blocks);
    m.def("_failure_served", &bl_test::failure_injected);
#else
    (void)m;
#endif
}

}  // namespace brellis_py
