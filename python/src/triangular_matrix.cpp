// A triangular matrix copied and checked once, then solved with as often as wanted.
#include <cstring>
#include <mutex>
#include <vector>

#include "bindings.h"
#include "results.h"
#include "triangular.h"

namespace brellis_py {

namespace {

class TriangularMatrix {
  public:
    TriangularMatrix(bool lower, const py::tuple& g) : lower_(lower), work_(0) {
        CscView G = triangular_view(csc_arrays(g), lower);
        const bl_matrix* A = G.get();
        const bl_index count = G.entries();
        own_.reset(bl_matrix_new(A->rows, A->cols, count, 1, 0));
        if (!own_) throw std::bad_alloc();
        std::memcpy(own_->colptr, A->colptr, (static_cast<size_t>(A->cols) + 1) * sizeof(bl_index));
        std::memcpy(own_->rowind, A->rowind, static_cast<size_t>(count) * sizeof(bl_index));
        std::memcpy(own_->values, A->values, static_cast<size_t>(count) * sizeof(double));
        marked_colptr_.assign(own_->colptr, own_->colptr + A->cols + 1);
        marked_ = *own_;
        marked_.colptr = marked_colptr_.data();
        work_ = SparseWorkspace(A->cols);
    }

    void solve_dense(bool transposed, py::array x) const {
        dense_triangular_solve(own_.get(), lower_, transposed, std::move(x));
    }

    // The sparse solves mark column pointers: their own copy of them, which the dense solves never read,
    // and the transpose's; and they share one workspace, kept so that no solve pays for obtaining it.
    // Sparse solves on one object from several threads take turns; the lock is waited for without the GIL.
    py::tuple solve_sparse(bool transposed, const py::tuple& b) {
        std::unique_lock<std::mutex> turn;
        {
            py::gil_scoped_release unlocked;
            turn = std::unique_lock<std::mutex>(marks_);
        }
        if (transposed && !transpose_) transpose_ = transposed_triangle(own_.get());
        bl_matrix* G = transposed ? transpose_.get() : &marked_;
        return sparse_triangular_solve(G, lower_ != transposed, csc_arrays(b), work_);
    }

    bl_index order() const { return own_->cols; }
    bool lower() const { return lower_; }

  private:
    bool lower_;
    bl_matrix_ptr own_;
    std::vector<bl_index> marked_colptr_;
    bl_matrix marked_{};       // own_'s entries with marked_colptr_
    bl_matrix_ptr transpose_;  // made at the first sparse solve with the transpose
    SparseWorkspace work_;
    std::mutex marks_;
};

}  // namespace

void bind_triangular_matrix(py::module_& m) {
    py::class_<TriangularMatrix>(m, "TriangularMatrix")
        .def(py::init<bool, const py::tuple&>())
        .def("solve_dense", &TriangularMatrix::solve_dense)
        .def("solve_sparse", &TriangularMatrix::solve_sparse)
        .def("order", &TriangularMatrix::order)
        .def("lower", &TriangularMatrix::lower);
}

}  // namespace brellis_py
