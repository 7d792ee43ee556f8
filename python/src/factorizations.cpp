// Registers the three kept factorizations and the orderings they may be given.
#include "bindings.h"
#include "factors.h"
#include "results.h"

namespace brellis_py {

const bl_index* user_permutation(const py::object& perm, bl_index n, IndexArray& holder) {
    if (perm.is_none()) return nullptr;
    holder = perm.cast<IndexArray>();
    if (holder.ndim() != 1 || holder.shape(0) != n)
        throw py::value_error("ordering: expected a permutation of " + std::to_string(n) + " entries");
    return holder.data();
}

void raise_analysis_failure(const bl_index* perm) {
    if (!perm) throw std::bad_alloc();
    raise_failure("ordering: not a permutation of 0 .. n-1");
}

namespace {

// The METIS ordering of A+A' (A'A when A is not square), in builds whose library carries METIS.
py::array_t<bl_index> metis_order(const py::tuple& a) {
    CscView A("A", csc_arrays(a), false);
#ifdef BRELLIS_WITH_METIS
    return take_index_array(run_library([&] { return bl_metis_order(A.get()); }), A.get()->cols);
#else
    throw py::value_error("ordering: this build of the library has no METIS (configure with -DBRELLIS_METIS=ON)");
#endif
}

}  // namespace

void bind_factorizations(py::module_& m) {
    m.def("metis_order", &metis_order);
    py::class_<CholeskyFactors>(m, "CholeskyFactors")
        .def(py::init<bl_index, const py::object&, const py::tuple&>())
        .def("solve", &CholeskyFactors::solve)
        .def("lower", &CholeskyFactors::lower)
        .def("perm", &CholeskyFactors::perm)
        .def("update", &CholeskyFactors::update);
    py::class_<LuFactors>(m, "LuFactors")
        .def(py::init<bl_index, const py::object&, double, const py::tuple&, bool>())
        .def("solve", &LuFactors::solve)
        .def("lower", &LuFactors::lower)
        .def("upper", &LuFactors::upper)
        .def("row_perm", &LuFactors::row_perm)
        .def("col_perm", &LuFactors::col_perm);
    py::class_<QrFactors>(m, "QrFactors")
        .def(py::init<bl_index, const py::tuple&>())
        .def("solve", &QrFactors::solve)
        .def("upper", &QrFactors::upper)
        .def("col_perm", &QrFactors::col_perm)
        .def("transposed", &QrFactors::transposed);
}

}  // namespace brellis_py
