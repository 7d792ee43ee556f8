// Registers the three kept factorizations.
#include "bindings.h"
#include "factors.h"

namespace brellis_py {

void bind_factorizations(py::module_& m) {
    py::class_<CholeskyFactors>(m, "CholeskyFactors")
        .def(py::init<bl_index, const py::tuple&>())
        .def("solve", &CholeskyFactors::solve)
        .def("lower", &CholeskyFactors::lower)
        .def("perm", &CholeskyFactors::perm)
        .def("update", &CholeskyFactors::update);
    py::class_<LuFactors>(m, "LuFactors")
        .def(py::init<bl_index, double, const py::tuple&>())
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
