// A triangular matrix copied and checked once, then solved with as often as wanted, from any threads at once.
#include <cstring>
#include <mutex>
#include <vector>

#include "bindings.h"
#include "results.h"
#include "triangular.h"

namespace brellis_py {

namespace {

// What one sparse solve marks and works in: column pointers of its own for the matrix and for its
// transpose, and the workspaces. A solve takes a set nobody else is using, so solves on one object run
// at once; a set returns to the pool after its solve, so later solves find it ready and pay nothing
// for obtaining it.
class SolveSet {
public:
    explicit SolveSet(const bl_matrix* G) : matrix_(G), work_(G->cols) {}
    bl_matrix* matrix() { return matrix_.get(); }
    bl_matrix* transpose(const bl_matrix* T) {
        if (!transpose_) transpose_ = std::make_unique<MarkedCopy>(T);
        return transpose_->get();
    }
    SparseWorkspace& work() { return work_; }

private:
    MarkedCopy matrix_;
    std::unique_ptr<MarkedCopy> transpose_;
    SparseWorkspace work_;
};

class TriangularMatrix {
public:
    explicit TriangularMatrix(const CheckedCsc& G) : lower_(lower_layout(G)) {
        G.require_values();
        const bl_matrix* A = G.get();
        const bl_index count = G.entries();
        own_.reset(bl_matrix_new(A->rows, A->cols, count, 1, 0));
        if (!own_) throw std::bad_alloc();
        std::memcpy(own_->colptr, A->colptr, (static_cast<size_t>(A->cols) + 1) * sizeof(bl_index));
        std::memcpy(own_->rowind, A->rowind, static_cast<size_t>(count) * sizeof(bl_index));
        std::memcpy(own_->values, A->values, static_cast<size_t>(count) * sizeof(double));
    }

    void solve_dense(bool transposed, py::array x) const {
        dense_triangular_solve(own_.get(), lower_, transposed, std::move(x));
    }

    py::tuple solve_sparse(bool transposed, const CheckedCsc& b) {
        const bl_matrix* T = transposed ? transpose() : nullptr;
        std::unique_ptr<SolveSet> set = take_set();
        bl_matrix* G = transposed ? set->transpose(T) : set->matrix();
        py::tuple x = sparse_triangular_solve(G, lower_ != transposed, b, set->work());
        give_back(std::move(set));
        return x;
    }

    bl_index order() const { return own_->cols; }
    bool lower() const { return lower_; }

private:
    // Made once, at the first solve with the transpose; waited for without the GIL, since the thread
    // making it holds the flag.
    const bl_matrix* transpose() {
        py::gil_scoped_release unlocked;
        std::call_once(transpose_made_, [&] {
            transpose_ = transposed_triangle(own_.get());
            if (!transpose_) throw std::bad_alloc();
        });
        return transpose_.get();
    }

    std::unique_ptr<SolveSet> take_set() {
        {
            const std::lock_guard<std::mutex> guard(pool_mutex_);
            if (!pool_.empty()) {
                std::unique_ptr<SolveSet> set = std::move(pool_.back());
                pool_.pop_back();
                return set;
            }
        }
        return std::make_unique<SolveSet>(own_.get());
    }

    // A solve that fails drops its set, whose marks may not be cleared.
    void give_back(std::unique_ptr<SolveSet> set) {
        const std::lock_guard<std::mutex> guard(pool_mutex_);
        pool_.push_back(std::move(set));
    }

    bool lower_;
    bl_matrix_ptr own_;
    std::once_flag transpose_made_;
    bl_matrix_ptr transpose_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<SolveSet>> pool_;
};

}  // namespace

void bind_triangular_matrix(py::module_& m) {
    py::class_<TriangularMatrix>(m, "TriangularMatrix")
        .def(py::init<const CheckedCsc&>())
        .def("solve_dense", &TriangularMatrix::solve_dense)
        .def("solve_sparse", &TriangularMatrix::solve_sparse)
        .def("order", &TriangularMatrix::order)
        .def("lower", &TriangularMatrix::lower);
}

}  // namespace brellis_py
