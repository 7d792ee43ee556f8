// Library results to Python objects, and library failures to Python exceptions.
#include "results.h"

#include <new>

namespace brellis_py {

namespace {

// The array takes over the block; the caller's pointer is cleared as soon as the block has its owner.
template <class T>
py::array_t<T> owned_array(T*& p, py::ssize_t n) {
    T* block = p;
    py::capsule owner(block, [](void* q) { bl_mem_release(q); });
    p = nullptr;
    return py::array_t<T>(n, block, owner);
}

}  // namespace

py::array_t<bl_index> take_index_array(bl_index* p, py::ssize_t n) {
    if (!p) throw std::bad_alloc();
    return owned_array(p, n);
}

py::array_t<bl_index> copy_index_array(const bl_index* p, py::ssize_t n) {
    py::array_t<bl_index> out(n);
    bl_index* q = out.mutable_data();
    for (py::ssize_t k = 0; k < n; ++k) q[k] = p ? p[k] : static_cast<bl_index>(k);
    return out;
}

py::tuple take_matrix(bl_matrix* A) {
    if (!A) throw std::bad_alloc();
    const bl_index n = A->cols;
    const bl_index count = A->colptr[n];
    // Each array gets its owner at once, so that nothing leaks or is freed twice if a later one cannot
    // be made.
    py::array_t<bl_index> colptr, rowind;
    py::object values = py::none();
    try {
        colptr = owned_array(A->colptr, n + 1);
        rowind = owned_array(A->rowind, count);
        if (A->values) values = owned_array(A->values, count);
    } catch (...) {
        bl_matrix_delete(A);
        throw;
    }
    py::tuple out = py::make_tuple(A->rows, n, colptr, rowind, values);
    bl_matrix_delete(A);
    return out;
}

py::tuple copy_matrix(const bl_matrix* A) {
    const bl_index n = A->cols;
    const bl_index count = A->colptr[n];
    py::object values = py::none();
    if (A->values) values = py::array_t<double>(count, A->values);
    return py::make_tuple(A->rows, n, py::array_t<bl_index>(n + 1, A->colptr), py::array_t<bl_index>(count, A->rowind),
                          values);
}

bl_status last_failure(bl_status otherwise) {
    const bl_status status = bl_last_status();
    return status == BL_STATUS_OK ? otherwise : status;
}

namespace {

const char* error_class(bl_status failure) {
    switch (failure) {
        case BL_STATUS_NOT_POSITIVE_DEFINITE: return "NotPositiveDefiniteError";
        case BL_STATUS_SINGULAR: return "SingularMatrixError";
        case BL_STATUS_NOT_FINITE: return "NotFiniteError";
        case BL_STATUS_TOO_LARGE: return "SizeLimitError";
        default: return "BrellisError";
    }
}

}  // namespace

int stop_on_python_signal(double, void*) {
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool raised = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return raised;
}

void raise_failure(bl_status failure, const std::string& subject, const char* reason) {
    const std::string message = subject + ": " + (reason ? reason : bl_status_text(failure));
    if (failure == BL_STATUS_OUT_OF_MEMORY) throw std::bad_alloc();
    if (failure == BL_STATUS_INVALID) throw py::value_error(message);
    if (failure == BL_STATUS_INTERRUPTED) {
        // The interrupt the progress callback found is already the pending exception.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_KeyboardInterrupt, message.c_str());
        throw py::error_already_set();
    }
    // The package imports its errors before its core, so the import only finds the loaded module.
    const py::object type = py::module_::import("brellis.errors").attr(error_class(failure));
    PyErr_SetString(type.ptr(), message.c_str());
    throw py::error_already_set();
}

}  // namespace brellis_py
