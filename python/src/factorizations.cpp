// Registers the three kept factorizations and the orderings they may be given; their failures' reasons.
#include "arguments.h"
#include "bindings.h"
#include "factors.h"

namespace brellis_py {

// Gives the kept factorizations their common steps and exposes them to Python. An ordering code is
// checked, turned together with an optional permutation into a request, and analysed; a null
// result from the analysis or the numeric step is then raised as a Python exception carrying the
// library's last status. The lock methods let solves share a factor that an update needs alone.
// bind_factorizations registers the classes, whose tuple constructors take back what records()
// returns.
void raise_analysis_failure(const bl_index* perm, const CheckedCsc& A) {
    const bl_status failure = last_failure(BL_STATUS_OUT_OF_MEMORY);
    if (failure == BL_STATUS_INVALID && perm)
        throw py::value_error("ordering: not a permutation of 0 .. " + std::to_string(A.cols() - 1));
    raise_failure(failure, A.name());
}

bl_analysis* analyze_ordered(brellis_frontends::Factorization f, const bl_matrix* A, bl_index code,
                             const bl_index* perm) {
    using brellis_frontends::OrderingRequest;
    OrderingRequest request;
    // A caller's permutation wins over any code. With neither, the request keeps its default
    // state, which leaves the choice to the front ends' rule.
    if (perm) request.source = OrderingRequest::Source::permutation, request.permutation = perm;
    else if (code != order_by_rule) request.source = OrderingRequest::Source::code, request.code = code;
    return brellis_frontends::analyze(f, A, request);
}

// order_by_rule is -1 and not an ordering of its own, so it bypasses the check made on real codes.
bl_index ordering_code_or_rule(bl_index code) { return code == order_by_rule ? code : ordering_code(code); }

void raise_factorization_failure(const CheckedCsc& A, bl_status otherwise) {
    raise_failure(last_failure(otherwise), A.name());
}

std::shared_lock<std::shared_mutex> FactorLock::read() const {
    // The caller must hold the GIL. The returned lock is acquired before this object is destroyed,
    // so the wait happens without the GIL and the GIL is retaken with the lock already held.
    py::gil_scoped_release unlocked;
    return std::shared_lock<std::shared_mutex>(mutex_);
}

// The calling thread must not already hold this mutex, not even for reading: std::shared_mutex is
// not recursive.
std::unique_lock<std::shared_mutex> FactorLock::write() const {
    py::gil_scoped_release unlocked;
    return std::unique_lock<std::shared_mutex>(mutex_);
}

namespace {

// The METIS ordering of A+A' (A'A when A is not square), in builds whose library carries METIS.
py::array_t<bl_index> metis_order(const CheckedCsc& A) {
#ifdef BRELLIS_WITH_METIS
    return take_index_array(run_library([&] { return bl_metis_order(A.get()); }), A.cols());
#else
    (void)A;
    // The function is registered in either build, so Python gets this explanation and not a
    // missing attribute.
    throw py::value_error("ordering: this build of the library has no METIS (configure with -DBRELLIS_METIS=ON)");
#endif
}

}  // namespace

void bind_factorizations(py::module_& m) {
    m.def("metis_order", &metis_order);
    // Exported so that Python passes the same value the C++ side compares with.
    m.attr("ORDER_BY_RULE") = order_by_rule;
    const auto none = py::none();
    // The two constructors cannot be confused: the first needs at least three arguments, the
    // second takes one tuple. update is bound for this class only, the one with a lock.
    py::class_<CholeskyFactors>(m, "CholeskyFactors")
        .def(py::init<bl_index, const py::object&, const CheckedCsc&, const py::object&>(), py::arg("code"),
             py::arg("perm"), py::arg("A"), py::arg("threads") = none)
        .def(py::init<const py::tuple&>())
        .def("records", &CholeskyFactors::records)
        .def("solve", &CholeskyFactors::solve, py::arg("x"), py::arg("threads") = none)
        .def("entries", &CholeskyFactors::entries)
        .def("lower", &CholeskyFactors::lower)
        .def("perm", &CholeskyFactors::perm)
        .def("update", &CholeskyFactors::update);
    // solve_transposed has no threads argument because it runs on the calling thread.
    py::class_<LuFactors>(m, "LuFactors")
        .def(py::init<bl_index, const py::object&, double, const CheckedCsc&, const py::object&, bool>(),
             py::arg("code"), py::arg("perm"), py::arg("tol"), py::arg("A"), py::arg("threads") = none,
             py::arg("columns") = false)
        .def(py::init<const py::tuple&>())
        .def("records", &LuFactors::records)
        .def("solve", &LuFactors::solve, py::arg("x"), py::arg("threads") = none)
        .def("solve_transposed", &LuFactors::solve_transposed)
        .def("entries", &LuFactors::entries)
        .def("lower", &LuFactors::lower)
        .def("upper", &LuFactors::upper)
        .def("row_perm", &LuFactors::row_perm)
        .def("col_perm", &LuFactors::col_perm);
    // Takes no permutation, so its ordering can be chosen only by code. Its solve returns an array
    // instead of working in place, as the solution has as many rows as A has columns, which may
    // differ from the rows of b.
    py::class_<QrFactors>(m, "QrFactors")
        .def(py::init<bl_index, const CheckedCsc&, const py::object&>(), py::arg("code"), py::arg("A"),
             py::arg("threads") = none)
        .def(py::init<const py::tuple&>())
        .def("records", &QrFactors::records)
        .def("solve", &QrFactors::solve)
        .def("entries", &QrFactors::entries)
        .def("upper", &QrFactors::upper)
        .def("col_perm", &QrFactors::col_perm)
        .def("transposed", &QrFactors::transposed);
}

}  // namespace brellis_py
